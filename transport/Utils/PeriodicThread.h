#pragma once
// A worker paced by a frame rate. Its client's OnTick runs over and over: a negative result ends
// the thread, a positive one waits 10 ms before the next call, 0 waits for the rest of the frame
// period (1000 / rate ms from the call's start; 2000 ms at rate 0). Setting the stop event ends
// any wait at once. The player redraws at rate 50, its full-screen window at 20.
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "transport/Utils/WorkerThread.h"

namespace Transport {

class IPeriodicClient {
 public:
  virtual ~IPeriodicClient() = default;
  // state starts at -1 and is kept between calls; the client may change it.
  virtual int OnTick(int* state) = 0;
};

class CPeriodicThread {
 public:
  static constexpr uint32_t kBusyWaitMs = 10;
  static constexpr uint32_t kStartWaitMs = 20000;
  static constexpr uint32_t kStopWaitMs = 20000;

  // client is not owned and must outlive the thread.
  CPeriodicThread(IPeriodicClient* client, float rate);
  // Sets stop and waits up to the stop bound for the thread; a thread still running then is left
  // to finish by itself.
  virtual ~CPeriodicThread();
  CPeriodicThread(const CPeriodicThread&) = delete;
  CPeriodicThread& operator=(const CPeriodicThread&) = delete;

  // Creates the thread and returns once it runs: 1, or 0 when it could not be made or did not
  // start within kStartWaitMs (or was started before).
  int Start();

  // Shortens the destructor's bound (tests).
  void SetStopWait(uint32_t ms) { m_stopWaitMs = ms; }

 private:
  struct Shared {
    platform::Event stop{platform::EventKind::Manual};
    platform::Event started{platform::EventKind::Auto};
    IPeriodicClient* client;
    float rate;
    int state = -1;
  };
  static void Run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> m_shared;
  WorkerThread m_thread;
  uint32_t m_stopWaitMs = kStopWaitMs;
};

}  // namespace Transport
