#include "platform/ui/sdl/SdlBackend.h"

#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/core/Utf8.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Screen.h"
#include "platform/sync/Worker.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/DisplayChanges.h"
#include "platform/ui/Input.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/KeyboardLayout.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/sdl/DisplayEchoes.h"
#include "platform/ui/sdl/DisplaySockets.h"
#include "platform/ui/sdl/SdlSelections.h"
#include "platform/ui/sdl/XErrors.h"
#include "platform/ui/sdl/XPointer.h"
#include "platform/ui/sdl/XWindows.h"
#include "platform/win32/Keys.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// How long the SDL thread waits for an event before it looks at the windows again.
constexpr int kSyncPeriodMs = 100;

// How long none of the windows may hold the display's keyboard, after one held it, before the
// backend takes it that the display gave it to another program. The display moves the focus in
// steps (out of one window, then into the next) and SDL reports each a little later; a window
// the backend hides or destroys loses it for a moment too, until the active one is given it.
constexpr Uint64 kKeyboardGoneMs = 400;
// How long the display's keyboard stays on one window before the windows follow it there.
constexpr Uint64 kFocusSettleMs = 250;

// A busy display server may refuse a first connection and take the next one a moment later, so
// the display is tried a few times, a short pause apart, before the program is told it has none.
constexpr int kDisplayStartTries = 3;
constexpr Uint32 kDisplayStartPauseMs = 200;

// What a signal asked the backend to write: kDumpTree alone, or with kDumpPictures too.
constexpr int kDumpTree = 1;
constexpr int kDumpPictures = 2;
std::atomic<int> g_dumpRequested{0};

void OnDumpSignal(int signal) {
  g_dumpRequested |= signal == SIGUSR2 ? kDumpTree | kDumpPictures : kDumpTree;
}

// What the SDL thread and the rest of the process share.
struct State {
  std::mutex lock;
  std::condition_variable changed;
  bool ready = false;     // SDL started (or failed to)
  bool alive = false;     // SDL runs: events may be pushed
  bool finished = false;  // the thread has ended
  Uint32 wakeEvent = 0;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> presents{0};
  SdlSelections selections;  // the display's clipboard and primary selection
  std::map<HWND, uint32_t> ids;  // the SDL window showing each window
  std::string dumpFolder;
  std::string driversAsked;  // the video drivers the user named, comma-separated; empty: none named
  std::string driversTried;  // the drivers SDL may start on: those named, else those of the display variables
  std::string startError;    // SDL's reason when its video did not start
  // For tests: the windows last stacked (front first), and those the display was asked to activate
  // or give the keyboard to, oldest first.
  std::vector<HWND> stackAsked;
  std::vector<HWND> keyboardAsked;  // the latest kKeyboardAsksKept
};

// How many of the keyboard requests State keeps for tests: a long-running program asks often.
constexpr size_t kKeyboardAsksKept = 64;

void NoteKeyboardAsked(State& s, HWND window) {
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.keyboardAsked.size() >= kKeyboardAsksKept) s.keyboardAsked.erase(s.keyboardAsked.begin());
  s.keyboardAsked.push_back(window);
}

// Pushes an SDL event when SDL runs; false otherwise.
bool Push(State& s, SDL_Event* e) {
  std::lock_guard<std::mutex> lock(s.lock);
  return s.alive && SDL_PushEvent(e) == 1;
}

void Wake(State& s) {
  SDL_Event e;
  SDL_zero(e);
  e.type = s.wakeEvent;
  Push(s, &e);
}

class SdlBackend final : public Backend {
 public:
  explicit SdlBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}
  int Wait(pollfd* fds, size_t count, int timeoutMs) override {
    for (;;) {
      const int r = ::poll(fds, count, timeoutMs);
      if (r >= 0 || errno != EINTR) return r;
    }
  }
  void WindowChanged(HWND) override { Wake(*state_); }
  bool Presents() const override { return true; }
  bool PutSelection(SelectionKind which, std::string text) override {
    return state_->selections.Put(which, std::move(text), [this] { Wake(*state_); });
  }
  bool ReadSelection(SelectionKind which, std::string* text) override {
    return state_->selections.Read(which, text, [this] { Wake(*state_); });
  }

 private:
  std::shared_ptr<State> state_;
};

// --- Keys ---

UINT KeyOf(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + static_cast<UINT>(k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + static_cast<UINT>(k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<UINT>(k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<UINT>(k - SDLK_KP_1);
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    default: return 0;
  }
}

void InjectText(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    InputEvent e;
    e.kind = InputEvent::Kind::Text;
    e.character = DecodeUtf8(text, pos);
    InjectInput(e);
  }
}

// A key going down, with the character its text input gives (when that comes next), so that the
// key-down reaches the window before its character.
void KeyDown(const SDL_KeyboardEvent& key) {
  const UINT vk = KeyOf(key.keysym.sym);
  SDL_Event next;
  std::string text;
  if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
      next.type == SDL_TEXTINPUT) {
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    text = next.text.text;
  }
  if (vk == 0) {
    InjectText(text);
    return;
  }
  InputEvent e;
  e.kind = InputEvent::Kind::KeyDown;
  e.vk = vk;
  size_t pos = 0;
  if (!text.empty()) {
    e.character = DecodeUtf8(text, pos);
  } else {
    // Keys without text input: line ends, tabs, Backspace, Escape and Control or Alt with a key.
    const char32_t c = CharacterForKey(vk, AsyncKeyDown(VK_SHIFT), AsyncKeyDown(VK_CONTROL), false);
    if (c < 0x20 || AsyncKeyDown(VK_CONTROL) || AsyncKeyDown(VK_MENU)) e.character = c;
  }
  InjectInput(e);
  InjectText(std::string_view(text).substr(pos));
}

