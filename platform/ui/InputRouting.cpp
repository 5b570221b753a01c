// Input from backends and test drivers: where it goes, and what taking it from a queue does.
#include <cstdlib>
#include <mutex>

#include "platform/core/Clock.h"
#include "platform/ui/Activation.h"
#include "platform/ui/DisplayChanges.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/Input.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/MessageCalls.h"

namespace platform {
namespace {

// A non-client mouse message is its client one less this (WM_NCMOUSEMOVE is WM_MOUSEMOVE - 0x160).
constexpr UINT kNonClientOffset = WM_MOUSEMOVE - WM_NCMOUSEMOVE;
constexpr UINT kButtonKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
constexpr UINT kDownMessages[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr UINT kUpMessages[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
constexpr UINT kDoubleClickMessages[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};

// The last press, for telling double clicks.
struct LastPress {
  std::mutex lock;
  HWND window = nullptr;
  int button = -1;
  uint64_t time = 0;
  POINT at;
};

LastPress& Press() {
  static LastPress* press = new LastPress;
  return *press;
}

LPARAM Pack(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Whether this press completes a double click on the window (the class must want them).
bool IsDoubleClick(HWND window, int button, POINT at, bool classWantsThem) {
  LastPress& p = Press();
  std::lock_guard<std::mutex> lock(p.lock);
  const uint64_t now = NowMs();
  const int half = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
  const bool second = p.window == window && p.button == button && now - p.time <= GetDoubleClickTime() &&
                      std::abs(at.x - p.at.x) <= half && std::abs(at.y - p.at.y) <= half;
  if (second && classWantsThem) {
    p.window = nullptr;  // a third press starts again
    return true;
  }
  p.window = window, p.button = button, p.time = now, p.at = at;
  return false;
}

// The queue of the thread whose windows take keyboard input now.
std::shared_ptr<ThreadQueue> KeyboardQueue() {
  Desktop& d = TheDesktop();
  {
    std::lock_guard<std::mutex> lock(d.lock);
    for (HWND h : {d.focus, d.active})
      if (const WindowState* w = d.Find(h)) return w->queue;
  }
  return CurrentQueue();
}

void InjectMouse(const InputEvent& e) {
  const bool press = e.kind == InputEvent::Kind::ButtonDown, release = e.kind == InputEvent::Kind::ButtonUp;
  const int button = e.button >= kLeftButton && e.button <= kMiddleButton ? e.button : kLeftButton;
  SetCursorPos(e.screen.x, e.screen.y);
  if (press || release) SetAsyncKeyDown(kButtonKeys[button], press);
  HWND target = GetCapture();
  LRESULT hit = HTCLIENT;
  if (target == nullptr) target = HitTest(e.screen, &hit);
  if (target == nullptr) {
    // Over no window: kept for a window that takes the capture before the record is taken (a
    // drag that leaves the window), dropped otherwise.
    InputRecord r;
    r.msg.message = press ? kDownMessages[button] : release ? kUpMessages[button] : WM_MOUSEMOVE;
    r.msg.time = GetTickCount();
    r.msg.pt = e.screen;
    r.hit = HTNOWHERE;
    KeyboardQueue()->PostInput(r);
    return;
  }
  std::shared_ptr<ThreadQueue> queue;
  POINT client;
  bool wantsDoubleClicks;
  bool hitByOwner = true;
  HWND disabledTop = nullptr;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(target);
    if (w == nullptr) return;
    if (d.TopLevelOf(*w).style & WS_DISABLED) disabledTop = d.TopLevelOf(*w).handle;
    queue = w->queue;
    hitByOwner = OnOwnerThread(*w);
    client = d.ClientOriginOnScreen(*w);
    wantsDoubleClicks = (w->cls->wc.style & CS_DBLCLKS) != 0;
  }
  if (disabledTop != nullptr) {
    // Kept from windows a modal box disabled; a press activates the box in front of the window
    // instead, as the display's keyboard given to that window does (the box may have stopped
    // being active when the keyboard went to another program).
    if (press) DisplayFocusedWindow(disabledTop);
    return;
  }
  UINT message = press ? kDownMessages[button] : release ? kUpMessages[button] : WM_MOUSEMOVE;
  if (press && IsDoubleClick(target, button, e.screen, wantsDoubleClicks))
    message = kDoubleClickMessages[button];
  InputRecord r;
  r.hit = hit;
  r.hitByOwner = hitByOwner || GetCapture() == target;
  r.msg.hwnd = target;
  r.msg.time = GetTickCount();
  r.msg.pt = e.screen;
  if (hit == HTCLIENT) {
    r.msg.message = message;
    r.msg.wParam = CurrentMouseKeyFlags();
    r.msg.lParam = Pack(e.screen.x - client.x, e.screen.y - client.y);
  } else {
    r.msg.message = message - kNonClientOffset;
    r.msg.wParam = static_cast<WPARAM>(hit);
    r.msg.lParam = Pack(e.screen.x, e.screen.y);
  }
  queue->PostInput(r);
}

void InjectKey(UINT vk, bool down, char32_t character) {
  const bool wasDown = AsyncKeyDown(vk);
  SetAsyncKeyDown(vk, down);
  const bool alt = AsyncKeyDown(VK_MENU), control = AsyncKeyDown(VK_CONTROL);
  const bool sys = (alt && !control) || vk == VK_F10 || vk == VK_MENU;
  InputRecord r;
  r.toFocus = true;
  r.character = down ? character : 0;
  r.msg.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  r.msg.wParam = vk;
  r.msg.lParam = static_cast<LPARAM>(1u | (alt ? 1u << 29 : 0u) | (wasDown || !down ? 1u << 30 : 0u) |
                                     (down ? 0u : 1u << 31));
  r.msg.time = GetTickCount();
  GetCursorPos(&r.msg.pt);
  KeyboardQueue()->PostInput(r);
}

bool IsKeyMessage(UINT m) {
  return m >= WM_KEYDOWN && m <= WM_SYSKEYUP && m != WM_CHAR && m != WM_SYSCHAR && m != WM_DEADCHAR;
}
bool IsPress(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_LBUTTONDBLCLK ||
         m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK;
}
bool IsMouseMessage(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MBUTTONDBLCLK) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

// Moves the thread's button state for a mouse message taken.
void UpdateButtons(BYTE* state, UINT message) {
  const UINT m = message < WM_MOUSEFIRST ? message + kNonClientOffset : message;
  for (int b = 0; b < 3; ++b) {
    if (m == kDownMessages[b] || m == kDoubleClickMessages[b]) UpdateKeyState(state, kButtonKeys[b], true);
    if (m == kUpMessages[b]) UpdateKeyState(state, kButtonKeys[b], false);
  }
}

// Mouse input goes to the window that holds the capture when it is taken, also when it was
// made before the capture was set (a release that follows a press which took the capture).
// True when it changed the message's window.
bool RouteToCapture(const ThreadQueue& queue, const InputRecord& record, MSG* msg) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* capture = d.Find(d.capture);
  if (capture == nullptr || capture->queue.get() != &queue ||
      (capture->handle == msg->hwnd && record.hit == HTCLIENT))
    return false;
  const POINT client = d.ClientOriginOnScreen(*capture);
  UINT m = record.msg.message;
  if (m < WM_MOUSEFIRST) m += kNonClientOffset;
  msg->hwnd = capture->handle;
  msg->message = m;
  msg->wParam = CurrentMouseKeyFlags();
  msg->lParam = Pack(record.msg.pt.x - client.x, record.msg.pt.y - client.y);
  return true;
}

// Hit-tests the point again on the thread that takes the record, where windows can answer
// WM_NCHITTEST themselves (a group box lets the point through, a client area may answer
// "caption"), and gives the message the window and the client or non-client form the answer
// calls for; the code.
LRESULT HitAgain(MSG* msg, LRESULT hit) {
  LRESULT code;
  const HWND target = HitTest(msg->pt, &code);
  if (target == nullptr || (target == msg->hwnd && code == hit)) return hit;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.Find(target);
    if (w == nullptr || !OnOwnerThread(*w)) return hit;
  }
  const UINT clientMessage = msg->message < WM_MOUSEFIRST ? msg->message + kNonClientOffset : msg->message;
  msg->hwnd = target;
  if (code == HTCLIENT) {
    POINT p = msg->pt;
    ScreenToClient(target, &p);
    msg->message = clientMessage;
    msg->wParam = CurrentMouseKeyFlags();
    msg->lParam = Pack(p.x, p.y);
  } else {
    msg->message = clientMessage - kNonClientOffset;
    msg->wParam = static_cast<WPARAM>(code);
    msg->lParam = Pack(msg->pt.x, msg->pt.y);
  }
  return code;
}

}  // namespace

void InjectInput(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp: InjectKey(e.vk, e.kind == InputEvent::Kind::KeyDown, e.character); return;
    case InputEvent::Kind::Text:
      InjectKey(VK_PACKET, true, e.character);
      InjectKey(VK_PACKET, false, 0);
      return;
    case InputEvent::Kind::Wheel: {
      SetCursorPos(e.screen.x, e.screen.y);
      InputRecord r;
      r.toFocus = true;
      r.msg.message = WM_MOUSEWHEEL;
      r.msg.wParam = MAKEWPARAM(static_cast<WORD>(CurrentMouseKeyFlags()), static_cast<WORD>(e.wheelDelta));
      r.msg.lParam = Pack(e.screen.x, e.screen.y);
      r.msg.time = GetTickCount();
      r.msg.pt = e.screen;
      KeyboardQueue()->PostInput(r);
      return;
    }
    default: InjectMouse(e);
  }
}

