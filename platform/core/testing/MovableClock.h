#pragma once
// The process's clock, moved on by the test: a time the code under test judges by (a quiet
// interval, a connection silent past its working time or its grace) passes at once, and what the
// test keeps busy stays so however slowly the machine runs. It runs with real time between moves.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/core/Clock.h"

namespace platform::Testing {

class MovableClock {
 public:
  void MoveOn(uint32_t ms) { m_nOffset += ms; }

 private:
  static uint64_t RealMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  std::atomic<uint64_t> m_nOffset{0};
  ScopedClockForTesting m_Clock{[this] { return RealMs() + m_nOffset.load(); }};
};

}  // namespace platform::Testing