// --- Windows ---

struct Shown {
  SDL_Window* window = nullptr;
  uint32_t id = 0;
  unsigned long xwindow = 0;  // on X; 0 elsewhere
  RECT rect{};                // where the window was last put, by the backend or by the display
  bool popup = false;
  bool tool = false;  // a tool window that is no menu or drop-down list
  bool resizable = false;
  bool disabled = false;
  bool minimized = false;  // iconified through the window manager while our window is minimised
  bool displayMinimized = false;  // the display iconified it by itself: nothing to ask of it
  unsigned long ownerXWindow = 0;  // the X window named to the window manager as its owner; 0: none
  uint64_t changes = ~uint64_t{0};
  HICON icon = nullptr;
  std::string title;
  bool visible = false;
};

// One top-level window as the desktop has it, read under its lock.
struct Snapshot {
  HWND handle = nullptr;
  RECT rect{};
  bool shown = false;
  bool minimized = false;  // visible but minimised
  bool disabled = false;
  bool resizable = false;  // has a sizing border
  std::shared_ptr<Surface> surface;
  std::string title;
  HICON icon = nullptr;
  bool owned = false;
  HWND owner = nullptr;
  bool popup = false;  // a menu or drop-down list
  bool tool = false;   // another tool window (a handheld's title strip, soft-key bar, input panel)
  bool topmost = false;
};

std::vector<Snapshot> ReadDesktop(HWND* active) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  std::vector<Snapshot> out;
  *active = d.active;
  for (HWND h : d.topLevels) {
    const WindowState& w = d.Get(h);
    Snapshot s;
    s.handle = h;
    s.rect = w.rect;
    s.shown = d.Shown(w) && w.Width() > 0 && w.Height() > 0;
    s.minimized = (w.style & WS_VISIBLE) && w.iconic && w.Width() > 0 && w.Height() > 0;
    s.disabled = (w.style & WS_DISABLED) != 0;
    s.resizable = (w.style & WS_THICKFRAME) != 0;
    s.surface = w.surface;
    s.title = w.text;
    s.icon = w.icons[ICON_BIG] != nullptr     ? w.icons[ICON_BIG]
             : w.icons[ICON_SMALL] != nullptr ? w.icons[ICON_SMALL]
                                              : w.cls->wc.hIcon;
    s.owned = w.owner != nullptr || (w.exStyle & WS_EX_TOOLWINDOW);
    s.owner = w.owner;
    s.popup = IsMenuOrDropDown(w);
    s.tool = !s.popup && (w.exStyle & WS_EX_TOOLWINDOW) != 0;
    s.topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    out.push_back(std::move(s));
  }
  return out;
}

SDL_Surface* IconSurface(HICON icon) {
  std::shared_ptr<IconObject> object = FindGdiObject<IconObject>(icon, GdiKind::Icon);
  if (!object || !object->pixels) return nullptr;
  const Surface& p = *object->pixels;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, p.Width(), p.Height(), 32, SDL_PIXELFORMAT_ARGB8888);
  if (s == nullptr) return nullptr;
  for (int y = 0; y < p.Height(); ++y) {
    const uint8_t* src = p.Row(y);
    auto* dst =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
    for (int x = 0; x < p.Width(); ++x, src += 4)
      dst[x] = (uint32_t{src[3] != 0 ? 0xFFu : 0u} << 24) | (uint32_t{src[2]} << 16) |
               (uint32_t{src[1]} << 8) | src[0];
  }
  return s;
}

