#pragma once
// The drawing objects behind the handles: brushes, pens, fonts, bitmaps, regions, icons and
// device contexts, kept in one process-wide handle table. Stock objects live for the process;
// deleting one does nothing. The window layer uses these classes to draw into window surfaces.
#include <memory>

#include "platform/core/HandleTable.h"
#include "platform/gdi/FontEngine.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"
#include "platform/win32/GdiValues.h"

namespace platform {

enum class GdiKind { Brush, Pen, Font, Bitmap, Region, Icon, DeviceContext };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  const GdiKind kind;
  bool stock = false;
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(GdiKind::Brush) {}
  COLORREF color = 0;
  bool hollow = false;
  int sysColor = -1;  // follows that system colour when >= 0
  COLORREF Color() const;
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(GdiKind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(GdiKind::Font) {}
  LOGFONT request;
  std::shared_ptr<FontInstance> instance;
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(GdiKind::Bitmap) {}
  std::shared_ptr<Surface> surface;
  bool dibSection = false;
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(GdiKind::Region) {}
  Region region;
};

// An icon or cursor: 32-bit pixels whose fourth byte is 0 where the mask makes them transparent.
struct IconObject : GdiObject {
  IconObject() : GdiObject(GdiKind::Icon) {}
  std::shared_ptr<Surface> pixels;
  POINT hotspot;
  bool isIcon = true;
};

HandleTable<GdiObject>& GdiTable();

// Puts an object into the table; its handle, or null when the table is full.
HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object);

// The object of a handle when it is of that kind, else null.
template <class T>
std::shared_ptr<T> FindGdiObject(const void* handle, GdiKind kind) {
  std::shared_ptr<GdiObject> object = GdiTable().Find(HandleValue(handle));
  if (!object || object->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}

// A bitmap or an icon over a surface that the caller hands over (an icon's pixels keep their
// opacity in the fourth byte); null when the surface is null or the table is full.
HBITMAP CreateBitmapFromSurface(std::shared_ptr<Surface> surface);
HICON CreateIconFromSurface(std::shared_ptr<Surface> pixels, POINT hotspot, bool isIcon);

// The 1 x 1 bitmap every memory DC starts with (a stock object).
HBITMAP DefaultDCBitmap();

// A brush handle, also one of the values COLOR_xxx + 1 that stand for a system colour.
std::shared_ptr<BrushObject> FindBrush(HBRUSH brush);

}  // namespace platform
