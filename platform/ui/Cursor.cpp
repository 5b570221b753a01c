// The pointer's position, cursors, the wait cursor, double clicks and system metrics.
#include "platform/ui/Cursor.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ResourceCalls.h"

namespace platform {
namespace {

constexpr UINT kDefaultDoubleClickMs = 500;
constexpr int kDoubleClickArea = 4;
constexpr int kCursorSize = 32;
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr int kEdgeSize = 2;

std::atomic<UINT> g_doubleClickMs{kDefaultDoubleClickMs};
std::atomic<int> g_cursorCount{0};

// The lock guards every field. waitCount is the number of BeginWaitCursor calls not yet ended, and
// beforeWait has a meaning only while that is above zero.
struct CursorState {
  std::mutex lock;
  // Filled as ids are first asked for, so that a repeated LoadCursor answers the same handle.
  std::map<uintptr_t, HCURSOR> system;
  HCURSOR current = nullptr;
  int waitCount = 0;
  HCURSOR beforeWait = nullptr;
};

CursorState& Cursors() {
  static CursorState* state = new CursorState;
  return *state;
}

}  // namespace

BOOL SetCursorPos(int x, int y) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  d.cursor = POINT{x, y};
  return TRUE;
}

BOOL GetCursorPos(POINT* p) {
  if (p == nullptr) return FALSE;
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  *p = d.cursor;
  return TRUE;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  // Only a null instance together with a numeric id means a system cursor; everything else is
  // looked up as an image resource.
  if (instance != nullptr || !IS_INTRESOURCE(name))
    return static_cast<HCURSOR>(LoadImage(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Refused before the lookup, so that an id out of range never gets an entry in the map.
  if (id < 32512 || id > 32650) return nullptr;
  CursorState& c = Cursors();
  std::lock_guard<std::mutex> lock(c.lock);
  auto it = c.system.find(id);
  if (it != c.system.end()) return it->second;
  // The system cursors are drawn by the backend, not by us: a transparent stock icon stands for each.
  auto icon = std::make_shared<IconObject>();
  icon->pixels = Surface::Create(kCursorSize, kCursorSize, 32, true);
  icon->isIcon = false;
  icon->stock = true;
  HCURSOR cursor = static_cast<HCURSOR>(AddGdiObject(icon));
  c.system.emplace(id, cursor);
  return cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
  CursorState& c = Cursors();
  std::lock_guard<std::mutex> lock(c.lock);
  HCURSOR previous = c.current;
  c.current = cursor;
  return previous;
}

HCURSOR GetCursor() {
  CursorState& c = Cursors();
  std::lock_guard<std::mutex> lock(c.lock);
  return c.current;
}

// Answers the count after the change: a first ShowCursor(FALSE) gives -1.
int ShowCursor(BOOL show) { return show ? ++g_cursorCount : --g_cursorCount; }

void BeginWaitCursor() {
  // Loaded before the lock is taken: LoadCursor locks the same mutex, which is not recursive.
  HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  CursorState& c = Cursors();
  std::lock_guard<std::mutex> lock(c.lock);
  // Only the outermost call saves the cursor. With two nested pairs the count goes 1, 2, 1, 0, and
  // the saved cursor comes back at the last step; saving on the second call would store the wait
  // cursor itself.
  if (c.waitCount++ == 0) c.beforeWait = c.current;
  c.current = wait;
}

void EndWaitCursor() {
  CursorState& c = Cursors();
  std::lock_guard<std::mutex> lock(c.lock);
  // An end without a begin is ignored, so the count never drops below zero.
  if (c.waitCount == 0) return;
  if (--c.waitCount == 0) c.current = c.beforeWait;
}

bool WaitCursorShown() {
  CursorState& c = Cursors();
  std::lock_guard<std::mutex> lock(c.lock);
  return c.waitCount > 0;
}

UINT GetDoubleClickTime() { return g_doubleClickMs; }

BOOL SetDoubleClickTime(UINT ms) {
  // Zero restores the default of 500 ms.
  g_doubleClickMs = ms == 0 ? kDefaultDoubleClickMs : ms;
  return TRUE;
}

int GetSystemMetrics(int index) {
  const SIZE screen = GetScreenSize();
  switch (index) {
    case SM_CXSCREEN: return screen.cx;
    case SM_CYSCREEN: return screen.cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBarSize;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorderWidth;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrameWidth;
    case SM_CXICON:
    case SM_CYICON: return kIconSize;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return kCursorSize;
    case SM_CYMENU: return kMenuBarHeight;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return kDoubleClickArea;
    case SM_CXEDGE:
    case SM_CYEDGE: return kEdgeSize;
    case SM_CXSMICON:
    case SM_CYSMICON: return kSmallIconSize;
    // An index not listed above answers 0, with no error set.
    default: return 0;
  }
}

}  // namespace platform