class Presenter {
 public:
  explicit Presenter(State& state) : state_(state) {
    const char* driver = SDL_GetCurrentVideoDriver();
    pointerFromX_ = driver != nullptr && std::strcmp(driver, "x11") == 0;
    if (pointerFromX_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  ~Presenter() {
    for (auto& [h, w] : windows_)
      if (w.window != nullptr) SDL_DestroyWindow(w.window);
  }

  void Sync() {
    for (const uint32_t id : minimized_)
      for (const auto& [h, w] : windows_)
        if (w.id == id) DisplayMinimizedWindow(h);
    minimized_.clear();
    HWND active = nullptr;
    const std::vector<Snapshot> desktop = ReadDesktop(&active);
    std::vector<HWND> order;
    std::map<HWND, bool> seen;
    owners_.clear();
    for (const Snapshot& s : desktop) owners_[s.handle] = s.owner;
    for (const Snapshot& s : desktop) {
      seen[s.handle] = true;
      Update(s);
      if (s.shown) order.push_back(s.handle);
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (seen.count(it->first) != 0) {
        ++it;
        continue;
      }
      if (SDL_GetKeyboardFocus() == it->second.window) refocus_ = true;
      echoes_.ForgetWindow(it->second.id);
      if (keyboardAt_ == it->second.id) keyboardAt_ = 0;
      SDL_DestroyWindow(it->second.window);
      Forget(it->first);
      it = windows_.erase(it);
    }
    // After the windows went and came: an owner that went is no longer named, and one shown
    // anew (or again, after another client destroyed its X window) is named by its new window.
    for (const Snapshot& s : desktop) NameOwner(s);
    if (order != order_) {
      // The bottom first, so that the topmost ends on top. Restacking activates nothing: only the
      // active window is given the keyboard (below), never an owned window raised over it.
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        SDL_Window* window = windows_[*it].window;
        if (XRaiseWithoutActivating(window) || *it != active) continue;
        // Elsewhere a raise is also a request to activate: only the window to be active is raised.
        SDL_RaiseWindow(window);
        NoteKeyboardAsked(state_, *it);
      }
      order_ = order;
      std::lock_guard<std::mutex> lock(state_.lock);
      state_.stackAsked = order;
    }
    if ((active != active_ || refocus_) && windows_.count(active) != 0 && windows_[active].visible &&
        !windows_[active].minimized) {
      SDL_SetWindowInputFocus(windows_[active].window);
      NoteKeyboardAsked(state_, active);
      focusAskedAt_ = SDL_GetTicks64();
      // The wait for the keyboard's report starts again: the display has not yet answered.
      keyboardGoneAt_ = 0;
      refocus_ = false;
      // Where the keyboard stays once the display has had time to answer is looked at again: a
      // manager may keep it where it is (a window that opens while the user works elsewhere), and
      // then the window it stays on is the active one, as the display shows.
      keyboardSettled_ = false;
    }
    active_ = active;
  }

  // What the display did to one of the windows: the backend's own requests coming back are
  // passed over; everything else is the display's own change, which the windows follow.
  void WindowEvent(const SDL_WindowEvent& e) {
    HWND h = nullptr;
    Shown* w = nullptr;
    for (auto& [handle, shown] : windows_)
      if (shown.id == e.windowID) h = handle, w = &shown;
    if (w == nullptr) return;
    const Uint64 now = SDL_GetTicks64();
    switch (e.event) {
      case SDL_WINDOWEVENT_EXPOSED: w->changes = ~uint64_t{0}; break;
      case SDL_WINDOWEVENT_MOVED:
        // Kept as where the display shows the window: after a request's report that came late,
        // behind a move of the display's own that the window followed, the next look at the
        // windows puts the display's window back where the window is.
        OffsetRect(&w->rect, e.data1 - w->rect.left, e.data2 - w->rect.top);
        if (echoes_.IsEcho(w->id, DisplayEchoes::Kind::Position, e.data1, e.data2, now)) break;
        DisplayMovedWindow(h, POINT{e.data1, e.data2});
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Only a window with a sizing border takes the display's size, which is kept as where the
        // display shows it, as a place is: once the window has followed, nothing is asked that
        // the display would not report (a request for the size it has), whose echo would be taken
        // for its next own change. Another window keeps its own size, drawn from the top left of
        // the display's window.
        if (w->resizable) {
          w->rect.right = w->rect.left + e.data1;
          w->rect.bottom = w->rect.top + e.data2;
        }
        if (echoes_.IsEcho(w->id, DisplayEchoes::Kind::Size, e.data1, e.data2, now)) break;
        DisplayResizedWindow(h, SIZE{e.data1, e.data2});
        break;
      case SDL_WINDOWEVENT_MINIMIZED:
        // SDL reports every unmapping as minimising, a window destroyed by another client too: the
        // report waits for the rest of the events read with it, which may tell that the window
        // went (XWindowDestroyed). SDL takes the reports of its own hiding and showing itself.
        if (w->visible && !w->minimized && !echoes_.IsEcho(w->id, DisplayEchoes::Kind::Minimize, 0, 0, now)) {
          minimized_.push_back(w->id);
          w->displayMinimized = true;
        }
        break;
      case SDL_WINDOWEVENT_RESTORED: {
        // A window the display minimised by itself may have been hidden since, where no window
        // manager keeps minimised windows: the display restoring it restores it all the same.
        const bool minimizedByDisplay = w->displayMinimized;
        w->displayMinimized = false;
        if (w->visible || minimizedByDisplay) DisplayRestoredWindow(h);
        break;
      }
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        keyboardAt_ = w->id;
        keyboardSince_ = now;
        heldKeyboard_ = true;
        keyboardSettled_ = false;
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        if (keyboardAt_ == w->id) keyboardAt_ = 0, keyboardSince_ = now;
        break;
      case SDL_WINDOWEVENT_CLOSE: DisplayClosedWindow(h); break;
      default: break;
    }
  }

  // Another client destroyed the X window that showed a window: it is forgotten, and the window
  // hears it as a close from the display. A window that stays open gets a new display window.
  void XWindowDestroyed(unsigned long xwindow) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->second.xwindow != xwindow) continue;
      const HWND h = it->first;
      echoes_.ForgetWindow(it->second.id);
      if (keyboardAt_ == it->second.id) keyboardAt_ = 0;
      // SDL still lets go of what it kept for the window; its requests about the X window that is
      // gone are answered with errors that the X error filter drops.
      XPretendUnmapped(it->second.window);
      SDL_DestroyWindow(it->second.window);
      Forget(h);
      windows_.erase(it);
      order_.clear();  // the next look restacks the windows
      refocus_ = true;
      DisplayClosedWindow(h);
      return;
    }
  }

  // Where the display's keyboard is, once it has stayed there a moment (it moves in steps, and
  // the backend's own requests are reported late): on a window that is not the active one, the
  // display gave it there, and that window (or the box in front of it) is activated. Once a window
  // has held it, none holding it for kKeyboardGoneMs means that the display gave it to another
  // program: the active window stops being active. Nothing the backend did itself counts: a window
  // it hid or destroyed was holding it (refocus_), or it asked for the keyboard lately.
  void WatchKeyboard() {
    const Uint64 now = SDL_GetTicks64();
    if (keyboardAt_ != 0) {
      heldKeyboard_ = true;
      keyboardGoneAt_ = 0;
      if (keyboardSettled_ || now - keyboardSince_ < kFocusSettleMs || now - focusAskedAt_ < kFocusSettleMs) return;
      keyboardSettled_ = true;
      for (const auto& [h, w] : windows_) {
        // Menus and drop-down lists take the display's keyboard for a moment but never activation.
        if (w.id != keyboardAt_ || w.popup || h == active_) continue;
        DisplayFocusedWindow(h);
        // A window under a modal box hands the keyboard to the box, which the windows activate
        // instead (or is active already), and a tool window to the active window or the one in
        // front: the display's keyboard goes there.
        if (w.disabled || w.tool) refocus_ = true;
        // A manager raises the window it gives the keyboard to, also over the dialogs and boxes
        // it owns: the windows are stacked again as the window layer has them, owned ones in
        // front of their owners. A tool window stands in front of the others anyway.
        if (!w.tool) order_.clear();
      }
      return;
    }
    if (!heldKeyboard_ || refocus_) return;
    if (keyboardGoneAt_ == 0) keyboardGoneAt_ = now;
    if (now - keyboardGoneAt_ < kKeyboardGoneMs) return;
    heldKeyboard_ = false;
    keyboardGoneAt_ = 0;
    DisplayKeyboardLeft();
  }

  // A button pressed in one of the windows. A window manager gives the keyboard to a window
  // clicked while another program holds it; on a bare display nothing does, and the click would
  // leave the active window without it: the keyboard gone, the display's report of that would
  // make the window inactive even though the click kept it active (a click on a window under a
  // modal box activates the box, which may be active already). The active window, or the one
  // the click activates, is given the keyboard at the next look.
  void PointerPressed() {
    if (keyboardAt_ != 0) return;
    const auto found = windows_.find(active_);
    if (found == windows_.end() || found->second.window == nullptr || !found->second.visible ||
        found->second.minimized || XWindowManagerRuns(found->second.window))
      return;
    refocus_ = true;
  }

  // On X the pointer's screen points come from the X server (XPointer.h tells why).
  bool PointerFromX() const { return pointerFromX_; }

  // The screen point of a motion at x, y in the SDL window id, shown at rect.
  POINT MotionOnScreen(uint32_t id, const RECT& rect, int x, int y) const {
    int sx = 0, sy = 0;
    if (pointerFromX_ && XPointerOnScreen(SDL_GetWindowFromID(id), &sx, &sy)) return POINT{sx, sy};
    return POINT{rect.left + x, rect.top + y};
  }

  SDL_Window* WindowOf(HWND h) const {
    const auto found = windows_.find(h);
    return found != windows_.end() ? found->second.window : nullptr;
  }

  // Our window and its screen rectangle for an SDL window id.
  bool Find(uint32_t id, HWND* window, RECT* rect) const {
    for (const auto& [h, w] : windows_)
      if (w.id == id) {
        *window = h;
        *rect = w.rect;
        return true;
      }
    return false;
  }

 private:
  void Forget(HWND h) {
    std::lock_guard<std::mutex> lock(state_.lock);
    state_.ids.erase(h);
  }

  void Update(const Snapshot& s) {
    Shown& w = windows_[s.handle];
    const int width = s.rect.right - s.rect.left, height = s.rect.bottom - s.rect.top;
    if (w.window == nullptr) {
      if (!s.shown) return;
      Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
      if (s.owned) flags |= SDL_WINDOW_SKIP_TASKBAR;
      if (s.popup) flags |= SDL_WINDOW_POPUP_MENU;
      if (s.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
      if (s.resizable) flags |= SDL_WINDOW_RESIZABLE;
      w.window = SDL_CreateWindow(s.title.c_str(), s.rect.left, s.rect.top, width, height, flags);
      if (w.window == nullptr) return;
      w.id = SDL_GetWindowID(w.window);
      w.xwindow = XWindowOf(w.window);
      NoteOwnXWindow(w.xwindow);
      w.popup = s.popup;
      w.tool = s.tool;
      w.resizable = s.resizable;
      w.rect = s.rect;
      echoes_.Asked(w.id, DisplayEchoes::Kind::Position, s.rect.left, s.rect.top, SDL_GetTicks64());
      w.title = s.title;
      std::lock_guard<std::mutex> lock(state_.lock);
      state_.ids[s.handle] = w.id;
    }
    const Uint64 now = SDL_GetTicks64();
    if (s.rect.left != w.rect.left || s.rect.top != w.rect.top) {
      echoes_.Asked(w.id, DisplayEchoes::Kind::Position, s.rect.left, s.rect.top, now);
      SDL_SetWindowPosition(w.window, s.rect.left, s.rect.top);
    }
    if (width != w.rect.right - w.rect.left || height != w.rect.bottom - w.rect.top) {
      echoes_.Asked(w.id, DisplayEchoes::Kind::Size, width, height, now);
      SDL_SetWindowSize(w.window, width, height);
      w.changes = ~uint64_t{0};
    }
    w.rect = s.rect;
    w.disabled = s.disabled;
    if (s.title != w.title) {
      SDL_SetWindowTitle(w.window, s.title.c_str());
      w.title = s.title;
    }
    if (s.icon != w.icon) {
      w.icon = s.icon;
      if (SDL_Surface* icon = IconSurface(s.icon)) {
        SDL_SetWindowIcon(w.window, icon);
        SDL_FreeSurface(icon);
      }
    }
    if (w.minimized) {
      // Iconified through the window manager: restored when the window is shown again.
      if (s.shown) {
        // SDL waits for the window to be mapped again, and takes that report itself.
        SDL_RestoreWindow(w.window);
        w.changes = ~uint64_t{0};
      } else if (!s.minimized) {
        SDL_HideWindow(w.window);
        w.visible = false;
      }
      w.minimized = s.minimized && !s.shown;
    } else if (s.minimized && w.visible && XWindowManagerRuns(w.window)) {
      // A window manager keeps a minimised window where the person can restore it from; without
      // one nothing would, and the window is hidden instead (below). A window the display
      // minimised itself is not asked again: SDL would pass over the request, whose echo, never
      // reported, would be taken for the display's next minimise.
      if (!w.displayMinimized) {
        echoes_.Asked(w.id, DisplayEchoes::Kind::Minimize, 0, 0, now);
        SDL_MinimizeWindow(w.window);
      }
      w.displayMinimized = false;
      w.minimized = true;
    } else if (s.shown != w.visible) {
      if (s.shown) {
        NameOwner(s);  // before the manager first sees the window, so that it places it as owned
        SDL_ShowWindow(w.window);
      } else {
        if (SDL_GetKeyboardFocus() == w.window) refocus_ = true;
        SDL_HideWindow(w.window);
      }
      w.visible = s.shown;
      w.changes = ~uint64_t{0};
    }
    if (s.shown && s.surface && s.surface->ChangeCount() != w.changes) Present(w, *s.surface);
  }

  // Names an owned window's owner to the window manager (XSetOwnerWindow), which then keeps the
  // window in front of its owner, as our window order has it, also when the owner is clicked while
  // already active, and minimises and restores it with the owner. Menus' popups and drop-down
  // lists are no manager's (SDL makes them override-redirect); the handheld's tool windows (title
  // strip, soft-key bar, input panel) stand in front of every window by themselves and are the
  // screen's, not a window's: the input panel moves from one holder to the next. An owner that
  // is hidden (a handheld's main dialog under its settings sheet) has nothing on the display to
  // stand in front of: its own owner, the nearest one shown, is named instead.
  void NameOwner(const Snapshot& s) {
    const auto found = windows_.find(s.handle);
    if (found == windows_.end() || found->second.window == nullptr) return;
    Shown& w = found->second;
    unsigned long owner = 0;
    if (!w.popup && !w.tool) {
      HWND next = s.owner;
      // Bounded by the number of windows, should an owner chain ever loop.
      for (size_t step = 0; next != nullptr && owner == 0 && step < owners_.size(); ++step) {
        const auto o = windows_.find(next);
        if (o != windows_.end() && o->second.window != nullptr && o->second.visible && !o->second.popup)
          owner = o->second.xwindow;
        const auto up = owners_.find(next);
        next = up != owners_.end() ? up->second : nullptr;
      }
    }
    if (owner == w.ownerXWindow) return;
    XSetOwnerWindow(w.window, owner);
    w.ownerXWindow = owner;
  }

  void Present(Shown& w, const Surface& pixels) {
    SDL_Surface* target = SDL_GetWindowSurface(w.window);
    if (target == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(pixels.Lock());
      w.changes = pixels.ChangeCount();
      const int width = std::min(pixels.Width(), target->w), height = std::min(pixels.Height(), target->h);
      SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, pixels.Bits(),
                        static_cast<int>(pixels.Stride()), target->format->format, target->pixels,
                        target->pitch);
    }
    SDL_UpdateWindowSurface(w.window);
    state_.presents.fetch_add(1, std::memory_order_relaxed);
  }

  State& state_;
  std::map<HWND, Shown> windows_;
  std::map<HWND, HWND> owners_;  // each top-level window's owner, as the last look found them
  std::vector<HWND> order_;
  HWND active_ = nullptr;
  bool pointerFromX_ = false;
  // The display's keyboard focus was on a window that went away (a menu's popup, say): without a
  // window manager nothing takes it back, so the active window is given it again.
  bool refocus_ = false;
  // The window the display's keyboard is on as its reports tell (0: none of ours), since when, and
  // whether the windows have followed it there; when the backend last asked for it.
  uint32_t keyboardAt_ = 0;
  Uint64 keyboardSince_ = 0;
  bool keyboardSettled_ = true;
  Uint64 focusAskedAt_ = 0;
  // Whether a window has held the display's keyboard since it last left, and since when none has.
  bool heldKeyboard_ = false;
  Uint64 keyboardGoneAt_ = 0;
  DisplayEchoes echoes_;
  std::vector<uint32_t> minimized_;  // the windows the display minimised, since the last look
};

