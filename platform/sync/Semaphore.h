#pragma once
// A counting semaphore whose acquisition can be bounded in time and stopped by an event.
#include <cstdint>
#include <initializer_list>

#include "platform/sync/Event.h"

namespace platform {

class Semaphore {
 public:
  Semaphore(uint32_t initial, uint32_t maximum);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  bool Valid() const { return fd_ >= 0; }

  // Results of Acquire besides kWaitTimeout and kWaitFailed.
  static constexpr int kAcquired = 0;
  static constexpr int kStopped = -3;

  // Takes one slot: kAcquired, kWaitTimeout after timeoutMs, kStopped when the stop event (may be
  // null) is set first, kWaitFailed on a broken semaphore.
  int Acquire(uint32_t timeoutMs = kInfinite, const Event* stop = nullptr);
  // The same with several stop events (null entries ignored); kStopped when any of them is set
  // first.
  int Acquire(uint32_t timeoutMs, std::initializer_list<const Event*> stops);
  // Returns one slot; false when that would exceed the maximum.
  bool Release();

 private:
  int fd_ = -1;
  uint32_t maximum_;
  std::mutex lock_;
  uint32_t count_;
};

}  // namespace platform
