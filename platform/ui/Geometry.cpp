// Showing, enabling, moving and sizing windows, and mapping their coordinates.
#include <algorithm>

#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Activation.h"
#include "platform/ui/Backend.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/Painting.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// The client area's top left in the parent's client coordinates (screen coordinates for a
// top-level window): what WM_MOVE reports.
POINT ClientOrigin(const Desktop& d, const WindowState& w) {
  // The rectangle is already relative to the parent, so only the frame's insets are added: a left
  // edge at 10 with an inset of 4 gives 14.
  const RECT in = d.ClientInsets(w);
  return POINT{w.rect.left + in.left, w.rect.top + in.top};
}

// Each coordinate is cut to 16 bits, so -5 travels as 0xFFFB and the receiver must read it back as
// signed.
LPARAM PackPoint(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// What a call changed, gathered while the desktop lock is held and handed to Notify once it is
// released.
struct Change {
  bool moved = false;
  bool sized = false;
  POINT clientOrigin;
  SIZE clientSize;
  bool iconic = false;
  HWND topLevel = nullptr;
};

// Call without the desktop lock: the handlers may call back into functions here that take the same
// non-recursive mutex. The backend hears of the top-level window last, even when neither message
// was sent.
void Notify(HWND window, const Change& c) {
  if (c.moved) SendMessage(window, WM_MOVE, 0, PackPoint(c.clientOrigin));
  if (c.sized)
    SendMessage(window, WM_SIZE, c.iconic ? SIZE_MINIMIZED : SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(c.clientSize.cx), static_cast<WORD>(c.clientSize.cy)));
  if (c.topLevel != nullptr) CurrentBackend().WindowChanged(c.topLevel);
}

// Invalidation after a window appeared, disappeared or moved from oldRect to its rectangle.
void RepaintAfterChangeLocked(Desktop& d, WindowState& w, const RECT& oldRect, bool wasShown) {
  const bool shown = d.Shown(w);
  if (w.TopLevel()) {
    // A top-level window's surface moves with it: only a new size or showing repaints it.
    const bool sized = RectWidth(oldRect) != w.Width() || RectHeight(oldRect) != w.Height();
    EnsureSurfaceLocked(w);
    if (shown && (sized || !wasShown)) InvalidateWholeLocked(d, w);
    return;
  }
  // A child has no surface of its own to move: what it covered at the old place must be repainted
  // as well as the new place.
  if (wasShown) InvalidateCoveredLocked(d, w, oldRect);
  if (shown) {
    InvalidateCoveredLocked(d, w, w.rect);
    InvalidateWholeLocked(d, w);
  }
}

void MoveInZOrder(Desktop& d, WindowState& w, HWND after) {
  std::vector<HWND>& siblings = d.SiblingsOf(w);
  // Taken out first, so that the position of after is looked up in the list without this window.
  // Moving A behind C in A B C leaves B C, then gives B C A.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), w.handle), siblings.end());
  // HWND_TOP is null, so a null insertAfter without SWP_NOZORDER brings the window to the front.
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    siblings.insert(siblings.begin(), w.handle);
  } else if (after == HWND_BOTTOM) {
    siblings.push_back(w.handle);
  } else {
    auto at = std::find(siblings.begin(), siblings.end(), after);
    // A window that is not among the siblings cannot be followed, so the moved one goes to the
    // front.
    siblings.insert(at == siblings.end() ? siblings.begin() : at + 1, w.handle);
  }
  if (after == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
  if (after == HWND_NOTOPMOST) w.exStyle &= ~WS_EX_TOPMOST;
  if (w.TopLevel()) d.KeepTopmostFirst();
}

// Owned windows go down with their owner: the shown ones (menus and drop-down lists aside, which
// close by themselves) are hidden before the owner is minimised, so that none of them is left on
// the screen or takes activation from it, and are shown again, without activation, once it is
// restored. Front first, so that each keeps its place in front of the owner.
std::vector<HWND> OwnedWindowsLocked(Desktop& d, HWND owner, bool hiddenWithOwner) {
  std::vector<HWND> owned;
  for (HWND h : d.topLevels) {
    const WindowState& w = d.Get(h);
    // Only the calling thread's windows: ShowWindow shows and hides no other thread's.
    if (w.destroying || !OnOwnerThread(w) || IsMenuOrDropDown(w) || !OwnedBy(d, h, owner)) continue;
    // With hiddenWithOwner false this finds the visible windows about to be hidden; with true, the
    // ones HideOwnedWindows marked earlier, so windows the program had hidden itself stay hidden.
    if (hiddenWithOwner ? w.hiddenWithOwner : (w.style & WS_VISIBLE) != 0) owned.push_back(h);
  }
  return owned;
}

