// What a window does with the messages its procedure leaves to the default handling.
#include <cstring>

#include "platform/core/Utf8.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/FrameInput.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MenuTracking.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Fields of a window read under the lock.
struct Snapshot {
  bool exists = false;
  bool child = false;
  HWND parent = nullptr;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;
  HICON icon = nullptr;
};

// The key (VK_MENU or VK_F10) that went down with no other key after it, on this thread.
thread_local UINT t_menuKeyAlone = 0;

HWND Root(HWND window) { return GetAncestor(window, GA_ROOT); }

// Copies what the handlers need and lets go of the lock, so that they can send messages and paint
// afterwards. For a window that is gone every field keeps its default, so the handlers see no
// parent, brush or cursor.
Snapshot Read(HWND window) {
  return WithWindow(window, Snapshot{}, [](Desktop&, WindowState& w) {
    Snapshot s;
    s.exists = true;
    s.child = !w.TopLevel();
    s.parent = w.parent;
    s.background = w.cls->wc.hbrBackground;
    s.cursor = w.cls->wc.hCursor;
    // The window's own big icon goes before its class's icon.
    s.icon = w.icons[ICON_BIG] != nullptr ? w.icons[ICON_BIG] : w.cls->wc.hIcon;
    return s;
  });
}

// Changes the text under the lock without painting: a captioned window is only marked, and the
// queue of its thread is woken. A null text counts as an empty one.
void SetText(HWND window, LPCSTR text) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  if (w == nullptr) return;
  w->text = text != nullptr ? text : "";
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
  // window with a plain border has no title to repaint.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    w->frameDirty = true;
    w->queue->Wake();
  }
}

std::string Text(HWND window) {
  return WithWindow(window, std::string(), [](Desktop&, WindowState& w) { return w.text; });
}

// Sets the text colours on the control's DC and answers the brush for its background. Edits and
// list boxes get the window colours, the other controls and dialogs the button colours.
LRESULT ControlColor(UINT message, HDC dc) {
  const bool editLike = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, GetSysColor(editLike ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(editLike ? COLOR_WINDOW : COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(editLike ? COLOR_WINDOW : COLOR_BTNFACE));
}

// The icon slot of WM_SETICON and WM_GETICON; with replace, the new icon goes in.
HICON Icon(HWND window, WPARAM which, bool replace, HICON icon) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.Find(window);
  if (w == nullptr) return nullptr;
  // Any value other than ICON_SMALL selects the big icon, which keeps the index within the two
  // slots.
  HICON& slot = w->icons[which == ICON_SMALL ? ICON_SMALL : ICON_BIG];
  HICON previous = slot;
  if (replace) slot = icon;
  return previous;
}

}  // namespace

LRESULT OnNcCreate(HWND window, WPARAM, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
  // The name may be a resource number in place of a pointer, which must not be read as a string.
  if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName))
    SetText(window, cs->lpszName);
  return TRUE;
}

LRESULT OnNcActivate(HWND window, WPARAM, LPARAM) {
  // Only the frame shows activation: a client area invalidated without its children would
  // be painted over them (a parent painting its own background) and they would not repaint.
  const RECT noClientArea{0, 0, 0, 0};
  RedrawWindow(window, &noClientArea, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN);
  return TRUE;
}

LRESULT OnGetText(HWND window, WPARAM wParam, LPARAM lParam) {
  auto* buffer = reinterpret_cast<char*>(lParam);
  // A size of 0 has to stop here: wParam - 1 would wrap around to a huge limit.
  if (buffer == nullptr || wParam == 0) return 0;
  // wParam counts the terminating null too. For "Hello" and a size of 5, "Hell" and the null are
  // written and the answer is 4.
  const std::string cut = CutUtf8(Text(window), wParam - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<LRESULT>(cut.size());
}

LRESULT OnPaint(HWND window, WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  // Beginning and ending the painting without drawing anything clears the update region; left in
  // place, it would bring WM_PAINT again and again.
  if (BeginPaint(window, &ps) != nullptr) EndPaint(window, &ps);
  return 0;
}

LRESULT OnEraseBackground(HWND window, WPARAM wParam, LPARAM) {
  const Snapshot s = Read(window);
  // A class without a brush leaves the background alone, and 0 tells the sender that nothing was
  // erased.
  if (s.background == nullptr) return 0;
  RECT client;
  GetClientRect(window, &client);
  FillRect(reinterpret_cast<HDC>(wParam), &client, s.background);
  return 1;
}

LRESULT OnSetCursor(HWND window, WPARAM wParam, LPARAM lParam) {
  const Snapshot s = Read(window);
  if (s.child && s.parent != nullptr && SendMessage(s.parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
  // While a wait is on, its cursor replaces the class's cursor, over the frame as well as the
  // client area.
  if (WaitCursorShown()) {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    return TRUE;
  }
  if (static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam))) == HTCLIENT) {
    SetCursor(s.cursor != nullptr ? s.cursor : LoadCursor(nullptr, IDC_ARROW));
    return TRUE;
  }
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  return FALSE;
}

