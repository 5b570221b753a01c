/*
 * Drives the user interface from code: mouse and key actions become injected input events, and
 * Pump dispatches the thread's messages after each one. Message boxes are recorded and answered
 * from a list, and steps queued with WhenIdle run from the thread's idle handler. While a step
 * runs, inStep_ keeps the actions from pumping, so their input waits for the loop that called the
 * handler. The hooks installed by the constructor hold the object's address, so it must stay in
 * place until its destructor removes them.
 */
#include "platform/ui/ScriptedUser.h"

#include <chrono>

#include "platform/core/Clock.h"
#include "platform/core/Utf8.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/KeyboardLayout.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"

namespace platform {
namespace {

// Real time, independent of SetClockForTesting, so a stall is noticed even while the scripted
// clock stands still.
uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A client rectangle starts at 0, 0, so right and bottom are its size: 200 by 50 gives 100, 25
// before the conversion to screen coordinates.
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

// FALSE ends the enumeration, so the first child with the id wins.
BOOL MatchId(HWND window, LPARAM param) {
  auto* f = reinterpret_cast<FindById*>(param);
  if (GetDlgCtrlID(window) != f->id) return TRUE;
  f->found = window;
  return FALSE;
}

}  // namespace

ScriptedUser::ScriptedUser(Options options) : options_(options) {
  if (options_.ownClock) {
    now_ = NowMs();
    SetClockForTesting([this] { return now_.load(); });
  }
  // Answers are used up in order, one per box; with none left, a box gets its default button.
  previousResponder_ = SetMessageBoxResponder([this](const MessageBoxRequest& request) {
    std::lock_guard<std::mutex> lock(boxLock_);
    boxes_.push_back(request);
    if (answers_.empty()) return MessageBoxDefaultButton(request.flags);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  SetThreadIdleHandler([this] { return OnIdle(); });
}

ScriptedUser::~ScriptedUser() {
  SetThreadIdleHandler(nullptr);
  SetMessageBoxResponder(std::move(previousResponder_));
  if (options_.ownClock) SetClockForTesting(nullptr);
}

void ScriptedUser::Inject(InputEvent event) {
  InjectInput(event);
  if (!inStep_) Pump();
}

void ScriptedUser::Click(HWND window, int button) { ClickScreen(ClientCentre(window), button); }

void ScriptedUser::ClickAt(HWND window, POINT client, int button) {
  ClientToScreen(window, &client);
  ClickScreen(client, button);
}

void ScriptedUser::ClickScreen(POINT screen, int button) {
  MoveMouse(screen);
  Inject(InputEvent{.kind = InputEvent::Kind::ButtonDown, .screen = screen, .button = button});
  Inject(InputEvent{.kind = InputEvent::Kind::ButtonUp, .screen = screen, .button = button});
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
  // The clock is not advanced between the two clicks.
  ClickScreen(screen);
  ClickScreen(screen);
}

void ScriptedUser::Drag(POINT from, POINT to, int steps) {
  MoveMouse(from);
  Inject(InputEvent{.kind = InputEvent::Kind::ButtonDown, .screen = from, .button = kLeftButton});
  // At least one step, which also keeps the division from being by zero. Multiplying first makes
  // the last step land exactly on the target: x from 10 to 20 in 4 steps gives 12, 15, 17, 20.
  if (steps < 1) steps = 1;
  for (int i = 1; i <= steps; ++i)
    MoveMouse(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
  Inject(InputEvent{.kind = InputEvent::Kind::ButtonUp, .screen = to, .button = kLeftButton});
}

void ScriptedUser::MoveMouse(POINT screen) { Inject(InputEvent{.kind = InputEvent::Kind::MouseMove, .screen = screen}); }

// The event happens where the pointer is now, so move it over the target first.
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
  // The character depends on the modifiers held at this moment, so Shift or Ctrl must go down
  // before the key.
  e.character = CharacterForKey(vk, AsyncKeyDown(VK_SHIFT), AsyncKeyDown(VK_CONTROL), false);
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

// A character with a key is typed as key presses, others as a Text event without a key. DecodeUtf8
// moves pos past what it read. Shift is pressed only when it is up, so one the caller holds stays
// down.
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
    const bool pressShift = shift && !AsyncKeyDown(VK_SHIFT);
    if (pressShift) KeyDown(VK_SHIFT);
    Press(vk);
    if (pressShift) KeyUp(VK_SHIFT);
  }
}

void ScriptedUser::ChooseMenuItem(HWND window, UINT id) {
  // Posted, so the command arrives through the queue as after a real choice, though no menu opens.
  // The id is cut to 16 bits.
  PostMessage(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
  Pump();
}

void ScriptedUser::AdvanceClock(uint32_t ms) {
  // The time moves before the loops wake, so they see the new value.
  now_ += ms;
  WakeAllMessageLoops();
  Pump();
}

void ScriptedUser::Pump() {
  if (inStep_) return;  // the loop that ran the step takes the messages itself
  MSG msg;
  // The limit ends the loop even when windows keep posting new messages.
  for (int n = 0; n < kPumpLimit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void ScriptedUser::WhenIdle(std::function<void()> step) { steps_.push_back(std::move(step)); }

bool ScriptedUser::OnIdle() {
  const uint64_t now = SteadyMs();
  if (!steps_.empty()) {
    std::function<void()> step = std::move(steps_.front());
    // Removed before it runs, because a step may queue more steps or enter a loop that calls
    // OnIdle again.
    steps_.pop_front();
    inStep_ = true;
    step();
    inStep_ = false;
    // Zero starts a new stretch at the next idle call, so time spent in the step does not count as
    // stalling.
    lastIdleCall_ = 0;
    return true;
  }
  // Calls a few poll periods apart belong to one stretch of waiting.
  if (lastIdleCall_ == 0 || now - lastIdleCall_ > 5 * kIdlePollMs) idleSince_ = now;
  lastIdleCall_ = now;
  // With no steps left and the limit reached, the thread is told to quit, once per object.
  if (!stalled_ && now - idleSince_ >= options_.stallLimitMs) {
    stalled_ = true;
    PostQuitMessage(0);
    return true;
  }
  return false;
}

void ScriptedUser::AnswerMessageBoxes(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(boxLock_);
  // Replaces answers still unused.
  answers_.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxRequest> ScriptedUser::MessageBoxes() const {
  std::lock_guard<std::mutex> lock(boxLock_);
  return boxes_;
}

}  // namespace platform
