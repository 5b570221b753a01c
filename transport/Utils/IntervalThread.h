#pragma once
// The capture window's sound worker: it calls the frame sink's AudioTick in a loop, once per
// period measured from each tick's start. A negative result ends the thread, a positive one asks
// for another call after 100 ms, 0 waits for the rest of the period; setting the stop event ends
// any wait at once. It is made suspended and runs once resumed.
#include <cstdint>
#include <memory>

#include "platform/sync/CallGate.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "transport/CaptureSite/CaptureFrameSink.h"

namespace Transport {

class CIntervalThread {
 public:
  static constexpr uint32_t kRetryWaitMs = 100;
  static constexpr uint32_t kStartWaitMs = 20000;
  static constexpr uint32_t kStopWaitMs = 5000;

  // client is not owned; it is not called any more once this object is gone.
  CIntervalThread(ICaptureFrameSink* client, uint32_t periodMs);
  // Stops the thread, waiting up to the stop bound for a tick in progress; a thread still
  // running then is left to finish by itself and calls the client no more.
  virtual ~CIntervalThread();
  CIntervalThread(const CIntervalThread&) = delete;
  CIntervalThread& operator=(const CIntervalThread&) = delete;

  // Makes the thread, which waits for Resume: 1, or 0 when it cannot be made (or exists).
  int Create();
  // Lets the made thread run and returns once it runs: 1, or 0 without a thread or when it did
  // not start within kStartWaitMs.
  int Resume();

  void SetStopWait(uint32_t ms) { m_stopWaitMs = ms; }

 private:
  // The request that lets a made thread run.
  static constexpr int kResumeRequest = 0;

  // What the thread touches, shared with it.
  struct WorkerState {
    platform::Event started{platform::EventKind::Auto};
    platform::CallGate gate;  // of the client's calls
    ICaptureFrameSink* client;
    uint32_t periodMs;
  };
  // self is only handed to the client, whose tick names its caller.
  static void Run(WorkerState& shared, platform::RequestQueue& requests, CIntervalThread* self);

  std::shared_ptr<WorkerState> m_shared;
  platform::Worker m_worker;
  uint32_t m_stopWaitMs = kStopWaitMs;
};

}  // namespace Transport
