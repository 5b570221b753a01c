// Bitmaps and their exchange with device-independent pixels.
#include <cstring>
#include <mutex>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"

namespace platform {
namespace {

// Creates bitmap objects and moves pixel rows between them and DIB memory supplied by the caller.
// The creation functions end in AddBitmap, which registers a surface in the GDI object table and
// returns its handle. SetDIBits, and GetDIBits when it is given a buffer, go through ExchangeRows,
// which finds the bitmap, checks the header with ReadFormat and converts row by row under the
// surface's lock. CreateDIBitmap creates its bitmap first and then fills it through SetDIBits.
struct DibFormat {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  bool topDown = false;
};

// The format a header describes, or false when it is not a 24- or 32-bit BI_RGB picture.
bool ReadFormat(const BITMAPINFOHEADER& h, DibFormat* f) {
  // INT32_MIN is refused because its negation does not fit in an int, and the height is negated
  // below. A biSize above the plain header's is accepted, so longer header variants pass.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB)
    return false;
  f->width = h.biWidth;
  // The sign moves into topDown: biHeight -480 gives height 480 and topDown true.
  f->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  f->bitsPerPixel = h.biBitCount;
  f->topDown = h.biHeight < 0;
  return true;
}

// Converts one row between 3- and 4-byte pixels, keeping the order of the colour bytes. Only width
// pixels are written, so row padding in the destination keeps its old content.
void ConvertRow(uint8_t* dst, int dstBytes, const uint8_t* src, int srcBytes, int width) {
  if (dstBytes == srcBytes) {
    std::memcpy(dst, src, static_cast<size_t>(width) * dstBytes);
    return;
  }
  for (int x = 0; x < width; ++x, dst += dstBytes, src += srcBytes) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    // Widening clears the fourth byte, so nothing left over in the destination survives there. The
    // equal-depth copy above carries that byte over instead.
    if (dstBytes == 4) dst[3] = 0;
  }
}

// Accepting a null surface lets callers pass the result of Surface::Create straight in; a failed
// creation then becomes a null handle.
HBITMAP AddBitmap(std::shared_ptr<Surface> surface, bool dibSection) {
  if (!surface) return nullptr;
  auto bitmap = std::make_shared<BitmapObject>();
  bitmap->surface = std::move(surface);
  bitmap->dibSection = dibSection;
  return static_cast<HBITMAP>(AddGdiObject(std::move(bitmap)));
}

// Copies rows between a bitmap and DIB bits; toBitmap chooses the direction. The rows moved.
int ExchangeRows(HBITMAP handle, UINT start, UINT lines, uint8_t* bits, const BITMAPINFOHEADER& header,
                 bool toBitmap) {
  auto bitmap = FindGdiObject<BitmapObject>(handle, GdiKind::Bitmap);
  DibFormat f;
  if (!bitmap || bits == nullptr || !ReadFormat(header, &f)) return 0;
  Surface& s = *bitmap->surface;
  // The sizes must match exactly, since the header's height bounds the loop and its width sets how
  // many pixels each surface row gives or takes.
  if (f.width != s.Width() || f.height != s.Height()) return 0;
  const size_t stride = Surface::RowBytes(f.width, f.bitsPerPixel);
  std::lock_guard<std::mutex> lock(s.Lock());
  int moved = 0;
  for (UINT i = 0; i < lines && start + i < static_cast<UINT>(f.height); ++i, ++moved) {
    const int scan = static_cast<int>(start + i);
    // Surface rows are addressed from the top, so bottom-up scan 0 of a picture 100 rows high is
    // row 99.
    const int row = f.topDown ? scan : f.height - 1 - scan;
    // The buffer begins with scan line start, not with the picture's first line, so only i enters
    // the offset.
    uint8_t* dib = bits + i * stride;
    if (toBitmap)
      ConvertRow(s.Row(row), s.BytesPerPixel(), dib, f.bitsPerPixel / 8, f.width);
    else
      ConvertRow(dib, f.bitsPerPixel / 8, s.Row(row), s.BytesPerPixel(), f.width);
  }
  if (toBitmap && moved > 0) s.MarkChanged();
  return moved;
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  return AddBitmap(Surface::Create(width, height, 32, true), false);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  DibFormat f;
  // Cleared before the checks, so every failure below leaves the caller with a null pointer.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || !ReadFormat(info->bmiHeader, &f))
    return nullptr;
  std::shared_ptr<Surface> surface = Surface::Create(f.width, f.height, f.bitsPerPixel, f.topDown);
  if (!surface) return nullptr;
  // Taken before the surface is moved into the bitmap object, after which this local pointer is
  // empty.
  uint8_t* pixels = surface->Bits();
  HBITMAP bitmap = AddBitmap(std::move(surface), true);
  if (bitmap != nullptr && bits != nullptr) *bits = pixels;
  return bitmap;
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN)
    return nullptr;
  // The header supplies only the size; its bit depth is not consulted. The layout of the bits
  // comes from info.
  HBITMAP bitmap = AddBitmap(
      Surface::Create(header->biWidth, header->biHeight < 0 ? -header->biHeight : header->biHeight, 32, true),
      false);
  if (bitmap != nullptr && init == CBM_INIT && bits != nullptr && info != nullptr)
    SetDIBits(nullptr, bitmap, 0,
              static_cast<UINT>(info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight
                                                             : info->bmiHeader.biHeight),
              bits, info, usage);
  return bitmap;
}

HBITMAP CreateBitmapFromSurface(std::shared_ptr<Surface> surface) {
  return AddBitmap(std::move(surface), false);
}

HBITMAP CreateBitmapFromDib(Dib24 picture) { return AddBitmap(Surface::Adopt(std::move(picture)), false); }

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  auto b = FindGdiObject<BitmapObject>(bitmap, GdiKind::Bitmap);
  if (!b || info == nullptr || usage != DIB_RGB_COLORS) return 0;
  // Without a buffer this only fills in the header. A nonzero height or depth is kept, so the
  // caller can choose top-down or 24 bits, while the image size uses the surface's height, which
  // has no sign. A 10 x 4 bitmap at 24 bits has 30-byte rows padded to 32, giving 128.
  if (bits == nullptr) {
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = b->surface->Width();
    if (h.biHeight == 0) h.biHeight = b->surface->Height();
    if (h.biBitCount == 0) h.biBitCount = 32;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(Surface::RowBytes(h.biWidth, h.biBitCount) * b->surface->Height());
    return 1;
  }
  return ExchangeRows(bitmap, start, lines, static_cast<uint8_t*>(bits), info->bmiHeader, false);
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage) {
  if (info == nullptr || usage != DIB_RGB_COLORS) return 0;
  // The const_cast only fits the shared signature: with toBitmap true, ExchangeRows reads from
  // bits and never writes there.
  return ExchangeRows(bitmap, start, lines, static_cast<uint8_t*>(const_cast<void*>(bits)), info->bmiHeader,
                      true);
}

}  // namespace platform
