/*
 * Ends a worker within one time budget: closing the gate may use part of it, and the join gets
 * only the rest.
 */
#include "transport/Utils/EndWorker.h"

#include "platform/core/Clock.h"
#include "shared/LogHook.h"

namespace Transport {

bool EndWorker(platform::Worker& worker, platform::CallGate* gate, uint32_t ms, const char* owner) {
  const uint64_t start = platform::NowMs();
  worker.Stop();
  if (gate != nullptr) gate->Close(ms);
  const uint64_t spent = platform::NowMs() - start;
  // With ms 500 and 300 spent, 200 remain; the test keeps the unsigned subtraction from wrapping.
  const bool ended = worker.Join(spent >= ms ? 0 : static_cast<uint32_t>(ms - spent));
  if (!ended && worker.Started())
    Shared::LogLine("%s: thread did not end within %u ms; left to finish by itself.\n",
                    owner != nullptr ? owner : "worker", ms);
  return ended;
}

}  // namespace Transport
