#pragma once
// A wait that keeps the calling thread's window messages flowing, so that a window thread that
// waits (for a process, say) still repaints and answers. Messages reach it through the thread's
// message pump, which the window system installs; a thread without a pump simply waits.
#include <functional>

#include "platform/sync/Event.h"

namespace Transport {

// The calling thread's window message queue as the wait sees it.
class IMessagePump {
 public:
  enum DispatchResult { kIdle, kSignalled, kQuit };

  virtual ~IMessagePump() = default;
  // A descriptor that polls readable while messages wait.
  virtual int Fd() const = 0;
  // Removes and dispatches the waiting messages one by one. After each it asks signalled() and
  // returns kSignalled when that is true. A quit message is posted again (exit code 0) and ends
  // the dispatching with kQuit. kIdle once the queue is empty.
  virtual DispatchResult DispatchPending(const std::function<bool()>& signalled) = 0;
};

// Installs the calling thread's pump (null removes it); the window system does this.
void SetThreadMessagePump(IMessagePump* pump);
IMessagePump* GetThreadMessagePump();

inline constexpr int kWaitNoLimit = -1;

// Waits until fd polls readable or timeoutMs (kWaitNoLimit: no limit) has passed, dispatching
// the thread's messages meanwhile. 1 when fd became ready; 0 on time-out, failure or quit.
int WaitWithMessages(int fd, int timeoutMs);
// The same for an event (an auto-reset event is consumed when the wait returns 1).
int WaitWithMessages(platform::Event& event, int timeoutMs);

}  // namespace Transport