int ButtonOf(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_RIGHT: return kRightButton;
    case SDL_BUTTON_MIDDLE: return kMiddleButton;
    default: return kLeftButton;
  }
}

bool IsModifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI: return true;
    default: return false;
  }
}

// When one of our windows gains the display's keyboard focus (a menu's popup shown under the
// pointer, the main window given it back), SDL compares its key state with the display's and
// reports a modifier it finds out of step as pressed, and later as released, although nobody
// touched it. A window taking focus moves no keys; and an Alt press inside a keyboard menu leaves
// the menu, so that the next Escapes reached the dialog under it and the next Alt and letter went
// unanswered. A modifier going down right after the focus arrives, before any other key, is taken
// for such an echo and dropped, with its release.
class FocusKeyEchoes {
 public:
  void FocusGained(Uint32 time) {
    focusTime_ = time;
    fresh_ = true;
  }

  // True when the key event is an echo the windows must not see.
  bool Drop(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    if (key.type == SDL_KEYUP) {
      if (echoes_.erase(sym) != 0) return true;
    } else if (IsModifier(sym) && fresh_ && key.timestamp - focusTime_ <= kEchoWindowMs) {
      echoes_.insert(sym);
      return true;
    } else {
      // A real press of a key taken for an echo: its release is the person's, not the echo's.
      echoes_.erase(sym);
    }
    if (!IsModifier(sym)) fresh_ = false;
    return false;
  }

