/*
 * Keeps the drawing state behind an HDC and turns DC coordinates into surface pixels. The free
 * functions look the handle up in the GDI table and work on the object found, answering null, 0 or
 * FALSE when there is none. Each selected item is held as a handle with a shared pointer, so the
 * handle can be given back and the object stays alive while selected.
 */
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Screen.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

template <class T>
std::shared_ptr<T> Stocked(int index, GdiKind kind) {
  return FindGdiObject<T>(GetStockObject(index), kind);
}

}  // namespace

DeviceContext::DeviceContext() : GdiObject(GdiKind::DeviceContext), memory_(true) {
  bitmap_ = {DefaultDCBitmap(), FindGdiObject<BitmapObject>(DefaultDCBitmap(), GdiKind::Bitmap)};
  target_ = bitmap_.object->surface;
  brush_ = {GetStockObject(WHITE_BRUSH), Stocked<BrushObject>(WHITE_BRUSH, GdiKind::Brush)};
  pen_ = {GetStockObject(BLACK_PEN), Stocked<PenObject>(BLACK_PEN, GdiKind::Pen)};
  font_ = {GetStockObject(SYSTEM_FONT), Stocked<FontObject>(SYSTEM_FONT, GdiKind::Font)};
}

// The delegated constructor first selects the stock objects; the target is then replaced by the
// given surface.
DeviceContext::DeviceContext(std::shared_ptr<Surface> surface, POINT origin, Region visible)
    : DeviceContext() {
  memory_ = false;
  target_ = std::move(surface);
  origin_ = origin;
  visible_ = std::move(visible);
}

Region DeviceContext::DrawableArea() const {
  Region area(target_->Bounds());
  if (visible_) area = area.Intersect(*visible_);
  if (clip_) {
    // A copy is moved, because Offset works in place and the stored clip must stay in DC
    // coordinates. With the origin at (10, 20), a clip of (0, 0, 5, 5) becomes (10, 20, 15, 25).
    Region clip = *clip_;
    clip.Offset(origin_.x, origin_.y);
    area = area.Intersect(clip);
  }
  return area;
}

RECT DeviceContext::ToSurface(const RECT& r) const {
  RECT out = r;
  OffsetRect(&out, origin_.x, origin_.y);
  return out;
}

HGDIOBJ DeviceContext::Select(HGDIOBJ handle) {
  std::shared_ptr<GdiObject> object = GdiTable().Find(HandleValue(handle));
  if (!object) return nullptr;
  HGDIOBJ previous = nullptr;
  switch (object->kind) {
    case GdiKind::Brush:
      previous = brush_.handle;
      brush_ = {handle, std::static_pointer_cast<BrushObject>(object)};
      break;
    case GdiKind::Pen:
      previous = pen_.handle;
      pen_ = {handle, std::static_pointer_cast<PenObject>(object)};
      break;
    case GdiKind::Font:
      previous = font_.handle;
      font_ = {handle, std::static_pointer_cast<FontObject>(object)};
      break;
    case GdiKind::Bitmap: {
      // Only a memory DC may change its target; one over a surface keeps the surface it was made
      // with.
      if (!memory_) return nullptr;
      auto bitmap = std::static_pointer_cast<BitmapObject>(object);
      previous = bitmap_.handle;
      bitmap_ = {handle, bitmap};
      // The target must follow the bitmap, or drawing would go on into the old one.
      target_ = bitmap->surface;
      break;
    }
    default: return nullptr;
  }
  return previous;
}

std::shared_ptr<DeviceContext> FindDC(HDC dc) {
  return FindGdiObject<DeviceContext>(dc, GdiKind::DeviceContext);
}

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, Region visible) {
  if (!surface) return nullptr;
  return static_cast<HDC>(
      AddGdiObject(std::make_shared<DeviceContext>(std::move(surface), origin, std::move(visible))));
}

HDC CreateCompatibleDC(HDC) { return static_cast<HDC>(AddGdiObject(std::make_shared<DeviceContext>())); }

BOOL DeleteDC(HDC dc) {
  // Checking the kind first keeps the handle of a brush or other object from being removed here.
  if (!FindDC(dc)) return FALSE;
  GdiTable().Remove(HandleValue(dc));
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  return d ? d->Select(object) : nullptr;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!FindDC(dc)) return 0;
  const SIZE screen = GetScreenSize();
  switch (index) {
    case HORZRES: return screen.cx;
    case VERTRES: return screen.cy;
    case BITSPIXEL: return kScreenBitsPerPixel;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return kScreenDotsPerInch;
    default: return 0;
  }
}

}  // namespace platform
