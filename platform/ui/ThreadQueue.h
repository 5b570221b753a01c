#pragma once
// The message queue of one thread: posted messages, input records, the quit request, the modal
// loops the thread runs and the wake-up event that other threads use (under the queue's lock),
// and the state only the owning thread touches: its timers, its key state as of the last input
// message taken, and its idle handler.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync/Event.h"
#include "platform/ui/TimerList.h"
#include "platform/win32/Types.h"

namespace platform {

// One input message waiting in a queue. Mouse messages know their window and hit-test code when
// they are made; key messages go to the focus when they are taken.
struct InputRecord {
  MSG msg;
  bool toFocus = false;    // keys and the wheel: sent to the focus when taken
  char32_t character = 0;  // what a key-down types, 0 for none
  LRESULT hit = 0;
  // The hit-test code came from the window's own WM_NCHITTEST; input made on another thread
  // (a backend's) asks the window again when it is taken.
  bool hitByOwner = true;
};

class ThreadQueue {
 public:
  explicit ThreadQueue(DWORD threadId) : threadId_(threadId), wake_(EventKind::Manual) {}

  DWORD ThreadId() const { return threadId_; }

  // Any thread. False once the owning thread has ended.
  bool Post(const MSG& msg);
  bool PostInput(const InputRecord& record);
  void PostQuit(int exitCode);
  void Wake() { wake_.Set(); }
  void Close();

  // The owning thread.
  // Takes the first posted message that passes the filter; with take false it stays.
  bool NextPosted(MSG* msg, bool (*accept)(const MSG&, const void*), const void* filter, bool take);
  bool NextInput(InputRecord* record, bool (*accept)(const MSG&, const void*), const void* filter, bool take);
  // The quit request, once no posted message is left; take clears it.
  bool Quit(int* exitCode, bool take);
  bool HasPostedOrInput();

  // The modal loops the owning thread runs, outermost first. Enter answers the loop's serial;
  // dialog is the dialog the loop runs (null for a menu or a mouse drag).
  uint64_t EnterModalLoop(HWND dialog);
  void LeaveModalLoop(uint64_t serial);
  void SetModalLoopDialog(uint64_t serial, HWND dialog);
  // Whether EndModalLoopsAbove reached the loop since it began.
  bool ModalLoopEnded(uint64_t serial);
  // Any thread: marks the loops above keep's outermost loop as ended (all of them for a null
  // keep); false when keep runs no loop here. The owner still has to be woken.
  bool EndModalLoopsAbove(HWND keep);
  // Clears the wake-up before the owner looks for work one last time and then waits on it.
  void ResetWake() { wake_.Reset(); }
  int WakeFd() const { return wake_.Fd(); }

  TimerList timers;
  BYTE keyState[256] = {};
  MSG lastKeyMessage;
  char32_t lastKeyCharacter = 0;
  LONG lastMessageTime = 0;
  DWORD lastMessagePos = 0;
  std::function<bool()> idleHandler;

 private:
  const DWORD threadId_;
  std::mutex lock_;
  std::deque<MSG> posted_;
  std::deque<InputRecord> input_;
  bool quit_ = false;
  int quitCode_ = 0;
  bool closed_ = false;
  struct ModalLoopMark {
    uint64_t serial = 0;
    HWND dialog = nullptr;
    bool ended = false;
  };
  std::vector<ModalLoopMark> modalLoops_;
  uint64_t nextLoopSerial_ = 0;
  Event wake_;
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// The calling thread's queue when it has one.
ThreadQueue* CurrentQueueIfAny();
// The queue of a live thread, or null.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);
// Wakes every live queue.
void WakeAllQueues();

}  // namespace platform
