// Region handles and the clip region of device contexts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// The result is the shared object itself, not a copy, so a change made through it is seen by
// everyone using the same handle.
std::shared_ptr<RegionObject> FindRegion(HRGN region) {
  return FindGdiObject<RegionObject>(region, GdiKind::Region);
}

HRGN AddRegion(Region region) {
  auto object = std::make_shared<RegionObject>();
  object->region = std::move(region);
  return static_cast<HRGN>(AddGdiObject(std::move(object)));
}

// Accepts the corners in either order: (10, 20, 5, 8) becomes (5, 8, 10, 20).
RECT Ordered(int left, int top, int right, int bottom) {
  return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// The kind of what a DC may draw, in its own terms.
int ClipKind(const DeviceContext& d) { return d.DrawableArea().Kind(); }

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return AddRegion(Region(Ordered(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r != nullptr ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

HRGN ExtCreateRegion(const void* transform, DWORD bytes, const RGNDATA* data) {
  // Transforms are not applied: a call that passes one fails instead of giving an untransformed
  // region. Data must also carry a full header and describe rectangles.
  if (transform != nullptr || data == nullptr || bytes < sizeof(RGNDATAHEADER) ||
      data->rdh.dwSize < sizeof(RGNDATAHEADER) || data->rdh.iType != RDH_RECTANGLES)
    return nullptr;
  const size_t available = (bytes - data->rdh.dwSize) / sizeof(RECT);
  if (data->rdh.nCount > available) return nullptr;
  std::vector<RECT> rects(data->rdh.nCount);
  if (!rects.empty())
    std::memcpy(rects.data(), reinterpret_cast<const char*>(data) + data->rdh.dwSize,
                rects.size() * sizeof(RECT));
  return AddRegion(Region::FromRects(rects));
}

DWORD GetRegionData(HRGN region, DWORD bytes, RGNDATA* data) {
  std::shared_ptr<RegionObject> r = FindRegion(region);
  if (!r) return 0;
  const std::vector<RECT>& rects = r->region.Rects();
  const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  // The size needed is returned both when there is no buffer and when it is too small, and nothing
  // is written in either case. Callers therefore ask once with null and again with a buffer, and
  // must compare the result with their own size. With a 32-byte header and 16-byte rectangles,
  // three rectangles need 32 + 3 * 16 = 80 bytes.
  if (data == nullptr || bytes < needed) return needed;
  data->rdh = RGNDATAHEADER{};
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  data->rdh.rcBound = r->region.Bounds();
  if (!rects.empty())
    std::memcpy(reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER), rects.data(),
                rects.size() * sizeof(RECT));
  return needed;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  // The destination must already be a valid region, since its content is replaced and no new
  // handle is made.
  std::shared_ptr<RegionObject> d = FindRegion(dst), a = FindRegion(src1);
  if (!d || !a) return ERROR;
  // Copying is settled before the second source is looked up, so src2 may be null or invalid in
  // this mode.
  if (mode == RGN_COPY) {
    d->region = a->region;
    return d->region.Kind();
  }
  std::shared_ptr<RegionObject> b = FindRegion(src2);
  if (!b) return ERROR;
  // Each result is worked out in full before it is assigned, so dst may be the same region as
  // either source. An unknown mode returns before anything is assigned and leaves dst as it was.
  switch (mode) {
    case RGN_AND: d->region = a->region.Intersect(b->region); break;
    case RGN_OR: d->region = a->region.Union(b->region); break;
    case RGN_XOR: d->region = a->region.Xor(b->region); break;
    case RGN_DIFF: d->region = a->region.Subtract(b->region); break;
    default: return ERROR;
  }
  return d->region.Kind();
}

int OffsetRgn(HRGN region, int dx, int dy) {
  std::shared_ptr<RegionObject> r = FindRegion(region);
  if (!r) return ERROR;
  r->region.Offset(dx, dy);
  return r->region.Kind();
}

BOOL PtInRegion(HRGN region, int x, int y) {
  std::shared_ptr<RegionObject> r = FindRegion(region);
  return r && r->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  std::shared_ptr<RegionObject> ra = FindRegion(a), rb = FindRegion(b);
  // An invalid handle equals nothing, not even another invalid one.
  return ra && rb && ra->region == rb->region ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, RECT* box) {
  std::shared_ptr<RegionObject> r = FindRegion(region);
  if (!r || box == nullptr) return ERROR;
  *box = r->region.Bounds();
  return r->region.Kind();
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  std::shared_ptr<RegionObject> r = FindRegion(region);
  if (!r) return FALSE;
  // Replaces the content in place, so the handle stays the same and other users of it see the new
  // rectangle.
  r->region = Region(Ordered(left, top, right, bottom));
  return TRUE;
}

int SelectClipRgn(HDC dc, HRGN region) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return ERROR;
  // A null handle removes the clip region, whereas an invalid one is an error that leaves the
  // present clip untouched.
  if (region == nullptr) {
    d->SetClip(std::nullopt);
  } else {
    std::shared_ptr<RegionObject> r = FindRegion(region);
    if (!r) return ERROR;
    d->SetClip(r->region);
  }
  // The kind returned describes what can really be drawn, which may be less than the region just
  // selected.
  return ClipKind(*d);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return ERROR;
  const Region box(Ordered(left, top, right, bottom));
  // With no clip set there is nothing to intersect, so the box becomes the clip. Successive calls
  // can only narrow the area.
  d->SetClip(d->Clip() ? d->Clip()->Intersect(box) : box);
  return ClipKind(*d);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return ERROR;
  // Without a clip region the DC may draw anywhere on its surface.
  Region base = d->Clip() ? *d->Clip() : Region(d->Target().Bounds());
  // The surface bounds are in surface coordinates, but a clip is kept relative to the DC origin,
  // so they are shifted first. For a 100 x 50 surface and an origin of (10, 20) the base becomes
  // (-10, -20, 90, 30). An existing clip is already in DC coordinates and must not be shifted.
  if (!d->Clip()) base.Offset(-d->Origin().x, -d->Origin().y);
  d->SetClip(base.Subtract(Region(Ordered(left, top, right, bottom))));
  return ClipKind(*d);
}

int GetClipBox(HDC dc, RECT* box) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d || box == nullptr) return ERROR;
  const Region area = d->DrawableArea();
  *box = area.Bounds();
  // The drawable area is in surface coordinates and callers expect DC coordinates. With the origin
  // at (10, 20), an area of (10, 20, 60, 50) is reported as (0, 0, 50, 30). The box of an empty
  // area is passed on unshifted.
  if (!area.Empty()) OffsetRect(box, -d->Origin().x, -d->Origin().y);
  return area.Kind();
}

}  // namespace platform