bool TakeInput(ThreadQueue& queue, const InputRecord& record, MSG* msg, bool take) {
  *msg = record.msg;
  if (record.toFocus) {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* focus = d.Find(d.focus);
    const WindowState* active = d.Find(d.active);
    if (focus != nullptr && focus->queue.get() == &queue) {
      msg->hwnd = focus->handle;
    } else if (active != nullptr && active->queue.get() == &queue) {
      // Nothing has the focus: the active window gets the keys as system keys.
      msg->hwnd = active->handle;
      if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) msg->message += WM_SYSKEYDOWN - WM_KEYDOWN;
    } else {
      msg->hwnd = nullptr;
    }
  }
  LRESULT hit = record.hit;
  if (!record.toFocus && IsMouseMessage(msg->message)) {
    if (RouteToCapture(queue, record, msg))
      hit = HTCLIENT;
    else if (take && !record.hitByOwner && msg->hwnd != nullptr)
      hit = HitAgain(msg, hit);
  }
  if (!take) return msg->hwnd != nullptr;
  if (IsKeyMessage(msg->message)) {
    UpdateKeyState(queue.keyState, static_cast<UINT>(msg->wParam),
                   msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
      queue.lastKeyMessage = *msg;
      queue.lastKeyCharacter = record.character;
    }
  } else if (IsMouseMessage(msg->message)) {
    UpdateButtons(queue.keyState, msg->message);
  }
  if (msg->hwnd == nullptr || !IsWindow(msg->hwnd)) return false;
  if (!IsMouseMessage(msg->message)) return true;
  const UINT clientMessage = msg->message < WM_MOUSEFIRST ? msg->message + kNonClientOffset : msg->message;
  const LPARAM hitAndMessage = MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(clientMessage));
  if (IsPress(clientMessage)) {
    HWND top = GetAncestor(msg->hwnd, GA_ROOT);
    if (top != GetActiveWindow()) {
      const LRESULT how =
          SendMessage(msg->hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), hitAndMessage);
      if (how != MA_NOACTIVATE && how != MA_NOACTIVATEANDEAT) ActivateByClick(msg->hwnd);
      if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT) return false;
    }
  }
  if (clientMessage == WM_MOUSEMOVE || IsPress(clientMessage))
    SendMessage(msg->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg->hwnd), hitAndMessage);
  return IsWindow(msg->hwnd) != FALSE;
}

}  // namespace platform
