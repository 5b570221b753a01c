// Rectangles, lines, pixels, edges and focus frames.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Takes r in DC coordinates, turns it into surface coordinates and limits the fill to what the DC
// may draw. Most shapes here are painted through it, so callers need neither clip nor skip empty
// rectangles themselves.
void FillIn(DeviceContext& dc, const RECT& r, COLORREF color) {
  if (IsRectEmpty(&r)) return;
  raster::Fill(dc.Target(), dc.DrawableArea(), dc.ToSurface(r), color);
}

// The four one-pixel-wide sides of r, without overlapping corners.
std::vector<RECT> FrameSides(const RECT& r) {
  if (IsRectEmpty(&r)) return {};
  // The top and bottom rows take the full width and the other two sides leave out the corners. For
  // (0, 0, 4, 3) the sides are (0, 0, 4, 1), (0, 2, 4, 3), (0, 1, 1, 2) and (3, 1, 4, 2). This
  // matters to DrawFocusRect, where a pixel inverted twice would be back at its old colour.
  return {RECT{r.left, r.top, r.right, r.top + 1}, RECT{r.left, r.bottom - 1, r.right, r.bottom},
          RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1},
          RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}};
}

// Whether the pen draws the n-th pixel of a line.
bool PenDraws(int style, int n) {
  // Dots alternate one pixel on and one off; dashes are six on and two off. The remaining styles
  // come out solid. LineRuns counts from 0 for each line, so the pattern starts afresh with every
  // LineTo.
  if (style == PS_DOT) return n % 2 == 0;
  if (style == PS_DASH) return n % 8 < 6;
  return true;
}

// The pixels of a line from a to b (b excluded), in runs along rows.
std::vector<RECT> LineRuns(POINT a, POINT b, int style, int width) {
  std::vector<RECT> runs;
  // Bresenham's method with one error term for both axes, dy being kept negative. From (0, 0) to
  // (4, 2) it visits (0, 0), (1, 1), (2, 1) and (3, 2), which gives the runs (0, 0, 1, 1), (1, 1,
  // 3, 2) and (3, 2, 4, 3). Equal end points give no runs.
  const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy, x = a.x, y = a.y, n = 0;
  // Centres the pen on the line. Width 3 covers x - 1 to x + 1; an even width has its extra pixel
  // on the right and below, so width 4 covers x - 1 to x + 2.
  const int before = (width - 1) / 2;
  while (x != b.x || y != b.y) {
    if (PenDraws(style, n++)) {
      const RECT dot{x - before, y - before, x - before + width, y - before + width};
      // A dot joins the last run only when both cover the same rows and their edges meet exactly,
      // on the right or, for lines going left, on the left. Gaps in a dotted or dashed line thus
      // start a new run. Squares of a wider pen overlap instead of meeting and stay separate.
      if (!runs.empty() && runs.back().top == dot.top && runs.back().bottom == dot.bottom &&
          (runs.back().right == dot.left || runs.back().left == dot.right)) {
        runs.back().left = std::min(runs.back().left, dot.left);
        runs.back().right = std::max(runs.back().right, dot.right);
      } else {
        runs.push_back(dot);
      }
    }
    // Both tests use the error from before the step, so one pass can move along both axes and make
    // a diagonal step.
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
  return runs;
}

// The bottom and right sides are painted last and therefore own the two corners they share with
// the top and left sides.
void DrawBorder(DeviceContext& dc, const RECT& r, UINT flags, COLORREF topLeft, COLORREF bottomRight) {
  if (flags & BF_TOP) FillIn(dc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
  if (flags & BF_LEFT) FillIn(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
  if (flags & BF_BOTTOM) FillIn(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  if (flags & BF_RIGHT) FillIn(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

// The top-left and bottom-right colours of the outer or inner border of an edge.
std::pair<COLORREF, COLORREF> BorderColors(bool outer, UINT edge, UINT flags) {
  // Mono is tested before flat and wins when both flags are set.
  if (flags & BF_MONO)
    return {GetSysColor(outer ? COLOR_WINDOWFRAME : COLOR_WINDOW),
            GetSysColor(outer ? COLOR_WINDOWFRAME : COLOR_WINDOW)};
  if (flags & BF_FLAT)
    return {GetSysColor(outer ? COLOR_BTNSHADOW : COLOR_BTNFACE),
            GetSysColor(outer ? COLOR_BTNSHADOW : COLOR_BTNFACE)};
  // The raised bit is looked up separately for each border, and a border without it is drawn as
  // sunken. EDGE_RAISED gives 3DLIGHT and 3DDKSHADOW outside, then BTNHIGHLIGHT and BTNSHADOW
  // inside.
  const bool raised = (edge & (outer ? BDR_RAISEDOUTER : BDR_RAISEDINNER)) != 0;
  if (outer && raised) return {GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW)};
  if (outer) return {GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT)};
  if (raised) return {GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)};
  return {GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT)};
}

// Moves the sides named in flags one pixel inwards.
void Shrink(RECT& r, UINT flags) {
  if (flags & BF_LEFT) ++r.left;
  if (flags & BF_TOP) ++r.top;
  if (flags & BF_RIGHT) --r.right;
  if (flags & BF_BOTTOM) --r.bottom;
}

}  // namespace

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  std::shared_ptr<BrushObject> b = FindBrush(brush);
  if (!d || !b || r == nullptr) return 0;
  // A hollow brush paints nothing, but the call still succeeds.
  if (!b->hollow) FillIn(*d, *r, b->Color());
  return 1;
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  std::shared_ptr<BrushObject> b = FindBrush(brush);
  if (!d || !b || r == nullptr) return 0;
  if (!b->hollow)
    for (const RECT& side : FrameSides(*r)) FillIn(*d, side, b->Color());
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* r) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || r == nullptr) return FALSE;
  // DSTINVERT depends only on the pixels already there, so the pattern colour passed is
  // irrelevant.
  if (!IsRectEmpty(r)) raster::PatternOp(d->Target(), d->DrawableArea(), d->ToSurface(*r), 0, DSTINVERT);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return FALSE;
  RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  const std::shared_ptr<PenObject>& pen = d->Pen();
  if (!pen || pen->style == PS_NULL) {
    // Without a pen the platform fills one pixel less on the right and at the bottom.
    --r.right, --r.bottom;
  } else {
    // A thick pen is drawn as nested frames, each one pixel inside the last, and r ends up as the
    // interior to be filled. With a width of 2, (0, 0, 10, 10) gets the frames (0, 0, 10, 10) and
    // (1, 1, 9, 9) and the fill (2, 2, 8, 8). The loop stops early when the pen is thicker than
    // the shape has room for. Apart from PS_NULL the style has no influence.
    for (int i = 0; i < pen->width && !IsRectEmpty(&r); ++i) {
      for (const RECT& side : FrameSides(r)) FillIn(*d, side, pen->color);
      InflateRect(&r, -1, -1);
    }
  }
  if (d->Brush() && !d->Brush()->hollow) FillIn(*d, r, d->Brush()->Color());
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return FALSE;
  if (previous != nullptr) *previous = d->position;
  d->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return FALSE;
  const std::shared_ptr<PenObject>& pen = d->Pen();
  if (pen && pen->style != PS_NULL)
    for (const RECT& run : LineRuns(d->position, POINT{x, y}, pen->style, pen->width))
      FillIn(*d, run, pen->color);
  // The position moves even when the pen draws nothing, so a chain of LineTo calls keeps its
  // shape.
  d->position = POINT{x, y};
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return CLR_INVALID;
  const RECT at = d->ToSurface(RECT{x, y, x + 1, y + 1});
  // Pixels outside the drawable area are reported as CLR_INVALID. After this check the pixel's own
  // rectangle is enough as the fill region.
  if (!d->DrawableArea().Contains(at.left, at.top)) return CLR_INVALID;
  raster::Fill(d->Target(), Region(at), at, color);
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return CLR_INVALID;
  const POINT at{x + d->Origin().x, y + d->Origin().y};
  if (!d->DrawableArea().Contains(at.x, at.y)) return CLR_INVALID;
  // Held until the function returns, so the pixel is read under the surface's lock.
  std::lock_guard<std::mutex> lock(d->Target().Lock());
  return d->Target().Pixel(at.x, at.y);
}

BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || r == nullptr) return FALSE;
  RECT inner = *r;
  const UINT sides = flags & BF_RECT;
  const bool mono = (flags & BF_MONO) != 0;
  // The outer border comes first, and each border drawn moves the rectangle inwards on the sides
  // in use, so the inner one lies directly within it. With EDGE_RAISED and all of BF_RECT, (0, 0,
  // 20, 10) shrinks to (2, 2, 18, 8). That remainder is what BF_MIDDLE fills and BF_ADJUST hands
  // back.
  for (const bool outer : {true, false}) {
    if (!(edge & (outer ? BDR_OUTER : BDR_INNER))) continue;
    const auto [tl, br] = BorderColors(outer, edge, flags);
    DrawBorder(*d, inner, sides, tl, br);
    Shrink(inner, sides);
  }
  if (flags & BF_MIDDLE) FillIn(*d, inner, GetSysColor(mono ? COLOR_WINDOW : COLOR_BTNFACE));
  if (flags & BF_ADJUST) *r = inner;
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* r) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || r == nullptr) return FALSE;
  // Fetched once and shared by the four sides.
  const Region area = d->DrawableArea();
  for (const RECT& side : FrameSides(*r)) raster::InvertAlternate(d->Target(), area, d->ToSurface(side));
  return TRUE;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  auto rgn = FindGdiObject<RegionObject>(region, GdiKind::Region);
  std::shared_ptr<BrushObject> b = FindBrush(brush);
  if (!d || !rgn || !b) return FALSE;
  if (b->hollow) return TRUE;
  // Works on a copy, because shifting to surface coordinates must not alter the caller's region.
  // With the origin at (5, 5), a region of (0, 0, 10, 10) is filled at (5, 5, 15, 15).
  Region area = rgn->region;
  area.Offset(d->Origin().x, d->Origin().y);
  area = area.Intersect(d->DrawableArea());
  raster::Fill(d->Target(), area, area.Bounds(), b->Color());
  return TRUE;
}

}  // namespace platform
