#include "platform/sync/Worker.h"

#include <atomic>
#include <system_error>

#include "platform/core/Clock.h"

namespace platform {
namespace {

std::atomic<int> g_running{0};
// The done event of the worker whose body runs on this thread: how a worker knows it is asked to
// join itself, without reading the thread handle its owner may still be writing.
thread_local const Event* t_ownDone = nullptr;

uint32_t Bit(int request) { return uint32_t{1} << request; }

}  // namespace

bool RequestQueue::Post(int request) {
  if (request < 0 || request > kMaxRequest) return false;
  std::lock_guard<std::mutex> hold(lock_);
  pending_ |= Bit(request);
  ready_.Set();
  return true;
}

void RequestQueue::Discard(std::initializer_list<int> requests) {
  std::lock_guard<std::mutex> hold(lock_);
  for (int request : requests)
    if (request >= 0 && request <= kMaxRequest) pending_ &= ~Bit(request);
  if (pending_ == 0) ready_.Reset();
}

bool RequestQueue::IsPending(int request) const {
  if (request < 0 || request > kMaxRequest) return false;
  std::lock_guard<std::mutex> hold(lock_);
  return (pending_ & Bit(request)) != 0;
}

int RequestQueue::Take(uint32_t timeoutMs, Event* also) {
  const uint64_t deadline = timeoutMs == kInfinite ? 0 : NowMs() + timeoutMs;
  for (;;) {
    uint32_t wait = kInfinite;
    if (timeoutMs != kInfinite) {
      const uint64_t now = NowMs();
      wait = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
    }
    const int which = WaitAny({&stop_, also, &ready_}, wait);
    if (which == 0 || which == kWaitFailed) return kStopped;
    if (which == 1) return kWoken;
    if (which == kWaitTimeout) return kTimedOut;
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_ == 0) continue;  // another taker was first
    const int request = __builtin_ctz(pending_);
    pending_ &= ~Bit(request);
    if (pending_ == 0) ready_.Reset();
    return request;
  }
}

Worker::Worker()
    : queue_(std::make_shared<RequestQueue>()), done_(std::make_shared<Event>(EventKind::Manual)) {}

Worker::~Worker() {
  Stop();
  if (!thread_.joinable()) return;
  if (done_->IsSet() && t_ownDone != done_.get())
    thread_.join();
  else
    thread_.detach();
}

bool Worker::Start(Body body) {
  if (Started() || !body || !done_->Valid()) return false;
  g_running.fetch_add(1);
  try {
    thread_ = std::thread([queue = queue_, done = done_, body = std::move(body)]() mutable {
      t_ownDone = done.get();
      body(*queue);
      // The body's captures go here, on this thread, before the worker counts as ended.
      body = nullptr;
      queue.reset();
      done->Set();
      g_running.fetch_sub(1);
    });
  } catch (const std::system_error&) {
    g_running.fetch_sub(1);
    return false;
  }
  return true;
}

bool Worker::Join(uint32_t timeoutMs) {
  // On its own thread the body is still running: nothing to wait for, and the handle is left to
  // the destructor.
  if (t_ownDone == done_.get()) return false;
  if (!thread_.joinable()) return !detached_ || done_->IsSet();
  if (done_->Wait(timeoutMs)) {
    thread_.join();
    return true;
  }
  thread_.detach();
  detached_ = true;
  return false;
}

bool Worker::IsCurrentThread() const { return t_ownDone == done_.get(); }

bool Worker::Ended() const { return !Started() || done_->IsSet(); }

int Worker::Running() { return g_running.load(); }

}  // namespace platform
