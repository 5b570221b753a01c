/*
 * Turns calls that name a window, point, key or menu item into input events, queues them, and
 * handles the calling thread's messages so that the effects are in place on return. Single events
 * go through Inject and presses that belong together through a batch; both end in Pump unless an
 * idle step is running. The constructor hooks the message box, file dialog and idle callbacks, and
 * the clock when asked, all pointing back at this object until the destructor unhooks them. When a
 * dispatched message starts a modal loop, OnIdle feeds that loop the steps left by WhenIdle.
 */
#include "platform/ui/scripted/ScriptedUser.h"

#include <chrono>

#include "platform/core/Clock.h"
#include "platform/core/Utf8.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/KeyboardLayout.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/WindowCalls.h"
#include "platform/ui/framework/Wnd.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// Real time, read apart from the clock the user owns: the stall limit must run on while that clock
// stands still.
uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

POINT ClientCentre(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  POINT p{r.right / 2, r.bottom / 2};
  ClientToScreen(window, &p);
  return p;
}

struct FindById {
  int id;
  HWND found = nullptr;
};

BOOL MatchId(HWND window, LPARAM param) {
  auto* f = reinterpret_cast<FindById*>(param);
  // Returning FALSE ends the enumeration, so the first match is kept and a later window with the
  // same id cannot replace it.
  if (GetDlgCtrlID(window) != f->id) return TRUE;
  f->found = window;
  return FALSE;
}

// The positions that lead from menu to the item with id (the item's own last); false when the
// menu does not hold it.
bool MenuPath(HMENU menu, UINT id, std::vector<int>* path) {
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    if (HMENU popup = GetSubMenu(menu, i)) {
      // Pushed before the search goes down and taken back when it fails, so a failed search leaves
      // path as it was. The second item of the bar's third popup gives {2, 1}.
      path->push_back(i);
      if (MenuPath(popup, id, path)) return true;
      path->pop_back();
    } else if (GetMenuItemID(menu, i) == id) {
      path->push_back(i);
      return true;
    }
  }
  return false;
}

// The screen rectangle of a window's system-menu button (or caption, when it shows no icon).
bool SystemMenuButton(HWND window, RECT* r) {
  Desktop& d = TheDesktop();
  // Held until the return, because w points into the desktop's own state.
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return false;
  const FrameLayout l = LayoutFrame(*w);
  *r = !IsRectEmpty(&l.systemMenuButton) ? l.systemMenuButton : l.caption;
  const POINT o = d.OriginOnScreen(*w);
  OffsetRect(r, o.x, o.y);
  return !IsRectEmpty(r);
}

}  // namespace