 private:
  // SDL reports the echoes as it handles the focus, within a few milliseconds.
  static constexpr Uint32 kEchoWindowMs = 20;
  Uint32 focusTime_ = 0;
  bool fresh_ = false;
  std::set<SDL_Keycode> echoes_;
};

void Handle(const SDL_Event& e, Presenter& presenter, FocusKeyEchoes& echoes) {
  HWND window;
  RECT rect;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (presenter.Find(e.motion.windowID, &window, &rect))
        InjectInput(
            InputEvent{.kind = InputEvent::Kind::MouseMove,
                       .screen = presenter.MotionOnScreen(e.motion.windowID, rect, e.motion.x, e.motion.y)});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (!presenter.PointerFromX() && presenter.Find(e.button.windowID, &window, &rect))
        InjectInput(InputEvent{
            .kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp,
            .screen = POINT{rect.left + e.button.x, rect.top + e.button.y},
            .button = ButtonOf(e.button.button)});
      break;
    case SDL_SYSWMEVENT: {
      if (const unsigned long gone = ReadXDestroyed(e.syswm.msg)) presenter.XWindowDestroyed(gone);
      // On X the buttons come from here, in place of SDL's button events that follow.
      const XButtonChange b = ReadXButtonChange(e.syswm.msg);
      if (b.kind != XButtonChange::Kind::Other && b.button >= 1 && b.button <= 3) {
        // X numbers the buttons left, middle, right; the wheel's steps come as SDL_MOUSEWHEEL.
        constexpr int kButtons[] = {kLeftButton, kMiddleButton, kRightButton};
        if (b.kind == XButtonChange::Kind::Press) presenter.PointerPressed();
        InjectInput(InputEvent{.kind = b.kind == XButtonChange::Kind::Press ? InputEvent::Kind::ButtonDown
                                                                            : InputEvent::Kind::ButtonUp,
                               .screen = POINT{b.x, b.y},
                               .button = kButtons[b.button - 1]});
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      InputEvent w;
      w.kind = InputEvent::Kind::Wheel;
      GetCursorPos(&w.screen);
      w.wheelDelta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * WHEEL_DELTA;
      InjectInput(w);
      break;
    }
    case SDL_KEYDOWN:
      if (!echoes.Drop(e.key)) KeyDown(e.key);
      break;
    case SDL_KEYUP:
      if (echoes.Drop(e.key)) break;
      if (const UINT vk = KeyOf(e.key.keysym.sym)) {
        InputEvent k;
        k.kind = InputEvent::Kind::KeyUp;
        k.vk = vk;
        InjectInput(k);
      }
      break;
    case SDL_TEXTINPUT: InjectText(e.text.text); break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) echoes.FocusGained(e.window.timestamp);
      presenter.WindowEvent(e.window);
      break;
    default: break;
  }
}

