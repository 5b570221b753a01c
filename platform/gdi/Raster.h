#pragma once
// The pixel loops under every drawing call. Each function takes the surfaces' locks itself,
// writes only the destination pixels inside clip (destination coordinates, already limited to
// the destination's bounds) and marks the destination changed. Stretching samples, for each
// destination pixel, the source pixel under its centre.
#include <cstdint>

#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"
#include "platform/win32/Types.h"

namespace platform::raster {

// A pixel value (0x00RRGGBB) from a COLORREF (0x00BBGGRR) and back.
constexpr uint32_t ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF ToColor(uint32_t px) { return ToPixel(px); }

// The result of ternary raster operation rop on pattern, source and destination pixels.
uint32_t ApplyRop(DWORD rop, uint32_t pattern, uint32_t source, uint32_t destination);

void Fill(Surface& dst, const Region& clip, const RECT& area, COLORREF color);

// A raster operation without a source (the source is taken as black): PatBlt, DSTINVERT...
void PatternOp(Surface& dst, const Region& clip, const RECT& area, COLORREF pattern, DWORD rop);

// Copies srcRect of src (top-down coordinates, inside src) onto dstRect through rop, stretching
// when the sizes differ; pattern is the brush colour for operations that use one. src may be
// dst itself.
void Copy(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src, const RECT& srcRect,
          DWORD rop, COLORREF pattern);

// As Copy with SRCCOPY, but destination pixels stay where the source pixel equals key.
void CopyKeyed(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src, const RECT& srcRect,
               COLORREF key);

// As Copy with SRCCOPY from a 32-bit source, leaving the destination where the source pixel's
// fourth byte is 0 (the transparent pixels of an icon).
void CopyMasked(Surface& dst, const Region& clip, const RECT& dstRect, const Surface& src,
                const RECT& srcRect);

// Blends color onto dst through 8-bit coverage values (0 keeps the destination, 255 paints
// color), width x height of them in rows of pitch bytes, placed with their top left at (x, y).
void BlendCoverage(Surface& dst, const Region& clip, int x, int y, const uint8_t* coverage, int width,
                   int height, int pitch, COLORREF color);

// Inverts every other pixel of area (those where x + y is even), as focus rectangles are drawn:
// doing it twice restores the pixels.
void InvertAlternate(Surface& dst, const Region& clip, const RECT& area);

}  // namespace platform::raster