// The parent is asked first, and its nonzero answer wins, so that an ancestor can decide about a
// click on any of its descendants. MA_ACTIVATE is the answer when no parent gave one.
LRESULT OnMouseActivate(HWND window, WPARAM wParam, LPARAM lParam) {
  const Snapshot s = Read(window);
  if (s.child && s.parent != nullptr) {
    const LRESULT r = SendMessage(s.parent, WM_MOUSEACTIVATE, wParam, lParam);
    if (r != 0) return r;
  }
  return MA_ACTIVATE;
}

LRESULT OnSetRedraw(HWND window, WPARAM wParam, LPARAM) {
  // The platform's way: the visible style bit alone, without any repainting.
  const LONG_PTR style = GetWindowLongPtr(window, GWL_STYLE);
  // Desktop::Shown tests this bit, so while it is cleared the window and its descendants have an
  // empty visible area. Setting it again paints nothing: whoever turned redrawing off must
  // invalidate the window afterwards.
  SetWindowLongPtr(window, GWL_STYLE,
                   wParam ? (style | WS_VISIBLE) : (style & ~static_cast<LONG_PTR>(WS_VISIBLE)));
  return 0;
}

// The click arrives in client coordinates, while WM_CONTEXTMENU carries screen coordinates. Each
// is packed into 16 bits and read back signed: -5 travels as 0xFFFB and is -5 again with
// GET_X_LPARAM.
LRESULT OnRButtonUp(HWND window, WPARAM, LPARAM lParam) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(window, &p);
  SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
              MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  return 0;
}

LRESULT OnContextMenu(HWND window, WPARAM wParam, LPARAM lParam) {
  const Snapshot s = Read(window);
  // wParam is passed on unchanged, so an ancestor that handles the message still learns which
  // window was clicked.
  if (s.child && s.parent != nullptr) SendMessage(s.parent, WM_CONTEXTMENU, wParam, lParam);
  return 0;
}

// Bit 30 of lParam is set when the key was already down. Auto-repeat therefore does not arm the
// key again: Alt, then another key, then a repeated Alt leaves the menu unselected on release.
LRESULT OnSysKeyDown(HWND window, WPARAM wParam, LPARAM lParam) {
  // Alt or F10 pressed and released alone selects the menu bar; any other key cancels that.
  if (wParam != VK_MENU && wParam != VK_F10)
    t_menuKeyAlone = 0;
  else if (!(lParam & (1 << 30)))
    t_menuKeyAlone = static_cast<UINT>(wParam);
  // Bit 29 says that Alt is held. The command goes to the top-level window, as the focus may be on
  // a child, and is posted so that closing starts only after this key message has been dealt with.
  if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessage(Root(window), WM_SYSCOMMAND, SC_CLOSE, 0);
  return 0;
}

LRESULT OnSysKeyUp(HWND window, WPARAM wParam, LPARAM) {
  // 0 stands for no armed key, so a wParam of 0 must not match it. The key is disarmed before the
  // send, because tracking the menu may handle many more messages before SendMessage returns.
  if (wParam != 0 && wParam == t_menuKeyAlone) {
    t_menuKeyAlone = 0;
    SendMessage(Root(window), WM_SYSCOMMAND, SC_KEYMENU, 0);
  }
  return 0;
}