void WriteDump(const std::string& folder, bool pictures) {
  std::ofstream(folder + "/tree.txt", std::ios::trunc) << DumpWindowTree();
  int n = 0;
  std::vector<HWND> tops;
  if (pictures) {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    for (HWND h : d.topLevels)
      if (d.Shown(d.Get(h))) tops.push_back(h);
  }
  for (HWND h : tops) SaveWindowScreenshot(h, folder + "/window-" + std::to_string(n++) + ".png");
  std::ofstream(folder + "/done", std::ios::trunc) << n << "\n";
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// SDL's drivers that show nothing: SDL falls back to "offscreen" where no display answers, and
// takes "dummy" when told to. A program on either would wait for a person who cannot see it.
bool IsInvisibleDriver(std::string_view driver) { return SameName(driver, "offscreen") || SameName(driver, "dummy"); }

// Whether the comma-separated list of driver names holds `driver`.
bool Names(std::string_view list, std::string_view driver) {
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (SameName(list.substr(start, end - start), driver)) return true;
    start = end + 1;
  }
  return false;
}

// Whether SDL's video, started on `driver`, shows windows to a person: every driver does but the
// invisible ones, which count only when the user asked for them by name.
bool ShowsWindows(std::string_view driver, std::string_view driversAsked) {
  return !IsInvisibleDriver(driver) || Names(driversAsked, driver);
}

