#pragma once
// The process's windows: the handle table, the tree of top-level windows and their children,
// each window's state, and the process-wide focus, activation, capture and cursor. One lock
// guards all of it; it is never held while a window procedure runs. The helpers below expect the
// lock to be held by their caller.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/HandleTable.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/WindowCalls.h"

namespace platform {

class ThreadQueue;

struct WindowClassEntry {
  ATOM atom = 0;
  std::string name;
  std::string menuName;
  WNDCLASSEX wc;  // lpszClassName and lpszMenuName point into the strings above
  int windows = 0;
};

// A standard scroll bar's range and position (ScrollCalls.h).
struct ScrollBarState {
  int min = 0;
  int max = 100;
  int page = 0;
  int pos = 0;
  int trackPos = 0;
  bool keepWhenFull = false;  // SIF_DISABLENOSCROLL: shown, without a thumb, when nothing scrolls
};

struct WindowState {
  HWND handle = nullptr;
  std::shared_ptr<WindowClassEntry> cls;
  std::shared_ptr<ThreadQueue> queue;  // of the thread that made the window
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  LONG_PTR id = 0;        // a child's id, or a top-level window's menu
  HWND parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // topmost first
  RECT rect;                   // in the parent's client coordinates; screen coordinates for top-level windows
  bool iconic = false;
  bool hiddenWithOwner = false;  // hidden while its owner is minimised; shown again when it is restored
  std::optional<Region> region;  // window coordinates
  Region update;                 // client coordinates
  bool erase = false;
  bool frameDirty = false;
  std::vector<std::pair<std::string, HANDLE>> props;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;
  HINSTANCE instance = nullptr;
  HICON icons[2] = {nullptr, nullptr};  // ICON_SMALL, ICON_BIG
  std::shared_ptr<Surface> surface;     // top-level windows only
  bool destroying = false;
  std::string dumpNote;       // a control's state for DumpWindowTree
  bool showsParent = false;   // a control whose last painting left its parent's background showing
  ScrollBarState scroll[2];   // SB_HORZ, SB_VERT
  LRESULT framePressed = 0;   // the caption button or scroll-bar part drawn pressed (HTNOWHERE)
  int scrollPartPressed = 0;  // which part of that scroll bar
  int menuBarHot = -1;        // the menu-bar item drawn open while its menu is tracked
  HMENU systemMenu = nullptr;

  bool TopLevel() const { return parent == nullptr; }
  int Width() const { return rect.right - rect.left; }
  int Height() const { return rect.bottom - rect.top; }
};

class Desktop {
 public:
  std::mutex lock;
  HandleTable<WindowState> table;
  std::vector<HWND> topLevels;  // topmost first
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  POINT cursor;

  WindowState* Find(HWND window) const;
  WindowState& Get(HWND window) const { return *Find(window); }
  // The window, or null with ERROR_INVALID_WINDOW_HANDLE as the calling thread's last error;
  // FindOwn also refuses another thread's window (ERROR_WINDOW_OF_OTHER_THREAD).
  WindowState* FindOrFail(HWND window) const;
  WindowState* FindOwn(HWND window) const;

  // Where the client area starts inside the window, and its size.
  RECT ClientInsets(const WindowState& w) const;
  SIZE ClientSize(const WindowState& w) const;
  // The window's top left on its top-level window's surface, and on the screen.
  POINT OriginOnSurface(const WindowState& w) const;
  POINT OriginOnScreen(const WindowState& w) const;
  POINT ClientOriginOnScreen(const WindowState& w) const;
  WindowState& TopLevelOf(const WindowState& w) const;
  // Visible with all its ancestors, and not minimised.
  bool Shown(const WindowState& w) const;
  // What the window (or only its client area) may paint, in surface coordinates.
  Region VisibleArea(const WindowState& w, bool clientOnly) const;
  // The window's pixels in surface coordinates: its rectangle cut by its region.
  Region Shape(const WindowState& w) const;

  // The sibling list the window sits in (its parent's children or the top-level list).
  std::vector<HWND>& SiblingsOf(const WindowState& w);
  // Moves the top-level windows with WS_EX_TOPMOST ahead of the others, each group keeping its
  // order: a window brought to the top of the others stays below the topmost ones.
  void KeepTopmostFirst();
  // The window and all its descendants, parents first, topmost children first.
  std::vector<HWND> Subtree(HWND window) const;
};

Desktop& TheDesktop();

// The handle of the window that stands for the screen; never one the table hands out.
inline HWND DesktopHandle() { return HandleFromValue<HWND>(0x1FFFF); }

// Whether the window was made by the calling thread (its procedure may run here).
bool OnOwnerThread(const WindowState& w);

// The class of the windows that show a tracked menu's popups.
inline constexpr const char* kMenuPopupClass = "#32768";
// A menu's popup or a combo box's drop-down list: shown only while the menu is tracked or the
// list dropped, as part of the window it opened from, never a window to activate or close.
bool IsMenuOrDropDown(const WindowState& w);

// The area a menu or box that belongs to the window is kept within: the screen, widened to take in
// the window's top-level window where the display put it beyond the screen (a handheld's 240 x 320
// screen on a larger display, whose manager moved the window off it), so that the menu or box
// opens at the window rather than back on the screen; never beyond the display (GetDisplaySize),
// where a window partly dragged off it would leave its menu unseen. The screen alone for no window.
RECT KeepWithinArea(HWND window);

// Runs use(desktop, window) under the lock and answers its result, or fallback (with
// ERROR_INVALID_WINDOW_HANDLE) when the window does not exist.
template <class R, class Use>
R WithWindow(HWND window, R fallback, Use use) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  WindowState* w = d.FindOrFail(window);
  return w != nullptr ? use(d, *w) : fallback;
}

}  // namespace platform
