/*
 * Frames a small screen with a title strip on top and a soft-key bar at the bottom, both topmost
 * tool windows that refuse activation. A timer on the strip polls which window is on show,
 * repaints when its title or done button has changed and raises the bar that belongs to it.
 * Pressing the strip's button posts IDOK to that window; whether there is a button is a property
 * on the window, set through SHInitDialog or SHDoneButton. UseHandheldScreen has to succeed first
 * for WorkArea to leave out the strip and the bar.
 */
#include "platform/ce/HandheldScreen.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/InputPanel.h"
#include "platform/ce/SoftKeyBar.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Desktop.h"

namespace platform::ce {
namespace {

// The presence of this property is the flag. Its value 1 only has to be non-null, because
// HasDoneButton tests for null.
constexpr const char* kDoneProperty = "ce.done";
constexpr UINT_PTR kStripTimer = 1;
constexpr UINT kStripTimerMs = 250;
constexpr int kDoneButtonWidth = 32;

std::atomic<HWND> g_strip{nullptr};

// Makes room for the terminating zero, then cuts the string to the count really copied, so no zero
// stays in it and a title that shrank between the two calls does no harm.
std::string TitleOf(HWND window) {
  std::string text(static_cast<size_t>(GetWindowTextLength(window)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(window, text.data(), static_cast<int>(text.size()))));
  return text;
}
std::atomic<HWND> g_bar{nullptr};

// The window whose title the strip shows: the active window unless it is one of the screen's
// own, else the topmost shown window that is not.
HWND ShownOwner() {
  HWND active = GetActiveWindow();
  // Null counts as one of the screen's own, so having no active window leads to the search below.
  const auto own = [](HWND w) {
    return w == g_strip.load() || w == g_bar.load() || w == InputPanelWindow() || w == nullptr;
  };
  if (!own(active) && IsWindowVisible(active)) return active;
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  for (HWND top : d.topLevels) {
    const WindowState* w = d.Find(top);
    // Tool windows are passed over only in this search; one that is active has already been
    // returned above.
    if (w == nullptr || own(top) || !d.Shown(*w) || (w->exStyle & WS_EX_TOOLWINDOW)) continue;
    return top;
  }
  return nullptr;
}

// Puts the bar of the window the strip shows in front of the other bars: the bar made for it, or
// the screen's empty bar when it made none (a dialog over a window with a bar), so that the keys
// shown and pressed are the shown window's. Nothing moves while that bar is in front already.
void BringShownBarToFront(HWND shown) {
  std::vector<HWND> tops;
  {
    // The list is copied under the lock, so the window calls below run without holding it.
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    tops = d.topLevels;
  }
  HWND front = nullptr;  // the bar in front now
  HWND wanted = g_bar.load();
  for (HWND top : tops) {
    char name[64] = "";
    // The copied list may name a window destroyed since; GetClassName then gives 0 and the entry
    // is skipped.
    if (GetClassName(top, name, sizeof name) == 0 || std::strcmp(name, kSoftKeyBarClass) != 0 ||
        !IsWindowVisible(top))
      continue;
    if (front == nullptr) front = top;
    // Replaces the empty bar chosen as the default. For a dialog that made no bar nothing matches,
    // and wanted stays g_bar.
    if (shown != nullptr && MenuBarOwner(top) == shown) wanted = top;
  }
  // SWP_NOACTIVATE matters: ShownOwner goes by the active window, so raising a bar must not change
  // which one that is.
  if (wanted != nullptr && front != nullptr && wanted != front)
    SetWindowPos(wanted, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Computed from the client area on each call, so painting and hit testing agree. With a client
// width of 240 the button spans x 206 to 238.
RECT DoneRect(HWND strip) {
  RECT r;
  GetClientRect(strip, &r);
  return RECT{r.right - kDoneButtonWidth - 2, 3, r.right - 2, r.bottom - 3};
}

// What the last paint drew, kept so that the timer can tell whether a repaint is needed.
struct StripState {
  std::string shownTitle;
  bool shownDone = false;
};

LRESULT StripProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  static StripState state;
  switch (message) {
    case WM_TIMER: {
      HWND owner = ShownOwner();
      BringShownBarToFront(owner);
      std::string title = owner != nullptr ? TitleOf(owner) : std::string();
      const bool done = owner != nullptr && HasDoneButton(owner);
      // The state is left alone here and updated by WM_PAINT, so a change keeps asking for a
      // repaint on each tick until it has been drawn.
      if (title != state.shownTitle || done != state.shownDone) InvalidateRect(w, nullptr, TRUE);
      return 0;
    }
    // Claims the background as erased, since WM_PAINT fills the whole client area itself; erasing
    // first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      HBRUSH back = CreateSolidBrush(RGB(0, 32, 128));
      FillRect(dc, &r, back);
      DeleteObject(back);
      // Looked up afresh, because the shown window may have changed since the tick that asked for
      // this paint.
      HWND owner = ShownOwner();
      state.shownTitle = owner != nullptr ? TitleOf(owner) : std::string();
      state.shownDone = owner != nullptr && HasDoneButton(owner);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      // The title ends 4 pixels left of the button, or of the strip's edge without one;
      // DT_NOPREFIX below keeps an ampersand in it as it is.
      RECT text{6, 0, state.shownDone ? DoneRect(w).left - 4 : r.right - 4, r.bottom};
      DrawText(dc, state.shownTitle.c_str(), static_cast<int>(state.shownTitle.size()), &text,
               DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      if (state.shownDone) {
        RECT done = DoneRect(w);
        HBRUSH face = CreateSolidBrush(RGB(255, 255, 255));
        FrameRect(dc, &done, face);
        DeleteObject(face);
        DrawText(dc, "ok", 2, &done, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      }
      // The old font goes back into the device context before EndPaint releases it.
      SelectObject(dc, old);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const RECT done = DoneRect(w);
      // The owner is determined at the press, so the command goes to the window on show now, even
      // if the strip has not yet been redrawn for it. It is posted, so the strip does not wait for
      // the window to handle it.
      HWND owner = ShownOwner();
      if (owner != nullptr && HasDoneButton(owner) && PtInRect(&done, p))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    // The press still arrives as WM_LBUTTONDOWN, but the window being worked in stays active and
    // so remains the strip's owner.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

// Adds only the refusal of activation, so that pressing a soft key leaves the active window as it
// is; everything else is SoftKeyBarProc's work.
LRESULT BarProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return SoftKeyBarProc(w, message, wParam, lParam);
}

bool RegisterClasses() {
  // The static's initializer runs once per process, so repeated calls do not register the classes
  // again.
  static const bool done = [] {
    WNDCLASSEX wc;
    wc.lpfnWndProc = StripProc;
    wc.lpszClassName = kTitleStripClass;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassEx(&wc);
    WNDCLASSEX bar;
    bar.lpfnWndProc = BarProc;
    bar.lpszClassName = kSoftKeyBarClass;
    bar.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassEx(&bar);
    return true;
  }();
  return done;
}

}  // namespace

bool UseHandheldScreen() {
  if (g_strip.load() != nullptr) return true;
  RegisterClasses();
  SetScreenSize(kHandheldScreenWidth, kHandheldScreenHeight);
  HWND strip =
      CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kTitleStripClass, "", WS_POPUP | WS_VISIBLE, 0, 0,
                     kHandheldScreenWidth, kTitleStripHeight, nullptr, nullptr, nullptr, nullptr);
  HWND bar = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kSoftKeyBarClass, "", WS_POPUP | WS_VISIBLE, 0,
                            kHandheldScreenHeight - kSoftKeyBarHeight, kHandheldScreenWidth,
                            kSoftKeyBarHeight, nullptr, nullptr, nullptr, nullptr);
  // Both windows or neither: a half-made screen is taken down and g_strip stays null, so a later
  // call tries again.
  if (strip == nullptr || bar == nullptr) {
    if (strip != nullptr) DestroyWindow(strip);
    if (bar != nullptr) DestroyWindow(bar);
    return false;
  }
  // Both handles are stored before the timer starts, so the first tick already knows the strip and
  // the bar as the screen's own.
  g_strip = strip;
  g_bar = bar;
  SetTimer(strip, kStripTimer, kStripTimerMs, nullptr);
  return true;
}

bool HandheldScreenInUse() { return g_strip.load() != nullptr; }

// Without the handheld screen this is the whole screen; with it, the rows between strip and bar.
RECT WorkArea() {
  const SIZE screen = GetScreenSize();
  if (!HandheldScreenInUse()) return RECT{0, 0, screen.cx, screen.cy};
  return RECT{0, kTitleStripHeight, screen.cx, screen.cy - kSoftKeyBarHeight};
}

HWND TitleStripWindow() { return g_strip.load(); }
HWND SoftKeyBarWindow() { return g_bar.load(); }

void RefreshTitleStrip() {
  if (HWND strip = g_strip.load()) InvalidateRect(strip, nullptr, TRUE);
}

BOOL SHInitDialog(const SHINITDLGINFO* info) {
  if (info == nullptr || !IsWindow(info->hDlg)) return FALSE;
  HWND dialog = info->hDlg;
  // SHInitDialog sets this property but does not remove it when the flag is absent; SHDoneButton
  // with SHDB_HIDE does that.
  if (info->dwFlags & SHIDIF_DONEBUTTON) SetProp(dialog, kDoneProperty, reinterpret_cast<HANDLE>(1));
  // Asking for a done button alone also makes the dialog fill the work area, without caption or
  // borders, as the strip shows its title.
  if (info->dwFlags &
      (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_DONEBUTTON)) {
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(dialog, GWL_STYLE));
    SetWindowLongPtr(dialog, GWL_STYLE,
                     static_cast<LONG_PTR>(
                         (style & ~(WS_CAPTION | WS_THICKFRAME | WS_BORDER | DS_MODALFRAME)) | WS_POPUP));
    const DWORD ex = static_cast<DWORD>(GetWindowLongPtr(dialog, GWL_EXSTYLE));
    SetWindowLongPtr(
        dialog, GWL_EXSTYLE,
        static_cast<LONG_PTR>(ex & ~(WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE)));
    // The soft-key bar stays below the dialog: it carries the input panel's key.
    const RECT work = WorkArea();
    // SWP_FRAMECHANGED makes the styles changed above take effect on the frame, and SWP_NOZORDER
    // keeps the dialog's place in the stack.
    SetWindowPos(dialog, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  if (info->dwFlags & SHIDIF_SIPDOWN) SipShowIM(SIPF_OFF);
  RefreshTitleStrip();
  return TRUE;
}

BOOL SHDoneButton(HWND window, DWORD state) {
  if (!IsWindow(window)) return FALSE;
  // Any other state changes no property, yet the strip is refreshed and TRUE returned.
  if (state == SHDB_SHOW)
    SetProp(window, kDoneProperty, reinterpret_cast<HANDLE>(1));
  else if (state == SHDB_HIDE)
    RemoveProp(window, kDoneProperty);
  RefreshTitleStrip();
  return TRUE;
}

bool HasDoneButton(HWND window) { return GetProp(window, kDoneProperty) != nullptr; }

}  // namespace platform::ce