// Whether SDL's video driver copies a window's software surface to the display by itself.
bool CopiesSurfaces(std::string_view driver) { return SameName(driver, "x11") || IsInvisibleDriver(driver); }

// Starts SDL's video, trying again after a pause unless the owner has stopped waiting for it.
bool StartVideo(const State& s) {
  // Set every time, so that no earlier start's choice stays behind.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, s.driversTried.c_str(), SDL_HINT_OVERRIDE);
  for (int tried = 1;; ++tried) {
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    if (tried == kDisplayStartTries || s.stop) return false;
    SDL_Delay(kDisplayStartPauseMs);
  }
}

void Run(std::shared_ptr<State> s) {
  InstallXErrorFilter();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Windows are painted in software and copied to the display as they are. SDL would otherwise
  // load the GL drivers to carry each window's surface as a texture: memory and start-up time
  // spent for nothing, and blocks the drivers leave behind when SDL unloads them again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  bool ok = StartVideo(*s);
  std::string startError;
  if (ok) {
    const char* driver = SDL_GetCurrentVideoDriver();
    // A driver that cannot copy a surface itself (wayland) needs the texture: SDL chooses again.
    if (!CopiesSurfaces(driver != nullptr ? driver : "")) SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    if (!ShowsWindows(driver != nullptr ? driver : "", s->driversAsked)) {
      SDL_Quit();
      ok = false;
    } else {
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(0, &bounds) == 0) {
        SetScreenSize(bounds.w, bounds.h);
        SetDisplaySize(bounds.w, bounds.h);
      }
      SDL_StartTextInput();
    }
  } else {
    // SDL's reason is the program's to give, after the program's own line, not before it.
    startError = SDL_GetError();
    SDL_Quit();  // lets go of what a failed start kept, such as the driver hint
  }
  {
    std::lock_guard<std::mutex> lock(s->lock);
    s->startError = startError;
    s->ready = true;
    s->alive = ok;
    if (ok) s->wakeEvent = SDL_RegisterEvents(1);
  }
  s->changed.notify_all();
  if (ok) {
    Presenter presenter(*s);
    FocusKeyEchoes echoes;
    while (!s->stop) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, kSyncPeriodMs)) {
        Handle(e, presenter, echoes);
        while (SDL_PollEvent(&e)) Handle(e, presenter, echoes);
      }
      s->selections.Serve();
      presenter.Sync();
      presenter.WatchKeyboard();
      const int dump = g_dumpRequested.exchange(0);
      if (dump != 0 && !s->dumpFolder.empty()) WriteDump(s->dumpFolder, (dump & kDumpPictures) != 0);
    }
    std::lock_guard<std::mutex> lock(s->lock);
    s->alive = false;
  }
  s->selections.Close();
  if (ok) SDL_Quit();
  {
    std::lock_guard<std::mutex> lock(s->lock);
    s->finished = true;
  }
  s->changed.notify_all();
}

struct Running {
  std::mutex lock;
  std::shared_ptr<State> state;
  std::unique_ptr<Worker> worker;
  std::string lastStartError;  // why the last start found no display, as SDL gave it
};

Running& TheRunning() {
  static auto* running = new Running;
  return *running;
}

std::shared_ptr<State> CurrentState() {
  Running& r = TheRunning();
  std::lock_guard<std::mutex> lock(r.lock);
  return r.state;
}

}  // namespace

bool HeadlessAsked() {
  const char* choice = std::getenv("TARVO_UI_BACKEND");
  return choice != nullptr && strcasecmp(choice, "headless") == 0;
}

