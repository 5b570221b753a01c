#pragma once
// Shapes and keyed drawing from pictures: the window region of a skin button is the part of its
// picture that is not the transparent colour, and its pictures are drawn leaving that colour out.
#include "platform/gdi/Gdi.h"

namespace ZPRLite {

// Rectangles collected before they are made a region and united with the result, and the step
// by which the collection buffer grows.
inline constexpr int kRegionBatchRects = 2000;
inline constexpr int kRegionGrowRects = 100;

// The region of every pixel of bitmap whose channels do not all lie within colour .. colour +
// tolerance (each channel capped at 255); none when the bitmap cannot be read. An all
// transparent picture gives an empty region.
platform::HRGN BitmapToRegion(platform::HBITMAP bitmap, platform::COLORREF colour,
                              platform::COLORREF tolerance);

// Copies w x h pixels of bitmap from (sx, sy) to (x, y) of dc, leaving out the pixels of the
// given colour. Our surfaces are true-colour, so no palette is involved.
void DrawTransparentBitmap(platform::HDC dc, int x, int y, int w, int h, platform::HBITMAP bitmap, int sx,
                           int sy, platform::COLORREF colour);

// The size of a bitmap, (0, 0) for none.
platform::SIZE BitmapSize(platform::HBITMAP bitmap);

}  // namespace ZPRLite
