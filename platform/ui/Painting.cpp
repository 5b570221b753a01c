// Update regions, painting DCs and window regions.
#include "platform/ui/Painting.h"

#include <algorithm>

#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/ui/Backend.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

RECT ClientBox(const Desktop& d, const WindowState& w) {
  const SIZE size = d.ClientSize(w);
  return RECT{0, 0, size.cx, size.cy};
}

// A client-coordinate region of w moved onto its top-level window's surface.
Region OnSurface(const Desktop& d, const WindowState& w, Region r) {
  // The insets carry a client point past the frame: with the window at (20, 30) on the surface and
  // insets of 1, client point (5, 5) lands on (26, 36).
  const POINT o = d.OriginOnSurface(w);
  const RECT in = d.ClientInsets(w);
  r.Offset(o.x + in.left, o.y + in.top);
  return r;
}

// A dirty frame counts even when the update region is empty, so callers must expect windows that
// have only their frame to paint.
bool NeedsPaint(const WindowState& w) { return !w.update.Empty() || w.frameDirty; }

// Calls visit for the subtree in painting order: parents first, lower siblings first; stops when
// visit answers true.
template <class Visit>
bool InPaintOrder(Desktop& d, HWND window, Visit visit) {
  WindowState& w = d.Get(window);
  if (visit(w)) return true;
  // The child list runs from the highest sibling to the lowest, so it is walked backwards. The
  // walk holds iterators into it, so visit must not add or remove windows.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
    if (InPaintOrder(d, *it, visit)) return true;
  return false;
}

// Takes the desktop lock itself, and a std::mutex cannot be locked twice by one thread, so call it
// only with the lock free. Answers null once the window is gone.
HWND TopLevelHandle(HWND window) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  return w != nullptr ? d.TopLevelOf(*w).handle : nullptr;
}

// Every screen DC shares one 1 x 1 surface, and the empty region clips all drawing away.
HDC ScreenDC() {
  static std::shared_ptr<Surface> nowhere = Surface::Create(1, 1, 32, true);
  return CreateSurfaceDC(nowhere, POINT{0, 0}, Region());
}

// A DC over part of a window: its client area, the whole window, or the frame alone.
enum class DcArea { Client, Window, Frame };

// All three kinds draw on the top-level window's surface and differ in origin and clipping. Client
// DCs start inside the insets; window and frame DCs both start at the window's corner, so frame
// code can draw in window coordinates.
HDC WindowDC(HWND window, DcArea area) {
  if (window == nullptr || window == DesktopHandle()) return ScreenDC();
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return nullptr;
  WindowState& top = d.TopLevelOf(*w);
  EnsureSurfaceLocked(top);
  POINT origin = d.OriginOnSurface(*w);
  Region visible = d.VisibleArea(*w, area == DcArea::Client);
  if (area == DcArea::Client) {
    const RECT in = d.ClientInsets(*w);
    origin.x += in.left, origin.y += in.top;
  } else if (area == DcArea::Frame) {
    // Taking the client box out of the clip keeps frame drawing off the client's pixels.
    visible = visible.Subtract(OnSurface(d, *w, Region(ClientBox(d, *w))));
  }
  return CreateSurfaceDC(top.surface, origin, std::move(visible));
}

// The area a region handle or rectangle names in a window's client coordinates (neither: all).
bool AreaOf(const Desktop& d, const WindowState& w, const RECT* r, HRGN region, Region* out) {
  // A region handle wins over a rectangle when both are given; a handle that names no region fails
  // the call instead of falling back to the whole client area.
  if (region != nullptr) {
    auto object = FindGdiObject<RegionObject>(region, GdiKind::Region);
    if (!object) return false;
    *out = object->region;
  } else {
    *out = Region(r != nullptr ? *r : ClientBox(d, w));
  }
  return true;
}

// Leaves frameDirty alone: validating client pixels says nothing about the frame. The caller holds
// the lock.
void ValidateLocked(Desktop& d, WindowState& w, const Region& area, bool children) {
  w.update = w.update.Subtract(area);
  // A pending erase lasts as long as any part of the update region does, since the flag covers the
  // region as a whole.
  if (w.update.Empty()) w.erase = false;
  if (!children) return;
  for (HWND child : w.children) {
    WindowState& c = d.Get(child);
    Region part = area;
    const RECT in = d.ClientInsets(c);
    // Into the child's client coordinates: for a child at left 10 with an inset of 1, an area
    // starting at 15 starts at 4. No clipping is needed, as subtracting what lies outside changes
    // nothing.
    part.Offset(-(c.rect.left + in.left), -(c.rect.top + in.top));
    ValidateLocked(d, c, part, true);
  }
}

}  // namespace

