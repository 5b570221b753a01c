#pragma once
// A device context: where drawing goes (the bitmap selected into a memory DC, or the part of a
// window's surface a window DC covers), what it may touch (the visible area and the clip
// region) and the drawing state (selected brush, pen, font, colours, modes, current position).
// DC coordinates are the surface's moved by the DC's origin. A DC is used by one thread at a
// time; the pixels it draws into are locked per drawing call.
#include <memory>
#include <optional>

#include "platform/gdi/GdiObjects.h"

namespace platform {

class DeviceContext : public GdiObject {
 public:
  // A memory DC: it draws into the bitmap selected into it, a 1 x 1 bitmap until then.
  DeviceContext();
  // A DC over a surface: its (0, 0) lies at origin on the surface and it draws only inside
  // visible (surface coordinates).
  DeviceContext(std::shared_ptr<Surface> surface, POINT origin, Region visible);

  bool IsMemory() const { return memory_; }
  Surface& Target() const { return *target_; }
  const std::shared_ptr<Surface>& TargetPointer() const { return target_; }
  POINT Origin() const { return origin_; }

  // The surface pixels drawing may touch: the visible area, the clip region and the surface.
  Region DrawableArea() const;
  // A rectangle in DC coordinates moved onto the surface.
  RECT ToSurface(const RECT& r) const;

  // The clip region in DC coordinates; none clips nothing.
  const std::optional<Region>& Clip() const { return clip_; }
  void SetClip(std::optional<Region> clip) { clip_ = std::move(clip); }

  // Selects a brush, pen, font or bitmap (memory DCs only); the handle it replaces, or null
  // when the object cannot be selected.
  HGDIOBJ Select(HGDIOBJ handle);
  const std::shared_ptr<BrushObject>& Brush() const { return brush_.object; }
  const std::shared_ptr<PenObject>& Pen() const { return pen_.object; }
  FontInstance& Font() const { return *font_.object->instance; }

  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  int stretchMode = BLACKONWHITE;
  POINT position;

 private:
  template <class T>
  struct Selected {
    HGDIOBJ handle = nullptr;
    std::shared_ptr<T> object;
  };

  bool memory_;
  std::shared_ptr<Surface> target_;
  POINT origin_;
  std::optional<Region> visible_;
  std::optional<Region> clip_;
  Selected<BrushObject> brush_;
  Selected<PenObject> pen_;
  Selected<FontObject> font_;
  Selected<BitmapObject> bitmap_;
};

// The DC of a handle, or null.
std::shared_ptr<DeviceContext> FindDC(HDC dc);

// One drawing-state member of a DC: set it and answer its former value, or read it; failure
// when the handle names no DC.
template <class T>
T ExchangeDCState(HDC dc, T DeviceContext::*member, T value, T failure) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  if (!d) return failure;
  T previous = (*d).*member;
  (*d).*member = value;
  return previous;
}
template <class T>
T ReadDCState(HDC dc, T DeviceContext::*member, T failure) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  return d ? (*d).*member : failure;
}

// A DC over part of a surface, for the window layer (see the constructor above); release it with
// DeleteDC.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, Region visible);

}  // namespace platform
