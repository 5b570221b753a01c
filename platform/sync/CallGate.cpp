/*
 * Tracks callers by thread id under one lock, so closing can tell other threads' calls from its
 * own.
 */
#include "platform/sync/CallGate.h"

#include <algorithm>
#include <chrono>

namespace platform {

bool CallGate::Enter() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!open_) return false;
  // A nested call adds its thread's id again, and each Leave removes just one entry.
  inside_.push_back(std::this_thread::get_id());
  return true;
}

void CallGate::Leave() {
  std::lock_guard<std::mutex> hold(lock_);
  const auto at = std::find(inside_.begin(), inside_.end(), std::this_thread::get_id());
  if (at != inside_.end()) inside_.erase(at);
  left_.notify_all();
}

bool CallGate::Close(uint32_t timeoutMs) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(lock_);
  open_ = false;
  // On timeout this returns false with the gate still closed and other threads' calls still
  // inside.
  return left_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    return std::all_of(inside_.begin(), inside_.end(), [&](std::thread::id id) { return id == self; });
  });
}

bool CallGate::IsOpen() const {
  std::lock_guard<std::mutex> hold(lock_);
  return open_;
}

}  // namespace platform