void HideOwnedWindows(HWND owner) {
  Desktop& d = TheDesktop();
  std::vector<HWND> owned;
  {
    // Only the list is made under the lock, because ShowWindow below takes it again.
    std::lock_guard<std::mutex> lock(d.lock);
    owned = OwnedWindowsLocked(d, owner, false);
  }
  // The back first: the active one among them, hidden last, finds none of them left to hand its
  // activation to (an owner disabled under a modal box would hand it to an owned window behind).
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    const HWND h = *it;
    ShowWindow(h, SW_HIDE);
    // Marked after hiding, not before, because ShowWindow clears the mark.
    WithWindow(h, false, [](Desktop&, WindowState& w) { return w.hiddenWithOwner = true; });
  }
}

void ShowOwnedWindowsAgain(HWND owner) {
  Desktop& d = TheDesktop();
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    owned = OwnedWindowsLocked(d, owner, true);
  }
  // ShowWindow also clears the mark, so a window is brought back once for each time it was hidden
  // with its owner.
  for (HWND h : owned) ShowWindow(h, SW_SHOWNA);
  // An owner disabled under a modal dialog or box it owns hands activation to that window in front.
  if (!owned.empty() && GetActiveWindow() == owner && !IsWindowEnabled(owner)) ActivateForDisplay(owner);
}

}  // namespace

// Works in two locked steps with WM_SHOWWINDOW sent between them, then sends the remaining
// messages and changes activation unlocked. The result is whether the window was visible before,
// not whether the call succeeded.
BOOL ShowWindow(HWND window, int command) {
  Desktop& d = TheDesktop();
  bool wasVisible, becomeVisible, wasIconic, becomeIconic, isTopLevel;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.FindOwn(window);
    if (w == nullptr) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    wasIconic = w->iconic;
    isTopLevel = w->TopLevel();
  }
  becomeVisible = command != SW_HIDE;
  // Commands not named here keep the minimised state, so SW_SHOW on a minimised window makes it
  // visible but does not restore it.
  becomeIconic = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE ? true
                 : (command == SW_RESTORE || command == SW_SHOWNORMAL) ? false
                                                                       : wasIconic;
  // Must come before the owner's own state changes, while the owned windows can still be hidden
  // without activation passing between them.
  if (isTopLevel && becomeVisible && becomeIconic && !wasIconic) HideOwnedWindows(window);
  if (wasVisible != becomeVisible) SendMessage(window, WM_SHOWWINDOW, becomeVisible ? TRUE : FALSE, 0);
  Change change;
  bool focusLost = false, wasActive = false;
  HWND parent = nullptr, owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    // The WM_SHOWWINDOW handler may have destroyed the window, so the earlier pointer is not
    // reused.
    WindowState* w = d.Find(window);
    if (w == nullptr) return FALSE;
    const bool wasShown = d.Shown(*w);
    const SIZE oldSize = d.ClientSize(*w);
    // The program showing or hiding the window itself decides for it: its owner's restoring no longer does.
    w->hiddenWithOwner = false;
    if (becomeVisible)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    w->iconic = becomeIconic;
    // A hidden or minimised window may not keep the focus, the capture or activation. They are
    // taken away here under the lock; the messages and the choice of the next active window follow
    // after it.
    if (!becomeVisible || becomeIconic) {
      focusLost = DropFocusAndCaptureLocked(d, window);
      if (d.active == window) {
        d.active = nullptr;
        wasActive = true;
      }
    }
    if (wasShown != d.Shown(*w) || wasIconic != becomeIconic)
      RepaintAfterChangeLocked(d, *w, w->rect, wasShown);
    // Only minimising or restoring sends WM_SIZE, with a zero size when minimised; plain showing
    // or hiding does not.
    change.sized = wasIconic != becomeIconic;
    change.iconic = becomeIconic;
    change.clientSize = becomeIconic ? SIZE{} : oldSize;
    change.topLevel = d.TopLevelOf(*w).handle;
    // Copied out now because w may not be used once the lock is released.
    parent = w->TopLevel() ? nullptr : w->parent;
    owner = w->owner;
  }
  if (focusLost) {
    SendMessage(window, WM_KILLFOCUS, 0, 0);
    if (parent != nullptr) SetFocus(parent);
  }
  Notify(window, change);
  if (wasActive) ActivateAnother(owner);
  // Minimising commands and the two no-activate commands leave activation alone.
  if (isTopLevel && becomeVisible && !becomeIconic && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE)
    SetActiveWindow(window);
  // Comes after the owner's activation, since ShowOwnedWindowsAgain checks whether the owner is
  // active and disabled.
  if (isTopLevel && becomeVisible && wasIconic && !becomeIconic) ShowOwnedWindowsAgain(window);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return FALSE;
  // A window counts as visible only if its ancestors are too, so a child with WS_VISIBLE in a
  // hidden parent gives FALSE. The walk ends at the top-level window and does not go on to its
  // owner.
  for (const WindowState* cur = w; cur != nullptr; cur = cur->TopLevel() ? nullptr : d.Find(cur->parent))
    if (!(cur->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL IsIconic(HWND window) {
  return WithWindow(window, FALSE, [](Desktop&, WindowState& w) { return w.iconic ? TRUE : FALSE; });
}

BOOL EnableWindow(HWND window, BOOL enable) {
  Desktop& d = TheDesktop();
  bool wasDisabled, focusLost = false;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing to change: enabling an enabled window compares false with false and returns FALSE
    // without sending a message. The result tells whether the window was disabled before.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
      focusLost = DropFocusAndCaptureLocked(d, window);
    }
  }
  // Sent after the lock is released, with the loss of focus reported before WM_ENABLE.
  if (focusLost) SendMessage(window, WM_KILLFOCUS, 0, 0);
  SendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  return WithWindow(window, FALSE,
                    [](Desktop&, WindowState& w) { return (w.style & WS_DISABLED) ? FALSE : TRUE; });
}

