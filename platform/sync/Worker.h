#pragma once
// The one way to run a background worker: a thread whose body takes posted requests from a
// queue until its stop signal, and a join bounded in time.
//
// A body that has not returned within its owner's bound is never killed: the owner goes on and
// the body finishes by itself. So a body owns, through shared ownership, everything it still
// touches (its lambda captures shared pointers, never the owner's `this`), and it calls back into
// its owner only through a gate the owner closes as it goes (CallGate).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sync/Event.h"

namespace platform {

// Requests are small numbers, 0 to kMaxRequest. A request already waiting is not queued a second
// time (as an event that is already set stays set once), and the waiting request with the lowest
// number is taken first, as the first of several set events wins a wait: an owner numbers its
// requests by urgency.
class RequestQueue {
 public:
  static constexpr int kMaxRequest = 31;
  // Results of Take besides a request.
  static constexpr int kStopped = -1;   // the stop signal was given (it wins over everything)
  static constexpr int kTimedOut = -2;  // nothing came within the time-out
  static constexpr int kWoken = -3;     // the extra event given to Take was set

  RequestQueue() = default;
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // False for a number outside 0..kMaxRequest.
  bool Post(int request);
  // Drops the listed requests if they are waiting.
  void Discard(std::initializer_list<int> requests);
  bool IsPending(int request) const;

  // Waits up to timeoutMs (kInfinite: no limit) and takes the next request: kStopped once Stop
  // was called, else kWoken when `also` (may be null; a set auto-reset event is consumed) is set,
  // else the lowest waiting request, or kTimedOut. A failed wait counts as kStopped.
  int Take(uint32_t timeoutMs = kInfinite, Event* also = nullptr);
  // Waits up to timeoutMs for the stop signal alone: true when it was given.
  bool WaitForStop(uint32_t timeoutMs) { return stop_.Wait(timeoutMs); }

  // The stop signal: every later Take answers kStopped. Waiting requests stay unanswered.
  void Stop() { stop_.Set(); }
  bool Stopping() const { return stop_.IsSet(); }
  // Set by Stop; blocking calls of the body that take a stop event wait on it.
  const Event& StopEvent() const { return stop_; }
  Event& StopEvent() { return stop_; }

 private:
  mutable std::mutex lock_;
  uint32_t pending_ = 0;
  Event stop_{EventKind::Manual};
  Event ready_{EventKind::Manual};  // set while a request waits
};

// Start, Join, Ended and the destructor are the owner's calls, made from one thread at a time;
// Post and Stop may come from any thread.
class Worker {
 public:
  using Body = std::function<void(RequestQueue& requests)>;

  Worker();
  // Gives the stop signal; a body still running is left to finish by itself (owners join first,
  // with their own bound).
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs body on a new thread; body and everything its captures hold are released on that
  // thread when it returns. False when a body was started before or no thread could be made.
  bool Start(Body body);
  bool Started() const { return thread_.joinable() || detached_; }

  bool Post(int request) { return queue_->Post(request); }
  void Discard(std::initializer_list<int> requests) { queue_->Discard(requests); }
  void Stop() { queue_->Stop(); }
  // The queue the body takes from, for state of the owner's that posts to its own worker.
  const std::shared_ptr<RequestQueue>& Queue() const { return queue_; }

  // Waits up to timeoutMs for the body to return: true when it did (or none was started); false
  // when it is left running. Called on the worker's own thread (an owner ending inside one of its
  // callbacks), it never waits and answers false.
  bool Join(uint32_t timeoutMs);
  // Whether the caller runs on this worker's thread (an owner ending inside its own body).
  bool IsCurrentThread() const;
  // Whether the body has returned (true when none was started).
  bool Ended() const;

  // Bodies of all workers in the process that have not returned yet, so that a test can wait for
  // a worker its owner left running.
  static int Running();

 private:
  std::shared_ptr<RequestQueue> queue_;
  std::shared_ptr<Event> done_;
  std::thread thread_;
  bool detached_ = false;
};

}  // namespace platform