void EnsureSurfaceLocked(WindowState& w) {
  if (!w.TopLevel()) return;
  // A window of zero width or height still gets a surface of at least 1 x 1.
  const int width = std::max(1, w.Width()), height = std::max(1, w.Height());
  if (w.surface && w.surface->Width() == width && w.surface->Height() == height) return;
  std::shared_ptr<Surface> surface = Surface::Create(width, height, 32, true);
  // When creation fails the old surface stays, so a window that had one keeps it.
  if (surface) w.surface = std::move(surface);
}

// Calls itself for descendants by way of InvalidateChildrenLocked, each level in its own client
// coordinates. Requests add up: the region grows and the flags are only ever set here, until
// painting or validating clears them.
void InvalidateLocked(Desktop& d, WindowState& w, const Region& area, const InvalidateOptions& options) {
  const Region inside = area.Intersect(ClientBox(d, w));
  if (!inside.Empty()) {
    w.update = w.update.Union(inside);
    w.erase = w.erase || options.erase;
  }
  // Set even when nothing fell inside the client area, because an area may touch only the frame.
  if (options.frame) w.frameDirty = true;
  w.queue->Wake();
  InvalidateChildrenLocked(d, w, area, options);
}

void InvalidateChildrenLocked(Desktop& d, WindowState& w, const Region& area,
                              const InvalidateOptions& options) {
  // noChildren beats allChildren. Both travel down with the options, so allChildren also passes
  // through descendants that clip their own children.
  if (options.noChildren || (!options.allChildren && (w.style & WS_CLIPCHILDREN))) return;
  for (HWND child : w.children) {
    WindowState& c = d.Get(child);
    if (!(c.style & WS_VISIBLE)) continue;
    Region part = area.Intersect(c.rect);
    // A window region is in window coordinates, so a copy is moved to the child's place in the
    // parent before the two are cut.
    if (c.region) {
      Region shape = *c.region;
      shape.Offset(c.rect.left, c.rect.top);
      part = part.Intersect(shape);
    }
    if (part.Empty()) continue;
    const RECT in = d.ClientInsets(c);
    const RECT client{c.rect.left + in.left, c.rect.top + in.top, c.rect.right - in.right,
                      c.rect.bottom - in.bottom};
    InvalidateOptions childOptions = options;
    // Worked out afresh for each child, whatever the parent's option was. A child at {10, 10, 60,
    // 40} with insets of 1 has its client at {11, 11, 59, 39}; an area {0, 0, 20, 20} overlaps it
    // in {10, 10, 20, 20}, which reaches the frame. The part becomes {-1, -1, 9, 9}, and
    // InvalidateLocked cuts it to {0, 0, 9, 9}.
    childOptions.frame = !part.Subtract(Region(client)).Empty();
    part.Offset(-client.left, -client.top);
    InvalidateLocked(d, c, part, childOptions);
  }
}

void InvalidateWholeLocked(Desktop& d, WindowState& w) {
  InvalidateOptions options;
  options.erase = options.frame = options.allChildren = true;
  InvalidateLocked(d, w, Region(ClientBox(d, w)), options);
}

// Works from the window's present region and the rect passed in, so a caller changing either must
// call once before the change and once after.
void InvalidateCoveredLocked(Desktop& d, WindowState& w, const RECT& rect) {
  if (w.TopLevel()) {
    InvalidateWholeLocked(d, w);
    return;
  }
  Region covered(rect);
  if (w.region) {
    Region shape = *w.region;
    shape.Offset(rect.left, rect.top);
    covered = covered.Intersect(shape);
  }
  WindowState& parent = d.Get(w.parent);
  InvalidateOptions options;
  options.erase = true;
  // What the parent's client area does not hold lies on its frame.
  options.frame = !covered.Subtract(Region(ClientBox(d, parent))).Empty();
  InvalidateLocked(d, parent, covered, options);
}

