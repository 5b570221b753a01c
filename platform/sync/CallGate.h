#pragma once
// Guards the calls a worker makes into its owner's callbacks (a site, a listener, a client). The
// owner closes the gate as it goes: no call enters after that, and closing waits, bounded, for
// the calls already inside, so that a worker left running past its owner never calls into an
// owner that is gone. The closing thread's own calls (an owner ending inside one of its
// callbacks) are not waited for.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class CallGate {
 public:
  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // True while the gate is open; the call then counts as inside until Leave.
  bool Enter();
  void Leave();
  // Closes the gate for good and waits up to timeoutMs for the calls of other threads still
  // inside: true when none is left.
  bool Close(uint32_t timeoutMs);
  bool IsOpen() const;

  // Runs call when the gate is open: true when it ran.
  template <class Call>
  bool Run(Call&& call) {
    if (!Enter()) return false;
    struct Leaving {
      CallGate& gate;
      ~Leaving() { gate.Leave(); }
    } leaving{*this};
    call();
    return true;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable left_;
  bool open_ = true;
  std::vector<std::thread::id> inside_;
};

}  // namespace platform
