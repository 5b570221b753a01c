// Icons: colour pixels with a transparency mask.
#include <cstring>
#include <mutex>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"

namespace platform {
namespace {

// Keeps each icon as one 32-bit surface whose fourth byte per pixel tells whether it is drawn
// (0xFF) or transparent (0). CreateIconIndirect merges a colour bitmap and a mask into that form
// and hands it to CreateIconFromSurface, which registers the icon in the GDI object table.
// GetIconInfo splits the surface back into two bitmaps, and DrawIconEx passes it to the raster
// functions, with or without regard to the mask.
std::shared_ptr<IconObject> FindIcon(HICON icon) { return FindGdiObject<IconObject>(icon, GdiKind::Icon); }

HBITMAP AddBitmap(std::shared_ptr<Surface> surface) {
  if (!surface) return nullptr;
  auto bitmap = std::make_shared<BitmapObject>();
  bitmap->surface = std::move(surface);
  return static_cast<HBITMAP>(AddGdiObject(std::move(bitmap)));
}

}  // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
  if (info == nullptr) return nullptr;
  auto color = FindGdiObject<BitmapObject>(info->hbmColor, GdiKind::Bitmap);
  if (!color) return nullptr;
  auto mask = FindGdiObject<BitmapObject>(info->hbmMask, GdiKind::Bitmap);
  const Surface& c = *color->surface;
  // The loops below index the mask with the colour bitmap's coordinates, so a mask of another size
  // cannot be used.
  if (mask && (mask->surface->Width() != c.Width() || mask->surface->Height() != c.Height())) return nullptr;
  std::shared_ptr<Surface> pixels = Surface::Create(c.Width(), c.Height(), 32, true);
  if (!pixels) return nullptr;
  {
    // This lock ends with its block, before the mask's is taken. The same bitmap may be given as
    // colour and mask, and locking its mutex twice at once would deadlock. The new surface needs
    // no lock, as no other code can reach it yet.
    std::lock_guard<std::mutex> lock(c.Lock());
    for (int y = 0; y < c.Height(); ++y)
      for (int x = 0; x < c.Width(); ++x) pixels->SetPixel(x, y, c.Pixel(x, y));
  }
  if (mask) {
    std::lock_guard<std::mutex> lock(mask->surface->Lock());
    // Black mask pixels become 0xFF and all others 0. The mask byte of pixel x sits at x * 4 + 3,
    // so pixel 2 uses byte 11.
    for (int y = 0; y < c.Height(); ++y)
      for (int x = 0; x < c.Width(); ++x)
        pixels->Row(y)[x * 4 + 3] = (mask->surface->Pixel(x, y) & 0xFFFFFF) == 0 ? 0xFF : 0;
  } else {
    // Without a mask the whole icon is opaque.
    for (int y = 0; y < c.Height(); ++y)
      for (int x = 0; x < c.Width(); ++x) pixels->Row(y)[x * 4 + 3] = 0xFF;
  }
  return CreateIconFromSurface(std::move(pixels),
                               POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)},
                               info->fIcon != FALSE);
}

// The surface must already carry its mask in the fourth bytes; nothing here fills them in.
HICON CreateIconFromSurface(std::shared_ptr<Surface> pixels, POINT hotspot, bool isIcon) {
  if (!pixels) return nullptr;
  auto icon = std::make_shared<IconObject>();
  icon->pixels = std::move(pixels);
  icon->hotspot = hotspot;
  icon->isIcon = isIcon;
  return static_cast<HICON>(AddGdiObject(std::move(icon)));
}

BOOL DestroyIcon(HICON icon) {
  std::shared_ptr<IconObject> i = FindIcon(icon);
  if (!i) return FALSE;
  // Stock icons stay in the table, yet the call still succeeds. For others only the table's
  // reference goes, so a drawing call that already holds the icon can finish.
  if (!i->stock) GdiTable().Remove(HandleValue(icon));
  return TRUE;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  std::shared_ptr<IconObject> i = FindIcon(icon);
  if (!i || info == nullptr) return FALSE;
  const Surface& p = *i->pixels;
  std::shared_ptr<Surface> color = Surface::Create(p.Width(), p.Height(), 32, true);
  std::shared_ptr<Surface> mask = Surface::Create(p.Width(), p.Height(), 32, true);
  // Both surfaces exist before *info is touched, so this failure leaves the caller's structure
  // unchanged.
  if (!color || !mask) return FALSE;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      color->SetPixel(x, y, p.Pixel(x, y));
      // Reverses the merge in CreateIconIndirect: any nonzero mask byte gives black, zero gives
      // white.
      mask->SetPixel(x, y, p.Row(y)[x * 4 + 3] != 0 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    }
  info->fIcon = i->isIcon ? TRUE : FALSE;
  info->xHotspot = static_cast<DWORD>(i->hotspot.x);
  info->yHotspot = static_cast<DWORD>(i->hotspot.y);
  info->hbmColor = AddBitmap(std::move(color));
  info->hbmMask = AddBitmap(std::move(mask));
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  std::shared_ptr<DeviceContext> d = FindDC(dc);
  std::shared_ptr<IconObject> i = FindIcon(icon);
  if (!d || !i || cx < 0 || cy < 0) return FALSE;
  const Surface& p = *i->pixels;
  // Each zero size falls back on its own: a 16 x 16 icon with cx 0 and cy 32 is drawn 16 x 32.
  const RECT dst = d->ToSurface(RECT{x, y, x + (cx != 0 ? cx : p.Width()), y + (cy != 0 ? cy : p.Height())});
  // Compared for equality, not tested as a bit, because DI_NORMAL contains the DI_IMAGE bit and
  // would otherwise lose its transparency. Every other flag value takes the masked path.
  if (flags == DI_IMAGE)
    raster::Copy(d->Target(), d->DrawableArea(), dst, p, p.Bounds(), SRCCOPY, 0);
  else
    raster::CopyMasked(d->Target(), d->DrawableArea(), dst, p, p.Bounds());
  return TRUE;
}

}  // namespace platform
