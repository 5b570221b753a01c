#pragma once
// A worker paced by a frame rate that calls its client's OnTick repeatedly. After each call: below
// 0 the thread ends, above 0 it pauses 10 ms, and 0 pauses until the frame period is over (1000 / rate ms from the call's start; 2000 ms at rate 0). Setting the stop event ends
// any wait at once. The player redraws at rate 50, its full-screen window at 20.
#include <cstdint>
#include <memory>

#include "platform/sync/CallGate.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"

namespace Transport {

class IPeriodicClient {
 public:
  virtual ~IPeriodicClient() = default;
  // What OnTick answers (any negative value ends the thread, any positive one is "again soon").
  static constexpr int kStopTicking = -1;
  static constexpr int kTickNextFrame = 0;  // next call after the rest of the frame period
  static constexpr int kTickAgainSoon = 1;  // next call after kBusyWaitMs
  // state starts at -1 and is kept between calls; the client may change it.
  virtual int OnTick(int* state) = 0;
};

class CPeriodicThread {
 public:
  static constexpr uint32_t kBusyWaitMs = 10;
  static constexpr uint32_t kStartWaitMs = 20000;
  static constexpr uint32_t kStopWaitMs = 20000;

  // client is not owned; it is not called any more once this object is gone.
  CPeriodicThread(IPeriodicClient* client, float rate);
  // Stops the thread, waiting up to the stop bound for a tick in progress; a thread still
  // running then is left to finish by itself and calls the client no more.
  virtual ~CPeriodicThread();
  CPeriodicThread(const CPeriodicThread&) = delete;
  CPeriodicThread& operator=(const CPeriodicThread&) = delete;

  // Creates the thread and returns once it runs: 1, or 0 when it could not be made or did not
  // start within kStartWaitMs (or was started before).
  int Start();

  // Shortens the destructor's bound (tests).
  void SetStopWait(uint32_t ms) { m_stopWaitMs = ms; }

 private:
  // What the thread touches, shared with it.
  struct WorkerState {
    platform::Event started{platform::EventKind::Auto};
    platform::CallGate gate;  // of the client's calls
    IPeriodicClient* client;
    float rate;
    int state = -1;
  };
  static void Run(WorkerState& shared, platform::RequestQueue& requests);

  std::shared_ptr<WorkerState> m_shared;
  platform::Worker m_worker;
  uint32_t m_stopWaitMs = kStopWaitMs;
};

}  // namespace Transport
