// Sending, posting and taking messages, timers and waits.
#include <poll.h>

#include <chrono>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/DisplayChanges.h"
#include "platform/ui/Input.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Painting.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/win32/Dialogs.h"

namespace platform {
namespace {

// A wait longer than this is cut into pieces, so that a loop looks at its timers again.
constexpr int kLongestWaitMs = 1000;
const HWND kBroadcast = HandleFromValue<HWND>(0xFFFF);

struct Filter {
  HWND window;
  UINT first;
  UINT last;
};

// Only 0 for both bounds means no limit. Otherwise both ends count, so first = last picks a single
// message. WM_QUIT, WM_PAINT and WM_TIMER pass this test too, so a narrow range leaves them
// pending.
bool InRange(UINT message, const Filter& f) {
  return (f.first == 0 && f.last == 0) || (message >= f.first && message <= f.last);
}

bool Accept(const MSG& msg, const void* filter) {
  const Filter& f = *static_cast<const Filter*>(filter);
  return (f.window == nullptr || msg.hwnd == f.window) && InRange(msg.message, f);
}

// Keys go to the focus, which is known only when they are taken: only the range filters them.
bool AcceptInput(const MSG& msg, const void* filter) {
  const Filter& f = *static_cast<const Filter*>(filter);
  return (f.window == nullptr || msg.hwnd == nullptr || msg.hwnd == f.window) && InRange(msg.message, f);
}

// A posted message whose window has been destroyed since.
bool Stale(const MSG& msg, const void*) { return msg.hwnd != nullptr && !IsWindow(msg.hwnd); }

uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// x goes in the low word and y in the high one: (100, 50) gives 0x00320064.
DWORD PackedCursor() {
  POINT p;
  GetCursorPos(&p);
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

// Finds the next message in the order of MessageCalls.h; with take it leaves the queue.
bool FindMessage(ThreadQueue& q, MSG* msg, const Filter& f, bool take) {
  // Messages to destroyed windows go first, in every call: even a peek removes them, so that none
  // is handed out or counted as work.
  MSG stale;
  while (q.NextPosted(&stale, Stale, nullptr, false)) q.NextPosted(&stale, Stale, nullptr, true);
  if (q.NextPosted(msg, Accept, &f, take)) return true;
  int exitCode;
  // The range applies to WM_QUIT but the window filter does not, so a loop limited to one window
  // still learns of it.
  if (InRange(WM_QUIT, f) && q.Quit(&exitCode, take)) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(exitCode);
    msg->time = GetTickCount();
    return true;
  }
  InputRecord record;
  // A taken record may turn out to give no message (TakeInput answers false); the loop then tries
  // the next.
  while (q.NextInput(&record, AcceptInput, &f, take)) {
    if (TakeInput(q, record, msg, take)) return true;
    if (!take) break;  // a record that would be dropped is left for a taking call
  }
  if (InRange(WM_PAINT, f)) {
    HWND window;
    // A window that needs only its frame gets WM_NCPAINT at once and the search goes on, so a
    // taking call can run window procedures here. When peeking, the condition stops before
    // TakeFrameOnlyPaint and such a window is reported as WM_PAINT.
    while ((window = NextWindowToPaint(q, f.window)) != nullptr && take && TakeFrameOnlyPaint(window))
      SendMessage(window, WM_NCPAINT, 1, 0);
    if (window != nullptr) {
      *msg = MSG{};
      msg->hwnd = window;
      msg->message = WM_PAINT;
      msg->time = GetTickCount();
      return true;
    }
  }
  if (InRange(WM_TIMER, f)) {
    // Timers come last, so a due one waits while anything else matches. The callback travels in
    // lParam, where DispatchMessage finds it.
    if (std::optional<Timer> t = q.timers.Due(NowMs(), f.window, take)) {
      *msg = MSG{};
      msg->hwnd = t->window;
      msg->message = WM_TIMER;
      msg->wParam = t->id;
      msg->lParam = reinterpret_cast<LPARAM>(t->callback);
      msg->time = GetTickCount();
      return true;
    }
  }
  return false;
}

// Fills in what the source left out, then keeps it for GetMessageTime and GetMessagePos. Zero
// means unset, so a message at exactly (0, 0) gets the present cursor position.
void Remember(ThreadQueue& q, MSG* msg) {
  if (msg->time == 0) msg->time = GetTickCount();
  if (msg->pt.x == 0 && msg->pt.y == 0) GetCursorPos(&msg->pt);
  q.lastMessageTime = static_cast<LONG>(msg->time);
  q.lastMessagePos = static_cast<DWORD>(MAKELONG(static_cast<WORD>(msg->pt.x), static_cast<WORD>(msg->pt.y)));
}

// How long a loop may wait before its next timer is due, in real milliseconds (-1: no limit).
int WaitLimit(ThreadQueue& q, int64_t timeoutMs) {
  // Takes the smallest of the limits that apply; a negative one means none. With a timer due in
  // 5000 ms, an idle handler and 12 ms left, limit goes from 5000 to 20 to 12. With the timer
  // alone it is cut to 1000.
  int64_t limit = q.timers.NextDueIn(NowMs());
  if (q.idleHandler && (limit < 0 || limit > kIdlePollMs)) limit = kIdlePollMs;
  if (timeoutMs >= 0 && (limit < 0 || limit > timeoutMs)) limit = timeoutMs;
  if (limit < 0 || limit > kLongestWaitMs) limit = kLongestWaitMs;
  return static_cast<int>(limit);
}

bool HasWork(ThreadQueue& q) {
  MSG msg;
  const Filter all{nullptr, 0, 0};
  return FindMessage(q, &msg, all, false);
}

}  // namespace

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    const WindowState* w = d.FindOwn(window);
    if (w == nullptr) return 0;
    // Only the procedure is copied under the lock. It runs after the lock is released, since a
    // procedure that sends a message would lock the same std::mutex again.
    proc = w->proc;
  }
  return CallWindowProc(proc, window, message, wParam, lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg;
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  GetCursorPos(&msg.pt);
  if (window == nullptr) return CurrentQueue()->Post(msg) ? TRUE : FALSE;
  // Collected under the lock and posted to after it; the shared pointers keep each queue alive
  // even if its window goes in between.
  std::vector<std::pair<HWND, std::shared_ptr<ThreadQueue>>> targets;
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    if (window == kBroadcast) {
      for (HWND top : d.topLevels) targets.emplace_back(top, d.Get(top).queue);
    } else if (const WindowState* w = d.Find(window)) {
      targets.emplace_back(window, w->queue);
    } else {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  bool posted = false;
  for (auto& [target, queue] : targets) {
    msg.hwnd = target;
    posted = queue->Post(msg) || posted;
  }
  return posted || window == kBroadcast ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> q = QueueOfThread(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MSG msg;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  GetCursorPos(&msg.pt);
  return q->Post(msg) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) { CurrentQueue()->PostQuit(exitCode); }

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  if (msg == nullptr) return FALSE;
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  const Filter f{window, first, last};
  for (;;) {
    // Reset before the search, not after: a message posted once the search has passed leaves the
    // wake set, so the wait below ends at once. The other order could lose that wake and sleep
    // with work queued.
    q->ResetWake();
    if (FindMessage(*q, msg, f, true)) {
      Remember(*q, msg);
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (q->idleHandler && q->idleHandler()) continue;
    pollfd fd{q->WakeFd(), POLLIN, 0};
    CurrentBackend().Wait(&fd, 1, WaitLimit(*q, -1));
  }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (msg == nullptr) return FALSE;
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  // WM_QUIT gives TRUE here, unlike in GetMessage, so callers have to test msg->message
  // themselves.
  if (!FindMessage(*q, msg, Filter{window, first, last}, (remove & PM_REMOVE) != 0)) return FALSE;
  if (remove & PM_REMOVE) Remember(*q, msg);
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  ThreadQueue* q = CurrentQueueIfAny();
  if (msg == nullptr || q == nullptr || q->lastKeyCharacter == 0) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  // The character belongs to one key message only. Any differing field, such as an altered wParam,
  // means msg is another one and yields nothing.
  const MSG& k = q->lastKeyMessage;
  if (k.hwnd != msg->hwnd || k.message != msg->message || k.wParam != msg->wParam ||
      k.lParam != msg->lParam || k.time != msg->time)
    return FALSE;
  const char32_t c = q->lastKeyCharacter;
  // Cleared before posting, so a second call for the same message answers FALSE rather than typing
  // the character twice.
  q->lastKeyCharacter = 0;
  return PostMessage(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, c, msg->lParam);
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    if (msg->hwnd != nullptr && !IsWindow(msg->hwnd)) return 0;
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  if (msg->message == kDisplayChangeMessage) return RunDisplayChange(*msg);
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  for (;;) {
    q->ResetWake();
    if (HasWork(*q)) return TRUE;
    pollfd fd{q->WakeFd(), POLLIN, 0};
    CurrentBackend().Wait(&fd, 1, WaitLimit(*q, -1));
  }
}

LONG GetMessageTime() {
  ThreadQueue* q = CurrentQueueIfAny();
  return q != nullptr ? q->lastMessageTime : 0;
}

DWORD GetMessagePos() {
  ThreadQueue* q = CurrentQueueIfAny();
  return q != nullptr ? q->lastMessagePos : PackedCursor();
}

DWORD MsgWaitForMultipleObjects(DWORD count, Event* const* events, BOOL waitAll, DWORD timeoutMs, DWORD) {
  if (waitAll || (count > 0 && events == nullptr)) return WAIT_FAILED;
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  const uint64_t start = SteadyMs();
  std::vector<pollfd> fds(count + 1);
  for (;;) {
    // Events come before messages. IsSet only looks; TryClaim decides, as another thread may take
    // an auto-reset event in between, and then the scan moves on.
    for (DWORD i = 0; i < count; ++i)
      if (events[i] != nullptr && events[i]->IsSet() && events[i]->TryClaim()) return WAIT_OBJECT_0 + i;
    q->ResetWake();
    if (HasWork(*q)) return WAIT_OBJECT_0 + count;
    int64_t left = -1;
    if (timeoutMs != kInfinite) {
      const uint64_t spent = SteadyMs() - start;
      // Tested after the events and the queue, so a time-out of 0 still looks at both once.
      if (spent >= timeoutMs) return WAIT_TIMEOUT;
      left = static_cast<int64_t>(timeoutMs - spent);
    }
    // A null event keeps its place with descriptor -1, which poll ignores, so the slots match the
    // event indexes and the queue's stays at count.
    for (DWORD i = 0; i < count; ++i) fds[i] = pollfd{events[i] != nullptr ? events[i]->Fd() : -1, POLLIN, 0};
    fds[count] = pollfd{q->WakeFd(), POLLIN, 0};
    if (CurrentBackend().Wait(fds.data(), fds.size(), WaitLimit(*q, left)) < 0) return WAIT_FAILED;
  }
}

int WaitWithMessages(Event& event, uint32_t timeoutMs) {
  if (!event.Valid()) return 0;
  const uint64_t start = SteadyMs();
  Event* events[] = {&event};
  for (;;) {
    DWORD left = kInfinite;
    if (timeoutMs != kInfinite) {
      const uint64_t spent = SteadyMs() - start;
      left = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
    }
    const DWORD r = MsgWaitForMultipleObjects(1, events, FALSE, left, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return 1;
    if (r != WAIT_OBJECT_0 + 1) return 0;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return 0;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
      // Tested after each dispatch, so a long run of messages does not delay the answer.
      if (event.IsSet() && event.TryClaim()) return 1;
    }
  }
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback) {
  if (window != nullptr) {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    // The lock covers only the ownership test. Past it the window is known to be this thread's, so
    // the calling thread's queue is the right one for its timer.
    if (d.FindOwn(window) == nullptr) return 0;
  }
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  const UINT_PTR result =
      q->timers.Set(window, id, std::max(periodMs, kMinimumTimerPeriodMs), callback, NowMs());
  // A window timer answers 1 as the platform's does; a thread timer its new id.
  return window != nullptr ? (id != 0 ? id : 1) : result;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  ThreadQueue* q = CurrentQueueIfAny();
  return q != nullptr && q->timers.Kill(window, id) ? TRUE : FALSE;
}

INT_PTR ModalLoop::Run() {
  running_ = true;
  // Cleared on entry, so the object can run again; an End made before Run is forgotten.
  ended_ = false;
  ModalLoopScope scope;
  MSG msg;
  while (!ended_) {
    // Asked before each wait: EndModalLoops only marks the loops, and each leaves by itself once
    // the dispatch it is in returns.
    if (scope.Ended()) {
      running_ = false;
      return IDCANCEL;
    }
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      running_ = false;
      return kQuitResult;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  running_ = false;
  return result_;
}

void ModalLoop::End(INT_PTR result) {
  // Only notes the end; Run leaves after the current dispatch. The wake goes to the calling
  // thread's queue, so End belongs on the thread that runs the loop.
  result_ = result;
  ended_ = true;
  // Wakes the loop should it be waiting (End may come from an idle handler).
  PostMessage(nullptr, WM_NULL, 0, 0);
}

BOOL EndModalLoops(DWORD threadId, HWND keep) {
  std::shared_ptr<ThreadQueue> q = QueueOfThread(threadId);
  // Marks first and wakes after: a loop woken before the mark would look, see nothing and wait
  // again.
  if (!q || !q->EndModalLoopsAbove(keep)) return FALSE;
  // Wakes the innermost loop should it be waiting; each loop looks before it waits again.
  MSG wake;
  wake.message = WM_NULL;
  q->Post(wake);
  return TRUE;
}

// queue_ is declared before serial_ and so is set first, which the call through it needs. The
// serial names this loop in the later calls.
ModalLoopScope::ModalLoopScope(HWND dialog) : queue_(CurrentQueue()), serial_(queue_->EnterModalLoop(dialog)) {}

ModalLoopScope::~ModalLoopScope() { queue_->LeaveModalLoop(serial_); }

void ModalLoopScope::SetDialog(HWND dialog) { queue_->SetModalLoopDialog(serial_, dialog); }

bool ModalLoopScope::Ended() const { return queue_->ModalLoopEnded(serial_); }

void SetThreadIdleHandler(std::function<bool()> handler) { CurrentQueue()->idleHandler = std::move(handler); }

void WakeAllMessageLoops() { WakeAllQueues(); }

}  // namespace platform
