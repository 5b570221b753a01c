/*
 * Turns a bitmap into a window shape and draws bitmaps with one colour left out. BitmapToRegion
 * reads the pixels as 32-bit rows, cuts each row into runs of opaque pixels and hands every run to
 * a RegionBatch as a rectangle one pixel high. Full batches are united with the result as they
 * fill up, and a last flush adds the remainder. The caller owns the returned region and keeps
 * ownership of the bitmaps passed in.
 */
#include "zprlite/Skin/BitmapRegion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ZPRLite {

using namespace platform;

namespace {

// The rectangles of one batch in the layout ExtCreateRegion reads.
class RegionBatch {
 public:
  RegionBatch() { Reset(); }

  void Add(const RECT& r) {
    if (count_ == capacity_) {
      capacity_ += kRegionGrowRects;
      rects_.resize(static_cast<size_t>(capacity_));
    }
    rects_[static_cast<size_t>(count_++)] = r;
    bound_.left = std::min(bound_.left, r.left);
    bound_.top = std::min(bound_.top, r.top);
    bound_.right = std::max(bound_.right, r.right);
    bound_.bottom = std::max(bound_.bottom, r.bottom);
  }
  int Count() const { return count_; }

  // Unites the batch with *result (made on first use) and empties the batch.
  void FlushInto(HRGN* result) {
    // ExtCreateRegion expects one contiguous block, the header followed directly by the
    // rectangles, so both are copied into a byte buffer.
    std::vector<uint8_t> bytes(sizeof(RGNDATAHEADER) + sizeof(RECT) * static_cast<size_t>(count_));
    RGNDATAHEADER header;
    header.nCount = static_cast<DWORD>(count_);
    header.nRgnSize = static_cast<DWORD>(sizeof(RECT) * static_cast<size_t>(count_));
    // An empty batch still holds the inverted start values of bound_, which are no valid
    // rectangle, so zeros are passed instead.
    header.rcBound = count_ > 0 ? bound_ : RECT{0, 0, 0, 0};
    std::memcpy(bytes.data(), &header, sizeof header);
    if (count_ > 0) std::memcpy(bytes.data() + sizeof header, rects_.data(), header.nRgnSize);
    HRGN part = ExtCreateRegion(nullptr, static_cast<DWORD>(bytes.size()),
                                reinterpret_cast<const RGNDATA*>(bytes.data()));
    // The first part becomes the result itself. Later parts are only merged into it and must be
    // deleted here, or each batch would leak a region.
    if (*result == nullptr) {
      *result = part;
    } else if (part != nullptr) {
      CombineRgn(*result, *result, part, RGN_OR);
      DeleteObject(part);
    }
    Reset();
  }

 private:
  void Reset() {
    count_ = 0;
    capacity_ = kRegionGrowRects;
    rects_.assign(static_cast<size_t>(capacity_), RECT{});
    // Starts inside out, so that the first Add replaces all four edges through min and max.
    bound_ = RECT{0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, -0x7FFFFFFF};
  }
  std::vector<RECT> rects_;
  int count_ = 0;
  int capacity_ = 0;
  RECT bound_{};
};

}  // namespace

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info;
  if (bitmap == nullptr || GetObject(bitmap, sizeof info, &info) == 0) return SIZE{};
  // The height of a top-down bitmap is negative; callers get the number of rows.
  return SIZE{info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

HRGN BitmapToRegion(HBITMAP bitmap, COLORREF colour, COLORREF tolerance) {
  const SIZE size = BitmapSize(bitmap);
  if (size.cx <= 0 || size.cy <= 0) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;
  BITMAPINFO info;
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;  // top-down: row 0 first
  info.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> pixels(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
  const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(size.cy), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (rows == 0) return nullptr;

  const auto low = [&](BYTE c) { return static_cast<int>(c); };
  // The cap keeps the range within a byte: a channel of 250 with tolerance 16 gives 250 to 255,
  // not 266.
  const auto high = [&](BYTE c, BYTE t) { return std::min(255, static_cast<int>(c) + static_cast<int>(t)); };
  const int rLow = low(GetRValue(colour)), rHigh = high(GetRValue(colour), GetRValue(tolerance));
  const int gLow = low(GetGValue(colour)), gHigh = high(GetGValue(colour), GetGValue(tolerance));
  const int bLow = low(GetBValue(colour)), bHigh = high(GetBValue(colour), GetBValue(tolerance));
  const auto transparent = [&](uint32_t p) {
    // The 32-bit pixels carry blue in the lowest byte, whereas a COLORREF carries red there, so
    // the channels are taken apart before comparing.
    const int b = static_cast<int>(p & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
              r = static_cast<int>((p >> 16) & 0xFF);
    return r >= rLow && r <= rHigh && g >= gLow && g <= gHigh && b >= bLow && b <= bHigh;
  };

  HRGN result = nullptr;
  RegionBatch batch;
  for (LONG y = 0; y < size.cy; ++y) {
    const uint32_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(size.cx);
    for (LONG x = 0; x < size.cx; ++x) {
      if (transparent(row[x])) continue;
      const LONG start = x;
      while (x < size.cx && !transparent(row[x])) ++x;
      // The right edge is exclusive. In a five-pixel row where pixels 1, 2 and 4 are opaque, the
      // runs are 1 to 3 and 4 to 5. The loop's own ++x then skips the pixel that ended the run,
      // already known to be transparent.
      batch.Add(RECT{start, y, x, y + 1});
      if (batch.Count() == kRegionBatchRects) batch.FlushInto(&result);
    }
  }
  // Also runs when nothing was collected, which is how a fully transparent picture yields an empty
  // region instead of null.
  batch.FlushInto(&result);
  return result;
}

void DrawTransparentBitmap(HDC dc, int x, int y, int w, int h, HBITMAP bitmap, int sx, int sy,
                           COLORREF colour) {
  HDC source = CreateCompatibleDC(dc);
  if (source == nullptr) return;
  HGDIOBJ old = SelectObject(source, bitmap);
  TransparentBlt(dc, x, y, w, h, source, sx, sy, w, h, colour);
  // The bitmap has to be deselected before the DC goes; it still belongs to the caller.
  SelectObject(source, old);
  DeleteDC(source);
}

}  // namespace ZPRLite