ScriptedUser::ScriptedUser(Options options) : options_(options) {
  if (options_.ownClock) {
    // Read before ClockNow is installed, so that time goes on from the present reading and not
    // from the 0 that now_ starts with.
    now_ = NowMs();
    SetClockForTesting([this] { return ClockNow(); });
  }
  previousResponder_ = SetMessageBoxResponder([this](const MessageBoxRequest& request) {
    std::lock_guard<std::mutex> lock(boxLock_);
    // Recorded before an answer is looked for, so a box that gets its default button is listed
    // too.
    boxes_.push_back(request);
    if (answers_.empty()) return MessageBoxDefaultButton(request.flags);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  previousFileResponder_ = SetFileDialogResponder([this](const FileDialogRequest& request) {
    std::lock_guard<std::mutex> lock(boxLock_);
    fileDialogs_.push_back(request);
    if (fileAnswers_.empty()) return std::optional<std::string>();
    std::optional<std::string> answer = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return answer;
  });
  SetThreadIdleHandler([this] { return OnIdle(); });
}

ScriptedUser::~ScriptedUser() {
  // The callbacks capture this and must not outlive it. The two responders go back to the earlier
  // ones; the idle handler and the clock are simply cleared.
  SetThreadIdleHandler(nullptr);
  SetMessageBoxResponder(std::move(previousResponder_));
  SetFileDialogResponder(std::move(previousFileResponder_));
  if (options_.ownClock) SetClockForTesting(nullptr);
}

void ScriptedUser::Inject(InputEvent event) {
  InjectInput(event);
  if (!inStep_ && !batching_) Pump();
}

void ScriptedUser::InjectTogether(std::initializer_list<InputEvent> events) {
  // Queued together before any is handled, as a person's quick press and release are: a window
  // that runs a loop of its own on the press (a menu, a moving window) finds the rest waiting.
  batching_ = true;
  for (const InputEvent& e : events) InjectInput(e);
  batching_ = false;
  if (!inStep_) Pump();
}

void ScriptedUser::Click(HWND window, int button) { ClickScreen(ClientCentre(window), button); }

void ScriptedUser::ClickAt(HWND window, POINT client, int button) {
  ClientToScreen(window, &client);
  ClickScreen(client, button);
}

void ScriptedUser::ClickScreen(POINT screen, int button) {
  // Pumped on its own, so the window has seen the pointer arrive before the press is queued.
  MoveMouse(screen);
  InjectTogether({InputEvent{.kind = InputEvent::Kind::ButtonDown, .screen = screen, .button = button},
                  InputEvent{.kind = InputEvent::Kind::ButtonUp, .screen = screen, .button = button}});
}

bool ScriptedUser::ClickControl(HWND parent, int id) {
  FindById find{id};
  EnumChildWindows(parent, MatchId, reinterpret_cast<LPARAM>(&find));
  if (find.found == nullptr) return false;
  Click(find.found);
  return true;
}

void ScriptedUser::DoubleClick(HWND window) { DoubleClickScreen(ClientCentre(window)); }

void ScriptedUser::DoubleClickScreen(POINT screen) {
  // While the owned clock stands still, both clicks fall at the same time and place, so they count
  // as a double click.
  ClickScreen(screen);
  ClickScreen(screen);
}

void ScriptedUser::Drag(POINT from, POINT to, int steps) {
  MoveMouse(from);
  if (steps < 1) steps = 1;
  batching_ = true;
  InjectInput(InputEvent{.kind = InputEvent::Kind::ButtonDown, .screen = from, .button = kLeftButton});
  // Multiplying before dividing makes the last move land exactly on to: from x 10 to 50 in 4 steps
  // gives 20, 30, 40, 50.
  for (int i = 1; i <= steps; ++i)
    InjectInput(InputEvent{
        .kind = InputEvent::Kind::MouseMove,
        .screen = POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}});
  InjectInput(InputEvent{.kind = InputEvent::Kind::ButtonUp, .screen = to, .button = kLeftButton});
  batching_ = false;
  if (!inStep_) Pump();
}

void ScriptedUser::MoveMouse(POINT screen) {
  Inject(InputEvent{.kind = InputEvent::Kind::MouseMove, .screen = screen});
}

void ScriptedUser::Wheel(int notches) {
  InputEvent e;
  e.kind = InputEvent::Kind::Wheel;
  GetCursorPos(&e.screen);
  e.wheelDelta = notches * WHEEL_DELTA;
  Inject(e);
}

void ScriptedUser::KeyDown(UINT vk) {
  InputEvent e;
  e.kind = InputEvent::Kind::KeyDown;
  e.vk = vk;
  // The modifiers come from the key state, so Shift or Control must have gone down through an
  // earlier event to change the character.
  e.character = CharacterForKey(vk, AsyncKeyDown(VK_SHIFT), AsyncKeyDown(VK_CONTROL), false);
  // Alt without Control drops control characters, such as Escape's 27, but keeps printable ones,
  // so Alt+F still carries its letter for menus.
  if (AsyncKeyDown(VK_MENU) && !AsyncKeyDown(VK_CONTROL) && e.character < 0x20) e.character = 0;
  Inject(e);
}

void ScriptedUser::KeyUp(UINT vk) {
  InputEvent e;
  e.kind = InputEvent::Kind::KeyUp;
  e.vk = vk;
  Inject(e);
}

void ScriptedUser::Press(UINT vk) {
  KeyDown(vk);
  KeyUp(vk);
}

void ScriptedUser::Type(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    UINT vk;
    bool shift;
    if (!KeyForCharacter(c, &vk, &shift)) {
      InputEvent e;
      e.kind = InputEvent::Kind::Text;
      e.character = c;
      Inject(e);
      continue;
    }
    // A Shift that is already down, by a HeldKey for instance, is left alone: releasing it here
    // would end the caller's hold early.
    const bool pressShift = shift && !AsyncKeyDown(VK_SHIFT);
    if (pressShift) KeyDown(VK_SHIFT);
    Press(vk);
    if (pressShift) KeyUp(VK_SHIFT);
  }
}