bool UseDisplayBackend() {
  if (HeadlessAsked()) return false;
  Running& r = TheRunning();
  std::lock_guard<std::mutex> lock(r.lock);
  if (r.state) return true;
  auto state = std::make_shared<State>();
  // Our own variable names a driver over SDL's.
  for (const char* variable : {"TARVO_UI_BACKEND", "SDL_VIDEODRIVER"}) {
    const char* drivers = std::getenv(variable);
    if (drivers != nullptr && *drivers != '\0') {
      state->driversAsked = drivers;
      break;
    }
  }
  // Unless drivers were named, SDL tries only the kinds of display the environment names: left to
  // itself it would also probe the others, whose libraries print their complaints (a wayland
  // client without XDG_RUNTIME_DIR) before the program could say that there is no display. Where
  // nothing names a display, SDL would find none but its invisible fallback: it is not started
  // at all, so a program without a display goes on at once and quietly. An empty variable names
  // nothing.
  // A named display that does not answer is not tried either (SDL would only call its driver "not
  // available"), and what was found is kept for the program's message.
  state->driversTried = state->driversAsked;
  r.lastStartError.clear();
  std::string unanswered;
  std::string tried;  // the variables of the displays SDL is started on
  if (state->driversTried.empty()) {
    for (const auto& [variable, driver] :
         {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      const std::string problem = std::strcmp(driver, "x11") == 0
                                      ? XDisplayProblem(value)
                                      : WaylandDisplayProblem(value, std::getenv("XDG_RUNTIME_DIR"));
      if (!problem.empty()) {
        unanswered += (unanswered.empty() ? "" : "; ") + std::string(variable) + "=" + value +
                      " did not answer: " + problem;
        continue;
      }
      if (!state->driversTried.empty()) state->driversTried += ',';
      state->driversTried += driver;
      tried += (tried.empty() ? "" : " and ") + std::string(variable) + "=" + value;
    }
  }
  if (state->driversTried.empty()) {
    r.lastStartError = unanswered;
    return false;
  }
  if (const char* folder = std::getenv("TARVO_UI_DUMP")) {
    state->dumpFolder = folder;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnDumpSignal;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
  }
  auto worker = std::make_unique<Worker>();
  if (!worker->Start([state](RequestQueue&) { Run(state); })) return false;
  std::unique_lock<std::mutex> wait(state->lock);
  const bool started =
      state->changed.wait_for(wait, std::chrono::milliseconds(kDisplayStartMs), [&] { return state->ready; });
  const bool ok = started && state->alive;
  wait.unlock();
  if (!ok) {
    const std::string sdl =
        !started ? "SDL did not start within " + std::to_string(kDisplayStartMs) + " ms" : state->startError;
    r.lastStartError = (tried.empty() ? "the display SDL was asked for" : tried) + " could not be opened" +
                       (sdl.empty() ? "" : " (" + sdl + ")") + (unanswered.empty() ? "" : "; " + unanswered);
    state->stop = true;
    // A thread still starting SDL ends by itself and owns its state.
    worker->Join(started ? kDisplayStopMs : 0);
    return false;
  }
  r.state = state;
  r.worker = std::move(worker);
  SetBackend(std::make_shared<SdlBackend>(state));
  return true;
}

std::string DisplayStartError() {
  Running& r = TheRunning();
  std::lock_guard<std::mutex> lock(r.lock);
  return r.lastStartError;
}

void StopDisplayBackend() {
  Running& r = TheRunning();
  std::lock_guard<std::mutex> lock(r.lock);
  if (!r.state) return;
  SetBackend(nullptr);
  r.state->stop = true;
  Wake(*r.state);
  std::unique_lock<std::mutex> wait(r.state->lock);
  const bool ended = r.state->changed.wait_for(wait, std::chrono::milliseconds(kDisplayStopMs),
                                               [&] { return r.state->finished; });
  wait.unlock();
  if (!ended || !r.worker->Join(kDisplayStopMs))
    std::fprintf(stderr, "display: the SDL thread did not end within %u ms; it is left to end by itself\n",
                 kDisplayStopMs);
  r.worker.reset();
  r.state.reset();
}

uint64_t DisplayPresentCount() {
  std::shared_ptr<State> s = CurrentState();
  return s ? s->presents.load() : 0;
}

uint32_t DisplayWindowId(HWND window) {
  std::shared_ptr<State> s = CurrentState();
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(s->lock);
  const auto found = s->ids.find(window);
  return found != s->ids.end() ? found->second : 0;
}

std::vector<HWND> DisplayStackAsked() {
  std::shared_ptr<State> s = CurrentState();
  if (!s) return {};
  std::lock_guard<std::mutex> lock(s->lock);
  return s->stackAsked;
}

std::vector<HWND> DisplayKeyboardAsked() {
  std::shared_ptr<State> s = CurrentState();
  if (!s) return {};
  std::lock_guard<std::mutex> lock(s->lock);
  return s->keyboardAsked;
}

bool PushDisplayEvent(const void* sdlEvent) {
  std::shared_ptr<State> s = CurrentState();
  if (!s || sdlEvent == nullptr) return false;
  SDL_Event e;
  std::memcpy(&e, sdlEvent, sizeof e);
  return Push(*s, &e);
}

}  // namespace platform
