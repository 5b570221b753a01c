// Changes the display made to top-level windows by itself, carried to the windows' threads.
#include "platform/ui/DisplayChanges.h"

#include <mutex>

#include "platform/ui/Activation.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// A top-level window that is neither gone nor going; lock held.
WindowState* LiveTopLevel(Desktop& d, HWND window) {
  WindowState* w = d.Find(window);
  return w != nullptr && w->TopLevel() && !w->destroying ? w : nullptr;
}

bool PostChange(HWND window, DisplayChange change, LPARAM lParam = 0) {
  return PostMessage(window, kDisplayChangeMessage, static_cast<WPARAM>(change), lParam) != FALSE;
}

}  // namespace

bool DisplayMovedWindow(HWND window, POINT topLeft) {
  Desktop& d = TheDesktop();
  POINT clientOrigin;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = LiveTopLevel(d, window);
    if (w == nullptr || (w->rect.left == topLeft.x && w->rect.top == topLeft.y)) return false;
    // A top-level window's surface moves with it: nothing is repainted.
    OffsetRect(&w->rect, topLeft.x - w->rect.left, topLeft.y - w->rect.top);
    clientOrigin = d.ClientOriginOnScreen(*w);
  }
  PostMessage(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(clientOrigin.x), static_cast<WORD>(clientOrigin.y)));
  CurrentBackend().WindowChanged(window);
  return true;
}

bool DisplayResizedWindow(HWND window, SIZE size) {
  Desktop& d = TheDesktop();
  {
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = LiveTopLevel(d, window);
    if (w == nullptr || !(w->style & WS_THICKFRAME) || w->iconic || size.cx <= 0 || size.cy <= 0) return false;
    if (w->Width() == size.cx && w->Height() == size.cy) return false;
  }
  return PostChange(window, DisplayChange::Sized,
                    MAKELPARAM(static_cast<WORD>(size.cx), static_cast<WORD>(size.cy)));
}

bool DisplayMinimizedWindow(HWND window) {
  // Only a shown window can be minimised: a hidden one stays as it is. A manager minimises owned
  // windows only with their owner: an owned window reported minimised is its first shown owner's
  // minimise, which takes the owned windows down with it; the owned window is not minimised on its
  // own, so that the manager restoring it with its owner gives it no activation of its own.
  HWND target = nullptr;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = LiveTopLevel(d, window);
    if (w == nullptr || !d.Shown(*w)) return false;
    target = window;
    // Menus and drop-down lists are no manager's to minimise. Bounded by the number of windows,
    // should an owner chain ever loop.
    for (size_t step = 0; step < d.topLevels.size() && !IsMenuOrDropDown(*w); ++step) {
      const WindowState* owner = w->owner != nullptr ? LiveTopLevel(d, w->owner) : nullptr;
      if (owner == nullptr || !d.Shown(*owner)) break;
      target = owner->handle;
      w = owner;
    }
  }
  return PostMessage(target, WM_SYSCOMMAND, SC_MINIMIZE, 0) != FALSE;
}

bool DisplayRestoredWindow(HWND window) {
  const bool iconic = WithWindow(window, false, [](Desktop&, WindowState& w) { return w.iconic; });
  return iconic && PostMessage(window, WM_SYSCOMMAND, SC_RESTORE, 0) != FALSE;
}

bool DisplayClosedWindow(HWND window) {
  enum class Kind { Closes, Disabled, MenuOrDropDown };
  const Kind kind = WithWindow(window, Kind::Closes, [](Desktop&, WindowState& w) {
    if (IsMenuOrDropDown(w)) return Kind::MenuOrDropDown;
    return (w.style & WS_DISABLED) ? Kind::Disabled : Kind::Closes;
  });
  if (kind == Kind::MenuOrDropDown) return PostChange(window, DisplayChange::Dismissed);
  if (kind == Kind::Disabled) return PostChange(window, DisplayChange::Focused);
  return PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

bool DisplayFocusedWindow(HWND window) { return PostChange(window, DisplayChange::Focused); }

bool DisplayKeyboardLeft() {
  HWND active;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    active = d.active;
  }
  return active != nullptr && PostChange(active, DisplayChange::KeyboardLeft);
}

LRESULT RunDisplayChange(const MSG& msg) {
  if (!IsWindow(msg.hwnd)) return 0;
  switch (static_cast<DisplayChange>(msg.wParam)) {
    case DisplayChange::Sized:
      SetWindowPos(msg.hwnd, nullptr, 0, 0, LOWORD(msg.lParam), HIWORD(msg.lParam),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case DisplayChange::Focused: ActivateForDisplay(msg.hwnd); break;
    case DisplayChange::KeyboardLeft: DeactivateForDisplay(msg.hwnd); break;
    case DisplayChange::Dismissed: {
      // The menu ends with no choice; a dropped list closes up once it loses the capture it holds.
      const bool menu =
          WithWindow(msg.hwnd, false, [](Desktop&, WindowState& w) { return w.cls->name == kMenuPopupClass; });
      if (menu)
        EndMenu();
      else if (GetCapture() == msg.hwnd)
        ReleaseCapture();
      break;
    }
  }
  return 0;
}

}  // namespace platform
