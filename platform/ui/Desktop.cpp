/*
 * Looks up windows and works out where they lie and what they may paint. Positions are found by
 * climbing the parent links to the top-level window, whose surface is the common coordinate space;
 * adding that window's corner turns them into screen positions. Shapes, client areas and clipping
 * styles are combined in the same space. Nothing here takes the desktop lock, and a pointer or
 * reference handed out is good only until the caller releases it.
 */
#include "platform/ui/Desktop.h"

#include <algorithm>

#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Rects.h"

namespace platform {

Desktop& TheDesktop() {
  // Never destroyed: windows may still be touched by threads running while the process exits.
  static Desktop* desktop = new Desktop;
  return *desktop;
}

bool OnOwnerThread(const WindowState& w) { return w.queue.get() == CurrentQueueIfAny(); }

bool IsMenuOrDropDown(const WindowState& w) {
  return w.cls->name == kMenuPopupClass || w.cls->name == kComboListClass;
}

WindowState* Desktop::Find(HWND window) const {
  std::shared_ptr<WindowState> w = table.Find(HandleValue(window));
  return w.get();  // the table keeps it alive while the lock is held
}

WindowState* Desktop::FindOrFail(HWND window) const {
  WindowState* w = Find(window);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

WindowState* Desktop::FindOwn(HWND window) const {
  WindowState* w = FindOrFail(window);
  if (w == nullptr || OnOwnerThread(*w)) return w;
  SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
  return nullptr;
}

RECT Desktop::ClientInsets(const WindowState& w) const {
  // The id is a menu handle only for a top-level window without WS_CHILD. A parentless window that
  // has WS_CHILD still keeps a control id there, which must not make room for a menu bar.
  return NonClientInsets(w.style, w.exStyle, w.TopLevel() && w.id != 0 && (w.style & WS_CHILD) == 0);
}

SIZE Desktop::ClientSize(const WindowState& w) const {
  const RECT in = ClientInsets(w);
  // Held at zero: a window 4 pixels wide with insets of 3 on each side has a client width of 0,
  // not -2.
  return SIZE{std::max(0, w.Width() - in.left - in.right), std::max(0, w.Height() - in.top - in.bottom)};
}

POINT Desktop::OriginOnSurface(const WindowState& w) const {
  if (w.TopLevel()) return POINT{0, 0};
  const WindowState& p = Get(w.parent);
  const POINT po = OriginOnSurface(p);
  const RECT in = ClientInsets(p);
  // A child's rectangle is relative to its parent's client area, so every level adds the parent's
  // insets. With insets of 4 and 24 in a top-level window, a child at (10, 10) lies at (14, 34) on
  // the surface.
  return POINT{po.x + in.left + w.rect.left, po.y + in.top + w.rect.top};
}

POINT Desktop::OriginOnScreen(const WindowState& w) const {
  const WindowState& top = TopLevelOf(w);
  const POINT o = OriginOnSurface(w);
  return POINT{top.rect.left + o.x, top.rect.top + o.y};
}

POINT Desktop::ClientOriginOnScreen(const WindowState& w) const {
  const POINT o = OriginOnScreen(w);
  const RECT in = ClientInsets(w);
  return POINT{o.x + in.left, o.y + in.top};
}

WindowState& Desktop::TopLevelOf(const WindowState& w) const {
  const WindowState* cur = &w;
  while (!cur->TopLevel()) cur = Find(cur->parent);
  return *const_cast<WindowState*>(cur);
}

// Only parents are looked at; whether an owner is visible makes no difference.
bool Desktop::Shown(const WindowState& w) const {
  for (const WindowState* cur = &w; cur != nullptr; cur = cur->TopLevel() ? nullptr : Find(cur->parent))
    if (!(cur->style & WS_VISIBLE) || cur->iconic) return false;
  return true;
}

Region Desktop::Shape(const WindowState& w) const {
  const POINT o = OriginOnSurface(w);
  Region shape(RECT{o.x, o.y, o.x + w.Width(), o.y + w.Height()});
  if (w.region) {
    // A copy is moved, so that the window's own region stays in window coordinates.
    Region r = *w.region;
    r.Offset(o.x, o.y);
    shape = shape.Intersect(r);
  }
  return shape;
}

// Starts with the window's shape, then climbs to the top-level window. Each level takes away the
// siblings lying above and keeps only what falls within the parent's shape and client area. A
// window that is not shown gets an empty region.
Region Desktop::VisibleArea(const WindowState& w, bool clientOnly) const {
  if (!Shown(w)) return Region();
  Region area = Shape(w);
  if (clientOnly) {
    const POINT o = OriginOnSurface(w);
    const RECT in = ClientInsets(w);
    const SIZE size = ClientSize(w);
    area = area.Intersect(RECT{o.x + in.left, o.y + in.top, o.x + in.left + size.cx, o.y + in.top + size.cy});
    if (w.style & WS_CLIPCHILDREN)
      for (HWND child : w.children) {
        const WindowState& c = Get(child);
        if ((c.style & WS_VISIBLE) && !c.iconic) area = area.Subtract(Shape(c));
      }
  }
  for (const WindowState* cur = &w; !cur->TopLevel();) {
    const WindowState& p = Get(cur->parent);
    // The style tested is that of the window reached on the climb, so an ancestor without
    // WS_CLIPSIBLINGS paints, with its descendants, over its siblings.
    if (cur->style & WS_CLIPSIBLINGS)
      for (HWND sibling : p.children) {
        if (sibling == cur->handle) break;  // only the ones above it
        const WindowState& s = Get(sibling);
        if ((s.style & WS_VISIBLE) && !s.iconic) area = area.Subtract(Shape(s));
      }
    const POINT po = OriginOnSurface(p);
    const RECT in = ClientInsets(p);
    const SIZE size = ClientSize(p);
    area = area.Intersect(Shape(p)).Intersect(
        RECT{po.x + in.left, po.y + in.top, po.x + in.left + size.cx, po.y + in.top + size.cy});
    cur = &p;
  }
  const WindowState& top = TopLevelOf(w);
  return area.Intersect(RECT{0, 0, top.Width(), top.Height()});
}

// The live list, not a copy: reordering it changes which window lies on top.
std::vector<HWND>& Desktop::SiblingsOf(const WindowState& w) {
  return w.TopLevel() ? topLevels : Get(w.parent).children;
}

std::vector<HWND> Desktop::Subtree(HWND window) const {
  std::vector<HWND> all{window};
  // Goes by index because the insertion may move the vector's storage. With children B and C of A,
  // and D of B, the list grows from A to A B C and then to A B D C.
  for (size_t i = 0; i < all.size(); ++i) {
    const WindowState* w = Find(all[i]);
    if (w == nullptr) continue;
    // Keep parents first: insert the children right after their parent's run.
    all.insert(all.begin() + static_cast<ptrdiff_t>(i) + 1, w->children.begin(), w->children.end());
  }
  return all;
}

void Desktop::KeepTopmostFirst() {
  // The partition has to be stable to keep the stacking order within both groups: a, T1, b, T2
  // becomes T1, T2, a, b. A handle no longer in the table counts as not topmost.
  std::stable_partition(topLevels.begin(), topLevels.end(), [this](HWND h) {
    const WindowState* w = Find(h);
    return w != nullptr && (w->exStyle & WS_EX_TOPMOST) != 0;
  });
}

}  // namespace platform
