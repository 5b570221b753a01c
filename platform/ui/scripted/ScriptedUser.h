#pragma once
// A person at the mouse and keyboard, for tests. It acts through the path a backend's input
// takes (InjectInput), so hit testing, window regions, capture, focus, key state and double
// clicks are those a person meets; then it runs the calling thread's messages until none waits,
// so that an action's effects are there when the call returns. While it lives it owns the clock
// (only AdvanceClock moves it), answers every message box and file dialog (recording what each
// asked), and runs
// the steps given to WhenIdle inside modal loops, one each time a loop would wait; a step only
// acts (its input is queued, the clock moves) and the loop that ran it handles what follows.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/win32/Keys.h"
#include "platform/win32/Types.h"

namespace platform {

class ScriptedUser {
 public:
  // A loop that waits this long (real time) with no step left is taken as stuck: the user posts
  // WM_QUIT to end it and Stalled() answers true.
  static constexpr uint32_t kStallLimitMs = 5000;
  // Pump gives up after this many messages in one call (a window that never stops painting).
  static constexpr int kPumpLimit = 100000;

  struct Options {
    bool ownClock = true;
    uint32_t stallLimitMs = kStallLimitMs;
  };

  ScriptedUser() : ScriptedUser(Options{}) {}
  explicit ScriptedUser(Options options);
  ~ScriptedUser();
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  // --- Mouse ---
  // A click in the middle of the window's client area, at a client point, or at a screen point.
  void Click(HWND window, int button = kLeftButton);
  void ClickAt(HWND window, POINT client, int button = kLeftButton);
  void ClickScreen(POINT screen, int button = kLeftButton);
  // Clicks the first window below parent (at any depth) with that control id; false when none.
  bool ClickControl(HWND parent, int id);
  void DoubleClick(HWND window);
  void DoubleClickScreen(POINT screen);
  // Presses the left button at from, moves to to in steps and releases it there (screen points).
  void Drag(POINT from, POINT to, int steps = 4);
  void MoveMouse(POINT screen);
  // Turns the wheel by notches (positive: away from the user).
  void Wheel(int notches);

  // --- Keyboard ---
  // A key going down with the character it types given the modifiers held (the US layout).
  void KeyDown(UINT vk);
  void KeyUp(UINT vk);
  void Press(UINT vk);
  // Types text: keys (with Shift where needed) for what the layout has, text input for the rest.
  void Type(std::string_view text);

  // A key held until the guard goes (Control held while clicking, say).
  class HeldKey {
   public:
    HeldKey(ScriptedUser& user, UINT vk) : user_(&user), vk_(vk) { user.KeyDown(vk); }
    HeldKey(HeldKey&& other) noexcept : user_(other.user_), vk_(other.vk_) { other.user_ = nullptr; }
    HeldKey& operator=(HeldKey&&) = delete;
    ~HeldKey() {
      if (user_ != nullptr) user_->KeyUp(vk_);
    }

   private:
    ScriptedUser* user_;
    UINT vk_;
  };
  [[nodiscard]] HeldKey Hold(UINT vk) { return HeldKey(*this, vk); }
  [[nodiscard]] HeldKey HoldControl() { return Hold(VK_CONTROL); }

  // Chooses a menu item with the mouse: the window's menu bar (or system menu) item is clicked
  // and then the item in each popup that opens, so the window sees what a person's choice gives
  // (WM_INITMENUPOPUP..., then WM_COMMAND or WM_SYSCOMMAND; nothing for a grayed item). An id in
  // neither menu is posted as WM_COMMAND with notification 0.
  void ChooseMenuItem(HWND window, UINT id);

  // --- Time and messages ---
  // Moves the clock on and runs what came due (timers).
  void AdvanceClock(uint32_t ms);
  // While the returned scope lives, the user's clock moves on with the machine's, so that a step
  // taken outside the user's loops (a server's start, whose bounded waits read the clock) ends by
  // itself instead of waiting on a clock nobody moves; afterwards the clock stands again, where
  // the machine's time took it.
  class MachineTimeScope {
   public:
    explicit MachineTimeScope(ScriptedUser& user);
    ~MachineTimeScope();
    MachineTimeScope(const MachineTimeScope&) = delete;
    MachineTimeScope& operator=(const MachineTimeScope&) = delete;

   private:
    ScriptedUser& user_;
  };
  [[nodiscard]] MachineTimeScope LetClockRun() { return MachineTimeScope(*this); }
  // Runs the calling thread's messages until none waits; a dialog's messages go through
  // IsDialogMessage first, as a program's loop sends them.
  void Pump();
  // A step for the next time a loop of this thread would wait (inside a modal loop, typically).
  void WhenIdle(std::function<void()> step);
  bool Stalled() const { return stalled_; }

  // --- Message boxes and file dialogs ---
  // The answers to the next boxes, in order; boxes beyond them get their default button.
  void AnswerMessageBoxes(std::vector<int> answers);
  std::vector<MessageBoxRequest> MessageBoxes() const;
  // The paths chosen in the next file dialogs, in order (none: Cancel); dialogs beyond them are
  // cancelled.
  void AnswerFileDialogs(std::vector<std::optional<std::string>> answers);
  std::vector<FileDialogRequest> FileDialogs() const;

 private:
  void Inject(InputEvent event);
  void InjectTogether(std::initializer_list<InputEvent> events);
  bool OnIdle();

  Options options_;
  std::atomic<uint64_t> now_{0};
  // Set while a MachineTimeScope lives: the clock reads the machine's time since runFromReal_,
  // added to runFromNow_.
  std::atomic<bool> clockRuns_{false};
  uint64_t runFromNow_ = 0;
  uint64_t runFromReal_ = 0;
  uint64_t ClockNow();
  std::deque<std::function<void()>> steps_;
  bool inStep_ = false;
  bool batching_ = false;
  uint64_t idleSince_ = 0;
  uint64_t lastIdleCall_ = 0;
  bool stalled_ = false;
  mutable std::mutex boxLock_;  // boxes may be asked for on any thread
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> boxes_;
  MessageBoxResponder previousResponder_;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::vector<FileDialogRequest> fileDialogs_;
  FileDialogResponder previousFileResponder_;
};

}  // namespace platform