void ScriptedUser::ChooseMenuItem(HWND window, UINT id) {
  window = GetAncestor(window, GA_ROOT);
  std::vector<int> path;
  HMENU bar = GetMenu(window);
  bool system = false;
  if (!MenuPath(bar, id, &path)) {
    bar = GetSystemMenu(window, FALSE);
    system = MenuPath(bar, id, &path);
    if (!system) {
      // Not in the window's menus (a context menu that is not open): the command arrives as a
      // chosen item's would.
      PostMessage(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
      Pump();
      return;
    }
  }
  // Each open popup is clicked by a step once the menu loop waits for the next input; a last
  // step closes the menus when the click chose nothing (a grayed item). Steps the menu loop did
  // not need are dropped afterwards.
  const size_t stepsBefore = steps_.size();
  HMENU menu = bar;
  // A click on the bar opens the first popup, so its steps start at level 1: path {2, 1} needs one
  // step, at position 1 of the bar's popup 2. The system menu's button opens the menu itself, so
  // level 0 needs a step as well.
  for (size_t level = system ? 0 : 1; level < path.size(); ++level) {
    if (level > 0) menu = GetSubMenu(menu, path[level - 1]);
    const HMENU shown = menu;
    const UINT position = static_cast<UINT>(path[level]);
    // The rectangle is looked up when the step runs, since a popup has no place on the screen
    // until it is open.
    WhenIdle([this, window, shown, position] {
      RECT r;
      if (GetMenuItemRect(window, shown, position, &r))
        ClickScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    });
  }
  WhenIdle([] { EndMenu(); });
  RECT r;
  const bool found =
      system ? SystemMenuButton(window, &r) : GetMenuItemRect(window, bar, static_cast<UINT>(path[0]), &r);
  if (found) ClickScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  while (steps_.size() > stepsBefore) steps_.pop_back();
}

uint64_t ScriptedUser::ClockNow() {
  if (clockRuns_.load()) {
    const uint64_t moved = runFromNow_ + (SteadyMs() - runFromReal_);
    // now_ is only ever raised here. With runFromNow_ 1000 and 250 ms gone it becomes 1250, but a
    // value of 1300 set meanwhile by AdvanceClock stays. A failed exchange reloads current and the
    // test is made again.
    uint64_t current = now_.load();
    while (current < moved && !now_.compare_exchange_weak(current, moved)) {
    }
  }
  return now_.load();
}

ScriptedUser::MachineTimeScope::MachineTimeScope(ScriptedUser& user) : user_(user) {
  user_.runFromNow_ = user_.now_.load();
  user_.runFromReal_ = SteadyMs();
  // Set last, so that a thread that sees the flag finds both starting values in place.
  user_.clockRuns_ = true;
}

ScriptedUser::MachineTimeScope::~MachineTimeScope() {
  // Called for its effect: it stores the time gone since the last reading in now_ while the flag
  // is still set; afterwards that time would be lost.
  user_.ClockNow();
  user_.clockRuns_ = false;
}

void ScriptedUser::AdvanceClock(uint32_t ms) {
  now_ += ms;
  // Pump serves this thread only; loops waiting on other threads must wake to read the new time.
  WakeAllMessageLoops();
  Pump();
}

void ScriptedUser::Pump() {
  if (inStep_) return;  // the loop that ran the step takes the messages itself
  MSG msg;
  for (int n = 0; n < kPumpLimit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (msg.message == WM_QUIT) {
      // Taken off the queue by PeekMessage, the quit has to be posted again, or an outer loop
      // would never end.
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
      return;
    }
    // Framework windows pre-translate, and dialogs' keys go through the dialog manager, as a
    // program's loop sends them.
    if (WalkPreTranslateTree(nullptr, &msg)) continue;
    HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // A message the dialog manager took is finished; dispatching it too would handle it twice.
    // Messages without a window skip this route.
    if (root != nullptr && FindDialogState(root) != nullptr && IsDialogMessage(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void ScriptedUser::WhenIdle(std::function<void()> step) { steps_.push_back(std::move(step)); }

bool ScriptedUser::OnIdle() {
  const uint64_t now = SteadyMs();
  if (!steps_.empty()) {
    std::function<void()> step = std::move(steps_.front());
    // Taken out before it runs, because the step may itself queue more steps.
    steps_.pop_front();
    inStep_ = true;
    step();
    inStep_ = false;
    // Zero makes the next idle call start a new stretch of waiting, so time before or during a
    // step does not count towards the stall limit.
    lastIdleCall_ = 0;
    return true;
  }
  // Calls a few poll periods apart belong to one stretch of waiting.
  if (lastIdleCall_ == 0 || now - lastIdleCall_ > 5 * kIdlePollMs) idleSince_ = now;
  lastIdleCall_ = now;
  // Posts the quit once in the user's life, as stalled_ is not reset. With the default limit, a
  // stretch that began at 10000 ends at the first idle call from 15000 on.
  if (!stalled_ && now - idleSince_ >= options_.stallLimitMs) {
    stalled_ = true;
    PostQuitMessage(0);
    return true;
  }
  return false;
}

void ScriptedUser::AnswerMessageBoxes(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(boxLock_);
  // Replaces the answers still unused; it does not add to them.
  answers_.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxRequest> ScriptedUser::MessageBoxes() const {
  std::lock_guard<std::mutex> lock(boxLock_);
  // A copy made under the lock, so the caller can read it while further boxes are recorded.
  return boxes_;
}

void ScriptedUser::AnswerFileDialogs(std::vector<std::optional<std::string>> answers) {
  std::lock_guard<std::mutex> lock(boxLock_);
  fileAnswers_.assign(answers.begin(), answers.end());
}

std::vector<FileDialogRequest> ScriptedUser::FileDialogs() const {
  std::lock_guard<std::mutex> lock(boxLock_);
  return fileDialogs_;
}

}  // namespace platform
