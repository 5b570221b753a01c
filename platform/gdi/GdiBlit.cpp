// Copies between device contexts and from device-independent pixels.
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// The destination span [first, last) whose nearest source index lies inside [0, limit) for a
// stretch of srcLength source pixels from srcStart onto dstLength destination pixels.
void ValidSpan(int srcStart, int srcLength, int dstLength, int limit, int* first, int* last) {
  *first = dstLength;
  *last = 0;
  // Samples at destination pixel centres, in 64 bits so the product cannot overflow. Stretching 2
  // source pixels from -1 onto 4 gives indexes -1, -1, 0, 0, hence the span [2, 4).
  for (int i = 0; i < dstLength; ++i) {
    const int64_t s = srcStart + ((2 * int64_t{i} + 1) * srcLength) / (2 * int64_t{dstLength});
    if (s >= 0 && s < limit) {
      // dstLength doubles as the mark for no hit yet. If no index is valid, the span stays
      // inverted, with first at dstLength and last at 0.
      if (*first == dstLength) *first = i;
      *last = i + 1;
    }
  }
}

// The destination pixels a copy may write: the DC's drawable area narrowed to those whose
// source pixel exists.
Region CopyArea(const DeviceContext& dst, const RECT& dstRect, const RECT& srcRect, const Surface& src) {
  // The spans are offsets within dstRect, found separately for columns and rows, and are shifted
  // to surface coordinates by adding its left and top.
  int x0, x1, y0, y1;
  ValidSpan(srcRect.left, RectWidth(srcRect), RectWidth(dstRect), src.Width(), &x0, &x1);
  ValidSpan(srcRect.top, RectHeight(srcRect), RectHeight(dstRect), src.Height(), &y0, &y1);
  return dst.DrawableArea().Intersect(
      RECT{dstRect.left + x0, dstRect.top + y0, dstRect.left + x1, dstRect.top + y1});
}

// A DC without a brush paints as if a white one were selected.
COLORREF BrushColor(const DeviceContext& dc) { return dc.Brush() ? dc.Brush()->Color() : RGB(255, 255, 255); }

// Shared body of BitBlt, StretchBlt and TransparentBlt. A non-null key selects the colour-keyed
// copy, which ignores rop; otherwise rop decides how source, brush and destination combine.
BOOL Copy(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop,
          const COLORREF* key) {
  std::shared_ptr<DeviceContext> d = FindDC(dst);
  if (!d || w < 0 || h < 0 || wSrc < 0 || hSrc < 0) return FALSE;
  // An empty destination succeeds before the source is looked up, so a missing source DC does not
  // matter here.
  if (w == 0 || h == 0) return TRUE;
  const RECT dstRect = d->ToSurface(RECT{x, y, x + w, y + h});
  std::shared_ptr<DeviceContext> s = FindDC(src);
  if (!s) {
    // Operations that read no source need no source DC.
    if (key != nullptr) return FALSE;
    raster::PatternOp(d->Target(), d->DrawableArea(), dstRect, BrushColor(*d), rop);
    return TRUE;
  }
  // A zero source size must stop here: ValidSpan would map every destination pixel to the single
  // index srcStart and treat it as valid.
  if (wSrc == 0 || hSrc == 0) return FALSE;
  const RECT srcRect = s->ToSurface(RECT{xSrc, ySrc, xSrc + wSrc, ySrc + hSrc});
  const Surface& source = s->Target();
  // Narrowing the area first keeps the raster calls from reading outside the source surface when
  // the source rectangle hangs over its edge.
  const Region area = CopyArea(*d, dstRect, srcRect, source);
  if (key != nullptr)
    raster::CopyKeyed(d->Target(), area, dstRect, source, srcRect, *key);
  else
    raster::Copy(d->Target(), area, dstRect, source, srcRect, rop, BrushColor(*d));
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop) {
  return Copy(dst, x, y, w, h, src, xSrc, ySrc, w, h, rop, nullptr);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop) {
  return Copy(dst, x, y, w, h, src, xSrc, ySrc, wSrc, hSrc, rop, nullptr);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return FALSE;
  RECT r{x, y, x + w, y + h};
  // Unlike Copy, negative sizes are accepted by swapping edges: x 10 with w -4 covers columns 6 to
  // 9.
  if (w < 0) std::swap(r.left, r.right);
  if (h < 0) std::swap(r.top, r.bottom);
  // A hollow brush paints nothing and still reports success. The operation byte 0x55 is DSTINVERT,
  // which depends on the destination alone, so it goes ahead.
  if (d->Brush() && d->Brush()->hollow && ((rop >> 16) & 0xFF) != 0x55) return TRUE;
  raster::PatternOp(d->Target(), d->DrawableArea(), d->ToSurface(r), BrushColor(*d), rop);
  return TRUE;
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    COLORREF key) {
  // Only the three colour bytes take part in the key; the high byte of a COLORREF is dropped.
  const COLORREF k = key & 0xFFFFFF;
  return Copy(dst, x, y, w, h, src, xSrc, ySrc, wSrc, hSrc, SRCCOPY, &k);
}

int StretchDIBits(HDC dc, int x, int y, int w, int h, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  // An empty source fails while an empty destination passes, to be answered further down with hSrc
  // once the format has been checked.
  if (!d || bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || w < 0 || h < 0 || wSrc <= 0 ||
      hSrc <= 0)
    return 0;
  const BITMAPINFOHEADER& hd = info->bmiHeader;
  const bool topDown = hd.biHeight < 0;
  const int height = topDown ? -hd.biHeight : hd.biHeight;
  std::shared_ptr<Surface> source =
      Surface::Wrap(const_cast<void*>(bits), hd.biWidth, height, hd.biBitCount, topDown);
  if (!source || hd.biCompression != BI_RGB) return 0;
  if (w == 0 || h == 0) return hSrc;
  // Bottom-up pictures count source rows from their lower left corner.
  const int top = topDown ? ySrc : height - ySrc - hSrc;
  // With a bottom-up height of 100, ySrc 10 and hSrc 20, top is 70, so rows 70 to 89 are read.
  const RECT srcRect{xSrc, top, xSrc + wSrc, top + hSrc};
  const RECT dstRect = d->ToSurface(RECT{x, y, x + w, y + h});
  raster::Copy(d->Target(), CopyArea(*d, dstRect, srcRect, *source), dstRect, *source, srcRect, rop,
               BrushColor(*d));
  // The requested line count is returned even when clipping or the picture's edge left some of
  // those lines undrawn.
  return hSrc;
}

int SetStretchBltMode(HDC dc, int mode) {
  // Valid modes start at 1, so 0 can report a bad mode without being mistaken for a previous one.
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return ExchangeDCState(dc, &DeviceContext::stretchMode, mode, 0);
}
int GetStretchBltMode(HDC dc) { return ReadDCState(dc, &DeviceContext::stretchMode, 0); }

}  // namespace platform
