// Focus, activation and mouse capture.
#include <algorithm>
#include <vector>

#include "platform/ui/Activation.h"
#include "platform/ui/Backend.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/DisplayChanges.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/ThreadQueue.h"

namespace platform {
namespace {

bool InSubtree(const Desktop& d, HWND root, HWND window) {
  for (const WindowState* w = d.Find(window); w != nullptr; w = w->TopLevel() ? nullptr : d.Find(w->parent))
    if (w->handle == root) return true;
  return false;
}

// Puts the windows owned by top above it, in their order: owned windows stay above their owners.
void RaiseOwnedLocked(Desktop& d, HWND top) {
  std::vector<HWND> owned;
  for (HWND h : d.topLevels)
    if (OwnedBy(d, h, top)) owned.push_back(h);
  if (owned.empty()) return;
  std::erase_if(d.topLevels, [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); });
  d.topLevels.insert(d.topLevels.begin(), owned.begin(), owned.end());
}

// Makes the top-level window of `window` the active one; the former active window.
HWND Activate(HWND window, WORD how) {
  Desktop& d = TheDesktop();
  HWND top, old, lostFocus = nullptr;
  bool oldOwn = false;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr || !OnOwnerThread(*w)) return nullptr;
    top = d.TopLevelOf(*w).handle;
    old = d.active;
    if (old == top) return old;
    d.active = top;
    std::erase(d.topLevels, top);
    d.topLevels.insert(d.topLevels.begin(), top);
    RaiseOwnedLocked(d, top);
    d.KeepTopmostFirst();
    if (d.focus != nullptr && old != nullptr && InSubtree(d, old, d.focus)) {
      lostFocus = d.focus;
      d.focus = nullptr;
    }
    if (WindowState* o = d.Find(old)) {
      o->frameDirty = true;
      oldOwn = OnOwnerThread(*o);
    }
    d.Get(top).frameDirty = true;
  }
  if (lostFocus != nullptr && IsWindow(lostFocus)) SendMessage(lostFocus, WM_KILLFOCUS, 0, 0);
  if (old != nullptr && oldOwn && IsWindow(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(top));
  }
  SendMessage(top, WM_NCACTIVATE, TRUE, 0);
  SendMessage(top, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(top) ? 1 : 0), reinterpret_cast<LPARAM>(old));
  CurrentBackend().WindowChanged(top);
  return old;
}

// Every dialog holding the new focus window remembers it as the control to focus again when it is
// next activated. Noted as the focus arrives rather than as it leaves, since it leaves in many
// ways (another window activated, the dialog disabled under a box, a window hidden) and some take
// it before the dialog hears of it.
void NoteDialogFocus(HWND focus) {
  for (HWND up = GetParent(focus); up != nullptr && IsChild(up, focus); up = GetParent(up))
    if (DialogState* s = FindDialogState(up)) s->lastFocus = focus;
}

}  // namespace

bool OwnedBy(const Desktop& d, HWND window, HWND owner) {
  for (const WindowState* w = d.Find(window); w != nullptr && w->owner != nullptr; w = d.Find(w->owner))
    if (w->owner == owner) return true;
  return false;
}

HWND OwnerInFront(HWND owner) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(owner);
  if (w == nullptr) return nullptr;
  const HWND top = d.TopLevelOf(*w).handle;
  const WindowState* active = d.Find(d.active);
  if (active != nullptr && OnOwnerThread(*active) && OwnedBy(d, d.active, top)) return d.active;
  return top;
}

HWND ActivateByClick(HWND window) { return Activate(window, WA_CLICKACTIVE); }

void ActivateAnother(HWND preferred) {
  Desktop& d = TheDesktop();
  HWND next = nullptr;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    const auto usable = [&](HWND h) {
      const WindowState* w = d.Find(h);
      return w != nullptr && OnOwnerThread(*w) && d.Shown(*w) && !(w->style & WS_DISABLED) && !w->destroying;
    };
    // Tool windows (a handheld's input panel, title strip and soft-key bar) stand topmost but
    // are not where typing goes: the next window in front that is not one takes the keyboard,
    // and a tool window only when no other is left.
    const auto tool = [&](HWND h) { return (d.Find(h)->exStyle & WS_EX_TOOLWINDOW) != 0; };
    if (preferred != nullptr && usable(preferred)) next = preferred;
    for (size_t i = 0; next == nullptr && i < d.topLevels.size(); ++i)
      if (usable(d.topLevels[i]) && !tool(d.topLevels[i])) next = d.topLevels[i];
    for (size_t i = 0; next == nullptr && i < d.topLevels.size(); ++i)
      if (usable(d.topLevels[i])) next = d.topLevels[i];
  }
  if (next != nullptr) Activate(next, WA_ACTIVE);
}