// Answers without clearing anything on the window found, so the same window comes up again until
// its update region is validated or BeginPaint empties it. The filter matches that one handle, not
// its children.
HWND NextWindowToPaint(const ThreadQueue& queue, HWND filter) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  HWND found = nullptr;
  for (auto top = d.topLevels.rbegin(); top != d.topLevels.rend() && found == nullptr; ++top)
    InPaintOrder(d, *top, [&](WindowState& w) {
      if (w.queue.get() != &queue || !NeedsPaint(w) || (filter != nullptr && w.handle != filter))
        return false;
      if (d.Shown(w)) {
        found = w.handle;
        return true;
      }
      // A hidden window paints nothing; showing it invalidates it again.
      w.update = Region();
      w.erase = w.frameDirty = false;
      return false;
    });
  return found;
}

bool TakeFrameOnlyPaint(HWND window) {
  return WithWindow(window, false, [](Desktop&, WindowState& w) {
    // With client painting also due the flag stays set, because BeginPaint then sends WM_NCPAINT
    // itself.
    if (!w.update.Empty() || !w.frameDirty) return false;
    w.frameDirty = false;
    return true;
  });
}

HDC GetFrameDC(HWND window) { return WindowDC(window, DcArea::Frame); }
void ReleaseFrameDC(HWND window, HDC dc) { ReleaseDC(window, dc); }

HDC BeginPaint(HWND window, PAINTSTRUCT* ps) {
  if (ps == nullptr) return nullptr;
  bool frame;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.FindOwn(window);
    if (w == nullptr) return nullptr;
    frame = w->frameDirty;
    // Cleared before the message goes out, so a frame invalidated again while it is being painted
    // stays due.
    w->frameDirty = false;
  }
  // Sent with the lock free: handlers call GetDC and the like, which take it.
  if (frame) SendMessage(window, WM_NCPAINT, 1, 0);
  bool erase;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    // Looked up again, as the handler may have destroyed the window. Reading the update region
    // only now also takes in whatever the handler invalidated.
    WindowState* w = d.Find(window);
    if (w == nullptr) return nullptr;
    const Region update = w->update;
    erase = w->erase;
    // Emptied before the application draws, so anything invalidated from here on asks for another
    // WM_PAINT instead of being lost.
    w->update = Region();
    w->erase = false;
    WindowState& top = d.TopLevelOf(*w);
    EnsureSurfaceLocked(top);
    const Region visible = d.VisibleArea(*w, true).Intersect(OnSurface(d, *w, update));
    const POINT o = d.OriginOnSurface(*w);
    const RECT in = d.ClientInsets(*w);
    *ps = PAINTSTRUCT{};
    ps->hdc = CreateSurfaceDC(top.surface, POINT{o.x + in.left, o.y + in.top}, visible);
    // The bounds of the whole update region in client coordinates, not cut to the visible part as
    // the DC is.
    ps->rcPaint = update.Bounds();
    // A window that does not clip its children paints over them: a child that painted on its own
    // since the area was invalidated (a control repaints at once when its state changes) paints
    // again after it, as the loop paints parents before children. The parent covers the
    // children's children too, also inside a child that clips its own, so every descendant in
    // the area paints again.
    if (!(w->style & WS_CLIPCHILDREN)) {
      InvalidateOptions children;
      children.erase = erase;
      children.allChildren = true;
      InvalidateChildrenLocked(d, *w, update, children);
    }
  }
  // The DC is already clipped to the update region, so erasing stays within it. Without a pending
  // erase no message goes out and fErase stays FALSE.
  if (erase)
    ps->fErase = SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  return ps->hdc;
}

// Only the DC is left to release; BeginPaint has already validated the region.
BOOL EndPaint(HWND window, const PAINTSTRUCT* ps) {
  if (ps == nullptr) return FALSE;
  ReleaseDC(window, ps->hdc);
  return TRUE;
}

HDC GetDC(HWND window) { return WindowDC(window, DcArea::Client); }
HDC GetWindowDC(HWND window) { return WindowDC(window, DcArea::Window); }

int ReleaseDC(HWND window, HDC dc) {
  if (!DeleteDC(dc)) return 0;
  // Drawing reaches the surface directly, so releasing the DC is the moment the backend hears of
  // new pixels. Screen DCs have no window to report.
  if (window != nullptr && window != DesktopHandle())
    if (HWND top = TopLevelHandle(window)) CurrentBackend().WindowChanged(top);
  return 1;
}

BOOL InvalidateRect(HWND window, const RECT* r, BOOL erase) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  // Here r and erase are ignored: every top-level window is invalidated whole, with erasing, frame
  // and descendants.
  if (window == nullptr) {
    for (HWND top : d.topLevels) InvalidateWholeLocked(d, d.Get(top));
    return TRUE;
  }
  WindowState* w = d.Find(window);
  if (w == nullptr) return FALSE;
  InvalidateOptions options;
  options.erase = erase != FALSE;
  InvalidateLocked(d, *w, Region(r != nullptr ? *r : ClientBox(d, *w)), options);
  return TRUE;
}

BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  Region area;
  if (w == nullptr || !AreaOf(d, *w, nullptr, region, &area)) return FALSE;
  InvalidateOptions options;
  options.erase = erase != FALSE;
  InvalidateLocked(d, *w, area, options);
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* r) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  if (w == nullptr) return FALSE;
  ValidateLocked(d, *w, Region(r != nullptr ? *r : ClientBox(d, *w)), false);
  return TRUE;
}

BOOL ValidateRgn(HWND window, HRGN region) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  Region area;
  if (w == nullptr || !AreaOf(d, *w, nullptr, region, &area)) return FALSE;
  ValidateLocked(d, *w, area, false);
  return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* r, BOOL) {
  return WithWindow(window, FALSE, [r](Desktop&, WindowState& w) {
    if (r != nullptr) *r = w.update.Bounds();
    return w.update.Empty() ? FALSE : TRUE;
  });
}

BOOL UpdateWindow(HWND window) {
  bool paint;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr) return FALSE;
    if (!OnOwnerThread(*w)) return TRUE;  // its own loop paints it
    // Decided under the lock, sent after it is released, since the WM_PAINT handler needs the lock
    // for BeginPaint.
    paint = NeedsPaint(*w) && d.Shown(*w);
  }
  if (paint) SendMessage(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* r, HRGN region, UINT flags) {
  std::vector<HWND> toPaint;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    std::vector<HWND> roots;
    if (window == nullptr || window == DesktopHandle())
      roots = d.topLevels;
    else
      roots.push_back(window);
    for (HWND root : roots) {
      WindowState* w = d.Find(root);
      Region area;
      if (w == nullptr || !AreaOf(d, *w, r, region, &area)) return FALSE;
      // RDW_INVALIDATE wins when both it and RDW_VALIDATE are set.
      if (flags & RDW_INVALIDATE) {
        InvalidateOptions options;
        options.erase = (flags & RDW_ERASE) != 0;
        options.frame = (flags & RDW_FRAME) != 0;
        options.allChildren = (flags & RDW_ALLCHILDREN) != 0;
        options.noChildren = (flags & RDW_NOCHILDREN) != 0;
        InvalidateLocked(d, *w, area, options);
      } else if (flags & RDW_VALIDATE) {
        ValidateLocked(d, *w, area, (flags & RDW_ALLCHILDREN) != 0);
        if (flags & RDW_NOFRAME) w->frameDirty = false;
      }
      if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        InPaintOrder(d, root, [&](WindowState& v) {
          // Handles are only collected here, parents before children; sending must wait for the
          // lock to be released. Windows of other threads are left to their own loops.
          if (NeedsPaint(v) && d.Shown(v) && OnOwnerThread(v)) toPaint.push_back(v.handle);
          return false;
        });
    }
  }
  for (HWND h : toPaint)
    if (IsWindow(h)) SendMessage(h, WM_PAINT, 0, 0);
  return TRUE;
}

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
  std::optional<Region> shape;
  if (region != nullptr) {
    auto object = FindGdiObject<RegionObject>(region, GdiKind::Region);
    // Every return of 0 comes before the handle is deleted, so after a failure the caller still
    // owns it.
    if (!object) return 0;
    shape = object->region;
  }
  HWND top;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr) return 0;
    const bool shown = d.Shown(*w);
    // Once with the old shape and once with the new: the parent must repaint what the window gives
    // up as well as what it now covers.
    if (shown && redraw) InvalidateCoveredLocked(d, *w, w->rect);
    w->region = std::move(shape);
    if (shown && redraw) {
      InvalidateCoveredLocked(d, *w, w->rect);
      InvalidateWholeLocked(d, *w);
    }
    top = d.TopLevelOf(*w).handle;
  }
  if (region != nullptr) DeleteObject(region);  // the window owns the region now
  CurrentBackend().WindowChanged(top);
  return 1;
}

int GetWindowRgn(HWND window, HRGN region) {
  auto object = FindGdiObject<RegionObject>(region, GdiKind::Region);
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr || !object || !w->region) return ERROR;
  // Overwrites the contents of the caller's region object; the handle stays the caller's.
  object->region = *w->region;
  return object->region.Kind();
}

}  // namespace platform