LRESULT OnSysChar(HWND window, WPARAM wParam, LPARAM lParam) {
  t_menuKeyAlone = 0;
  // The character becomes the mnemonic: Alt+F reaches TrackMenuWithKeyboard as 'f', whereas
  // OnSysKeyUp sends 0 for no character.
  if (lParam & (1 << 29)) SendMessage(Root(window), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
  return 0;
}

// The second press of a quick pair arrives as a double click in place of a button-down message. On
// a scroll bar it is handled as another press, so that fast clicking scrolls every time.
LRESULT OnNcLButtonDoubleClick(HWND window, WPARAM wParam, LPARAM lParam) {
  if (wParam == HTSYSMENU)
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, lParam);
  else if (wParam == HTVSCROLL || wParam == HTHSCROLL)
    PressFrame(window, static_cast<LRESULT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  return 0;
}

LRESULT OnMouseWheel(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const Snapshot s = Read(window);
  // Climbs from parent to parent until a procedure handles the wheel. The position in lParam is in
  // screen coordinates, so it needs no conversion on the way.
  return s.child && s.parent != nullptr ? SendMessage(s.parent, message, wParam, lParam) : 0;
}

LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  // A position only for the commands that come from the mouse; SC_KEYMENU carries its character in
  // the same lParam.
  const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The low four bits are not part of the command: a press on the caption arrives as SC_MOVE +
  // HTCAPTION, 0xF010 + 2 = 0xF012, and the SC_MOVE case tests the 2.
  switch (wParam & SC_COMMANDMASK) {
    case SC_CLOSE: SendMessage(window, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
    case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
    case SC_MOVE:
      // Only a press on the caption moves the window: there is no keyboard move.
      if ((wParam & 0xF) == static_cast<WPARAM>(HTCAPTION)) MoveWithMouse(window, at);
      break;
    case SC_MOUSEMENU: TrackMenuBarWithMouse(window, at); break;
    case SC_KEYMENU: TrackMenuWithKeyboard(window, static_cast<char32_t>(lParam)); break;
    default: break;
  }
  return 0;
}

// Must be called without the desktop lock: the handlers take it themselves, and many of them send
// messages that run other window procedures. A message not listed answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return OnNcCreate(window, wParam, lParam);
    case WM_NCHITTEST: return NonClientHitTest(window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT: PaintNonClient(window); return 0;
    case WM_NCACTIVATE: return OnNcActivate(window, wParam, lParam);
    case WM_SETTEXT: SetText(window, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
    case WM_GETTEXT: return OnGetText(window, wParam, lParam);
    // Counts bytes of UTF-8 without the terminating null, so a buffer for WM_GETTEXT needs one
    // more.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(Text(window).size());
    case WM_PAINT: return OnPaint(window, wParam, lParam);
    case WM_ERASEBKGND: return OnEraseBackground(window, wParam, lParam);
    // A procedure that wants to keep its window open must not pass WM_CLOSE on to here.
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SETCURSOR: return OnSetCursor(window, wParam, lParam);
    case WM_MOUSEACTIVATE: return OnMouseActivate(window, wParam, lParam);
    case WM_ACTIVATE:
      // A minimised window is activated without taking the focus.
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(window)) SetFocus(window);
      return 0;
    case WM_SETREDRAW: return OnSetRedraw(window, wParam, lParam);
    case WM_RBUTTONUP: return OnRButtonUp(window, wParam, lParam);
    case WM_CONTEXTMENU: return OnContextMenu(window, wParam, lParam);
    case WM_SYSKEYDOWN: return OnSysKeyDown(window, wParam, lParam);
    case WM_SYSKEYUP: return OnSysKeyUp(window, wParam, lParam);
    case WM_SYSCHAR: return OnSysChar(window, wParam, lParam);
    case WM_NCLBUTTONDOWN:
      PressFrame(window, static_cast<LRESULT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_NCLBUTTONDBLCLK: return OnNcLButtonDoubleClick(window, wParam, lParam);
    case WM_MOUSEWHEEL: return OnMouseWheel(window, message, wParam, lParam);
    case WM_SYSCOMMAND: return OnSysCommand(window, wParam, lParam);
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(Read(window).icon);
    case WM_SETICON:
      // The answer is the icon that was set before; it is not destroyed here.
      return reinterpret_cast<LRESULT>(Icon(window, wParam, true, reinterpret_cast<HICON>(lParam)));
    case WM_GETICON: return reinterpret_cast<LRESULT>(Icon(window, wParam, false, nullptr));
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: return ControlColor(message, reinterpret_cast<HDC>(wParam));
    default: return 0;
  }
}

}  // namespace platform