void ActivateForDisplay(HWND window) {
  Desktop& d = TheDesktop();
  HWND target = nullptr;
  HWND keeper = nullptr;
  bool tool = false;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(window);
    if (w == nullptr || !OnOwnerThread(*w)) return;
    const WindowState& top = d.TopLevelOf(*w);
    if (top.exStyle & WS_EX_TOOLWINDOW) {
      // A tool window (a handheld's title strip, soft-key bar or input panel) is not where typing
      // goes, and a manager gives it the keyboard only because it focuses each window it maps: the
      // active window keeps the keyboard, or, with none active, the window in front that is not a
      // tool window takes it (as ActivateAnother chooses).
      if (top.handle == d.active) return;
      tool = true;
      const WindowState* active = d.Find(d.active);
      if (active != nullptr && OnOwnerThread(*active) && !(active->exStyle & WS_EX_TOOLWINDOW)) keeper = d.active;
    } else if (!(top.style & WS_DISABLED)) {
      target = top.handle;
    } else {
      // Owned windows stand above their owner: the first one found is the one in front. Menus
      // and drop-down lists (tool windows) never take the keyboard this way.
      for (HWND h : d.topLevels) {
        const WindowState* o = d.Find(h);
        if (o != nullptr && OwnedBy(d, h, top.handle) && d.Shown(*o) && !(o->style & WS_DISABLED) &&
            !(o->exStyle & WS_EX_TOOLWINDOW) && !o->destroying) {
          target = h;
          break;
        }
      }
    }
  }
  if (tool) {
    if (keeper == nullptr) ActivateAnother(nullptr);
    return;
  }
  if (target == nullptr) return;
  if (WithWindow(target, false, [](Desktop&, WindowState& t) { return OnOwnerThread(t); }))
    Activate(target, WA_ACTIVE);
  else
    PostMessage(target, kDisplayChangeMessage, static_cast<WPARAM>(DisplayChange::Focused), 0);
}

void DeactivateForDisplay(HWND window) {
  Desktop& d = TheDesktop();
  HWND focus, capture;
  bool focusLost, captureLost;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    WindowState* w = d.Find(window);
    if (w == nullptr || d.active != window || !OnOwnerThread(*w)) return;
    d.active = nullptr;
    focus = d.focus;
    capture = d.capture;
    focusLost = DropFocusAndCaptureLocked(d, window);
    captureLost = capture != nullptr && d.capture == nullptr;
    w->frameDirty = true;
  }
  // A menu or a drag in progress ends with its capture, as when a person clicks another program.
  if (captureLost && IsWindow(capture)) SendMessage(capture, WM_CAPTURECHANGED, 0, 0);
  if (focusLost && IsWindow(focus)) SendMessage(focus, WM_KILLFOCUS, 0, 0);
  if (!IsWindow(window)) return;
  SendMessage(window, WM_NCACTIVATE, FALSE, 0);
  SendMessage(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  CurrentBackend().WindowChanged(window);
}

bool DropFocusAndCaptureLocked(Desktop& d, HWND window) {
  if (d.capture != nullptr && InSubtree(d, window, d.capture)) d.capture = nullptr;
  if (d.focus == nullptr || !InSubtree(d, window, d.focus)) return false;
  d.focus = nullptr;
  return true;
}

HWND SetActiveWindow(HWND window) { return Activate(window, WA_ACTIVE); }

HWND GetActiveWindow() {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  return d.active;
}

BOOL SetForegroundWindow(HWND window) {
  return SetActiveWindow(window) != nullptr || GetActiveWindow() == window;
}
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetFocus(HWND window) {
  Desktop& d = TheDesktop();
  HWND old;
  if (window != nullptr) {
    bool activate;
    {
      std::lock_guard<std::mutex> lock(d.lock);
      const WindowState* w = d.Find(window);
      if (w == nullptr || !OnOwnerThread(*w)) return nullptr;
      activate = d.active != d.TopLevelOf(*w).handle;
    }
    if (activate) Activate(window, WA_ACTIVE);
  }
  {
    std::lock_guard<std::mutex> lock(d.lock);
    old = d.focus;
    if (old == window) return old;
    if (window != nullptr && d.Find(window) == nullptr) return nullptr;
    d.focus = window;
  }
  if (old != nullptr && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window != nullptr && IsWindow(window)) {
    NoteDialogFocus(window);
    SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  return d.focus;
}

HWND SetCapture(HWND window) {
  Desktop& d = TheDesktop();
  HWND old;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (d.Find(window) == nullptr) return nullptr;
    old = d.capture;
    d.capture = window;
  }
  if (old != nullptr && old != window && IsWindow(old))
    SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  return old;
}

BOOL ReleaseCapture() {
  Desktop& d = TheDesktop();
  HWND old;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    old = d.capture;
    d.capture = nullptr;
  }
  if (old != nullptr && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  return d.capture;
}

}  // namespace platform
