#pragma once
// A millisecond stopwatch on the process's monotonic clock, used to pace worker threads. The
// desktop viewer's build of it calls Restart and GetRemaining Start and Remaining; both names
// are kept, so that each caller reads as its own code does.
#include <cstdint>

namespace Transport {

class CStopwatch {
 public:
  CStopwatch() { Restart(); }
  virtual ~CStopwatch() = default;

  // Starts timing again from now.
  void Restart() { m_start = Now(); }
  void Start() { Restart(); }

  // The current time in milliseconds.
  static uint64_t Now();

  // Milliseconds since the start (32 bits).
  uint32_t Elapsed() const;
  // ms minus the time elapsed since the start, or 0 once that much time has passed.
  uint32_t GetRemaining(int32_t ms) const;
  uint32_t Remaining(int32_t ms) const { return GetRemaining(ms); }
  // What is left of one frame period at fps frames per second (1000 / fps ms, truncated), or of
  // 2000 ms when fps is 0.
  uint32_t GetFrameWait(float fps) const;

 private:
  uint64_t m_start = 0;
};

}  // namespace Transport
