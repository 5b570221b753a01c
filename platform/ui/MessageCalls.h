#pragma once
// Messages, queues and timers, shaped as the platform's.
//
// Rules reproduced:
// - Each thread that makes windows or asks for messages has a queue. Posting works from any
//   thread and wakes the owner's waiting loop; sending runs the window procedure at once and only
//   on the window's own thread (another thread's window refuses it: 0, with
//   ERROR_WINDOW_OF_OTHER_THREAD).
// - GetMessage hands out, in this order: posted messages, then WM_QUIT once PostQuitMessage was
//   called, then input (mouse and keys), then WM_PAINT for windows with something to paint
//   (parents before their children), then WM_TIMER for a due timer. A message posted to a
//   window that has since been destroyed is dropped, also when a new window took its handle.
// - The key state (GetKeyState) is the state as of the last input message taken from the queue.
// - A timer yields at most one pending WM_TIMER: missed periods do not pile up. Setting an id
//   that exists replaces the timer and starts its period anew. Timers run on the process's
//   injectable clock (platform/core/Clock.h); waits are bounded in real time.
// - Registered messages: one name (ASCII case ignored) gives one number in 0xC000-0xFFFF, from
//   any thread, also during static initialisation, and the same number in every process (unless
//   two names of one process meet on one number: the later takes the next free one).
// - A nested (modal) loop that meets WM_QUIT ends and posts it again, so every loop outside ends
//   too. EndModalLoops (ours) ends the loops above a window's own, leaving the outer ones.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/sync/Event.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Types.h"

namespace platform {

class ThreadQueue;

// --- Sending and posting ---

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE for a window that does not exist (any longer). A null window posts to the thread.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE when the thread has no queue (it never asked for messages nor made a window).
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// --- Taking messages ---

// Waits for the next message (filters: a window of this thread, or null for all; a message range,
// or 0, 0 for all). FALSE for WM_QUIT, else TRUE.
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
// As GetMessage without waiting: FALSE when nothing is there. PM_REMOVE takes the message.
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Posts the character of a key-down taken from the queue (WM_CHAR, or WM_SYSCHAR with Alt);
// TRUE when there was one.
BOOL TranslateMessage(const MSG* msg);
// Runs the message's window procedure (or a timer's callback); its result.
LRESULT DispatchMessage(const MSG* msg);
// Waits until the queue has something to hand out.
BOOL WaitMessage();
// The time and cursor position of the last message taken.
LONG GetMessageTime();
DWORD GetMessagePos();

// Waits until one of the events is set (lowest index first: WAIT_OBJECT_0 + i), the queue has
// something to hand out (WAIT_OBJECT_0 + count), or timeoutMs passes (WAIT_TIMEOUT; kInfinite:
// no limit). Waiting for all events at once is not supported (WAIT_FAILED). An auto-reset event
// is consumed when its index is answered.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
DWORD MsgWaitForMultipleObjects(DWORD count, Event* const* events, BOOL waitAll, DWORD timeoutMs,
                                DWORD wakeMask);

// Waits up to timeoutMs (kInfinite: no limit) for the event, taking and dispatching the thread's
// messages meanwhile, so that a window thread that waits still paints and answers. 1 when the
// event was set (an auto-reset event is consumed); 0 on time-out, on an invalid event, and when
// WM_QUIT arrives (it is posted again).
int WaitWithMessages(Event& event, uint32_t timeoutMs);

// --- Timers ---

// A window's timer (WM_TIMER to it, or the callback) or, with a null window, a thread timer
// with a new id. The id, or 0 on failure. Periods below 10 ms are 10 ms.
inline constexpr UINT kMinimumTimerPeriodMs = 10;
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback);
BOOL KillTimer(HWND window, UINT_PTR id);

// --- Registered messages ---

// 0 for an empty name or when all numbers are taken.
UINT RegisterWindowMessage(LPCSTR name);

// --- Modal loops ---

// A nested message loop, as dialogs, message boxes and menus run one: it takes and dispatches
// the thread's messages until End is called (from a window procedure it dispatched), WM_QUIT
// arrives (posted again for the loops outside) or EndModalLoops reaches it.
class ModalLoop {
 public:
  // The End result, kQuitResult when WM_QUIT ended the loop, IDCANCEL when EndModalLoops did.
  static constexpr INT_PTR kQuitResult = -1;
  INT_PTR Run();
  void End(INT_PTR result);
  bool Running() const { return running_; }

 private:
  bool running_ = false;
  bool ended_ = false;
  INT_PTR result_ = 0;
};

// Ends, from any thread, the modal loops that thread runs now above keep's own (outermost) modal
// loop: the dialogs, message boxes, property sheets, tracked menus and mouse drags opened inside
// it, or every modal loop of the thread when keep is null. This is how a program that is asked to
// stop (a signal) gets back to its main window whatever a person left open, and then closes that
// window as its own Exit does. Each loop ends as though dismissed, without a Cancel handler
// running: a dialog answers IDCANCEL, a message box its declining button (Cancel, else No, else
// Abort, else OK), a menu no choice, a drag no release. Loops opened afterwards run normally (ask
// again). FALSE when the thread has no queue or keep runs no modal loop on it.
BOOL EndModalLoops(DWORD threadId, HWND keep);

// Puts a modal loop of the calling thread on the thread's list while it lives, so that
// EndModalLoops can reach it; every nested loop of the platform holds one and asks Ended() before
// it waits for its next message. dialog: the dialog the loop runs (null for a menu or a drag).
class ModalLoopScope {
 public:
  explicit ModalLoopScope(HWND dialog = nullptr);
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;
  // Names the loop's dialog once it exists (a loop entered before its dialog is made).
  void SetDialog(HWND dialog);
  // True once EndModalLoops reached this loop: the loop ends as though dismissed.
  bool Ended() const;

 private:
  std::shared_ptr<ThreadQueue> queue_;
  uint64_t serial_ = 0;
};

// --- Idle work, for test drivers ---

// Work for the calling thread's loops: GetMessage calls it whenever it would wait; it answers
// true when it did something (the loop then looks for messages again). While one is installed,
// a waiting loop wakes at least every kIdlePollMs to ask it again. Null removes it.
inline constexpr uint32_t kIdlePollMs = 20;
void SetThreadIdleHandler(std::function<bool()> handler);

// Wakes every thread's waiting loop, so that it looks at its timers again (after a test moved
// the clock).
void WakeAllMessageLoops();

}  // namespace platform