// Applies position, size, order and visibility in one locked step, then compares the client area
// before and after to decide which messages to send. Messages and activation wait until the lock
// is released, so handlers see the finished state.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Desktop& d = TheDesktop();
  Change change;
  bool activate = false;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.FindOwn(window);
    if (w == nullptr) return FALSE;
    const RECT oldRect = w->rect;
    const bool wasShown = d.Shown(*w);
    const POINT oldOrigin = ClientOrigin(d, *w);
    const SIZE oldSize = d.ClientSize(*w);
    // Shifts all four edges, so the size survives a pure move. Sizing below then measures from the
    // new top left, which is why moving comes first.
    if (!(flags & SWP_NOMOVE)) OffsetRect(&w->rect, x - w->rect.left, y - w->rect.top);
    if (!(flags & SWP_NOSIZE)) {
      // A negative size becomes zero, so the right edge never falls left of the left one.
      w->rect.right = w->rect.left + std::max(0, cx);
      w->rect.bottom = w->rect.top + std::max(0, cy);
    }
    bool zChanged = false;
    if (!(flags & SWP_NOZORDER)) {
      // A copy, not a reference: MoveInZOrder edits the list in place, and a reference would
      // compare equal to itself.
      const std::vector<HWND> before = d.SiblingsOf(*w);
      MoveInZOrder(d, *w, insertAfter);
      zChanged = before != d.SiblingsOf(*w);
    }
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    // Applied second, so hiding wins when both flags are given.
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    const bool changed =
        !EqualRect(&oldRect, &w->rect) || zChanged || wasShown != d.Shown(*w) || (flags & SWP_FRAMECHANGED);
    if (!(flags & SWP_NOREDRAW) && changed) RepaintAfterChangeLocked(d, *w, oldRect, wasShown);
    if ((flags & SWP_FRAMECHANGED) && d.Shown(*w))
      InvalidateWholeLocked(d, *w);
    else if (w->TopLevel())
      EnsureSurfaceLocked(*w);
    change.clientOrigin = ClientOrigin(d, *w);
    change.clientSize = d.ClientSize(*w);
    // Client areas are compared, not the outer rectangle: dragging the right edge sends WM_SIZE
    // alone, while dragging the left edge sends WM_MOVE as well.
    change.moved = oldOrigin.x != change.clientOrigin.x || oldOrigin.y != change.clientOrigin.y;
    change.sized = oldSize.cx != change.clientSize.cx || oldSize.cy != change.clientSize.cy;
    change.iconic = w->iconic;
    change.topLevel = d.TopLevelOf(*w).handle;
    // Activation is the default for a shown top-level window; callers that only move or reorder
    // must pass SWP_NOACTIVATE.
    activate = w->TopLevel() && !(flags & SWP_NOACTIVATE) && d.Shown(*w);
  }
  Notify(window, change);
  if (activate) SetActiveWindow(window);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Joins the screen with the rectangle of the window's top-level window, then cuts the result to
