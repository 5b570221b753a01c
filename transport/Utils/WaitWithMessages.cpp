/*
 * Polls a descriptor together with the calling thread's message pump, dispatching messages until
 * the descriptor is claimed, the time runs out or a quit arrives. Both overloads check their
 * handle and differ in the claim they pass to Wait. The pump is stored per thread, so installing
 * one leaves other threads alone.
 */
#include "transport/Utils/WaitWithMessages.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/Clock.h"

namespace Transport {
namespace {

thread_local IMessagePump* t_pump = nullptr;

bool PollReady(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// The wait itself; claim() takes the handle once it polls ready (false: someone else took it).
int Wait(int fd, int timeoutMs, const std::function<bool()>& claim) {
  const uint64_t start = platform::NowMs();
  IMessagePump* pump = t_pump;
  // A true result has already claimed the handle, so the kSignalled case below returns 1 without
  // claiming again.
  const std::function<bool()> signalled = [&] { return PollReady(fd) && claim(); };
  for (;;) {
    int left = -1;
    if (timeoutMs >= 0) {
      // Worked out anew each round, because dispatching and interrupted polls use up time: with a
      // limit of 100 and 30 spent, 70 are left.
      const uint64_t spent = platform::NowMs() - start;
      left = spent >= static_cast<uint64_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {pump != nullptr ? pump->Fd() : -1, POLLIN, 0}};
    const int r = ::poll(fds, pump != nullptr ? 2 : 1, left);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (r == 0) return 0;
    if (fds[0].revents & POLLNVAL) return 0;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && claim()) return 1;
    if (pump != nullptr && (fds[1].revents & POLLIN)) {
      switch (pump->DispatchPending(signalled)) {
        case IMessagePump::kQuit: return 0;
        case IMessagePump::kSignalled: return 1;
        case IMessagePump::kIdle: break;
      }
    }
  }
}

}  // namespace

void SetThreadMessagePump(IMessagePump* pump) { t_pump = pump; }
IMessagePump* GetThreadMessagePump() { return t_pump; }

int WaitWithMessages(int fd, int timeoutMs) {
  if (fd < 0) return 0;
  return Wait(fd, timeoutMs, [] { return true; });
}

int WaitWithMessages(platform::Event& event, int timeoutMs) {
  if (!event.Valid()) return 0;
  return Wait(event.Fd(), timeoutMs, [&event] { return event.TryClaim(); });
}

}  // namespace Transport
