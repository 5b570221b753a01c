#pragma once
// A thread that its owner stops cooperatively: the owner signals its own stop event, then Finish
// waits a bounded time. A thread that has not ended by then is never killed: it is logged and left
// to finish by itself, so its body must keep what it uses alive through shared ownership.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/sync/Event.h"

namespace Transport {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs body on a new thread; false when no thread could be made or one was already started.
  bool Start(std::function<void()> body);
  bool Started() const { return m_thread.joinable(); }
  // Waits up to timeoutMs for the body to return. True when it did (or nothing was started);
  // false when the thread was left running, which is logged with owner's name.
  bool Finish(uint32_t timeoutMs, const char* owner);

 private:
  std::shared_ptr<platform::Event> m_done;
  std::thread m_thread;
};

}  // namespace Transport