// the display. With a screen 800 wide, a window reaching to 1000 and a display 900 wide, the right
// edge becomes 1000, then 900. An unknown window gives the plain screen.
RECT KeepWithinArea(HWND window) {
  const SIZE screen = GetScreenSize();
  RECT area{0, 0, screen.cx, screen.cy};
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return area;
  const WindowState& top = d.TopLevelOf(*w);
  area.left = std::min(area.left, top.rect.left);
  area.top = std::min(area.top, top.rect.top);
  area.right = std::max(area.right, top.rect.right);
  area.bottom = std::max(area.bottom, top.rect.bottom);
  // Beyond the display nobody sees it: a window dragged partly off the display's edge keeps its
  // menus and boxes on the display, as before.
  const SIZE display = GetDisplaySize();
  area.left = std::max(area.left, LONG{0});
  area.top = std::max(area.top, LONG{0});
  area.right = std::min(area.right, display.cx);
  area.bottom = std::min(area.bottom, display.cy);
  return area;
}

BOOL GetWindowRect(HWND window, RECT* r) {
  if (r == nullptr) return FALSE;
  // The desktop handle is answered from the screen size before any lookup among the windows.
  if (window == DesktopHandle()) {
    const SIZE screen = GetScreenSize();
    *r = RECT{0, 0, screen.cx, screen.cy};
    return TRUE;
  }
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return FALSE;
  // A child's own rectangle is relative to its parent, so the origin is worked out on the screen
  // and only the width and height are taken from the window.
  const POINT o = d.OriginOnScreen(*w);
  *r = RECT{o.x, o.y, o.x + w->Width(), o.y + w->Height()};
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* r) {
  if (r == nullptr) return FALSE;
  if (window == DesktopHandle()) return GetWindowRect(window, r);
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return FALSE;
  const SIZE size = d.ClientSize(*w);
  *r = RECT{0, 0, size.cx, size.cy};
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT offset{0, 0};
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    // Adds the origin of from and subtracts that of to. With origins (100, 50) and (30, 20) the
    // offset is (70, 30), so (5, 5) becomes (75, 35). Null and the desktop handle mean screen
    // coordinates and add nothing.
    for (const auto& [window, sign] : {std::pair{from, 1}, std::pair{to, -1}}) {
      if (window == nullptr || window == DesktopHandle()) continue;
      const WindowState* w = d.Find(window);
      if (w == nullptr) {
        // Fails before any point is touched. Zero is also the result for equal origins, so only
        // the last error tells the two apart; success does not clear it, so a caller must do that
        // beforehand.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      const POINT o = d.ClientOriginOnScreen(*w);
      offset.x += sign * o.x, offset.y += sign * o.y;
    }
  }
  for (UINT i = 0; points != nullptr && i < count; ++i) points[i].x += offset.x, points[i].y += offset.y;
  return MAKELONG(static_cast<WORD>(offset.x), static_cast<WORD>(offset.y));
}

BOOL ClientToScreen(HWND window, POINT* p) {
  // The handle is tested here because MapWindowPoints takes null for the screen and would leave
  // the point unchanged without failing.
  if (p == nullptr || !IsWindow(window)) return FALSE;
  MapWindowPoints(window, nullptr, p, 1);
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* p) {
  if (p == nullptr || !IsWindow(window)) return FALSE;
  MapWindowPoints(nullptr, window, p, 1);
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle) {
  if (r == nullptr) return FALSE;
  const RECT in = NonClientInsets(style, exStyle, menu != FALSE);
  // Grows a client rectangle outward to the window around it. With insets of 3, 22, 3 and 3, the
  // rectangle (0, 0, 200, 100) becomes (-3, -22, 203, 103).
  r->left -= in.left, r->top -= in.top, r->right += in.right, r->bottom += in.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

// HitTest takes the desktop lock and may send WM_NCHITTEST, so this must not be called with the
// lock held.
HWND WindowFromPoint(POINT screen) {
  LRESULT hit;
  return HitTest(screen, &hit);
}

// Looks only at direct children, and unlike HitTest also finds hidden and disabled ones. A point
// outside the client area gives null; one inside it but on no child gives the parent itself.
HWND ChildWindowFromPoint(HWND parent, POINT client) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* p = d.Find(parent);
  if (p == nullptr) return nullptr;
  const SIZE size = d.ClientSize(*p);
  const RECT box{0, 0, size.cx, size.cy};
  if (!PtInRect(&box, client)) return nullptr;
  for (HWND child : p->children) {
    const WindowState& c = d.Get(child);
    // Child rectangles are in the parent's client coordinates, like the point, but a region counts
    // from the child's own top left.
    if (PtInRect(&c.rect, client) &&
        (!c.region || c.region->Contains(client.x - c.rect.left, client.y - c.rect.top)))
      return child;
  }
  return parent;
}

}  // namespace platform
