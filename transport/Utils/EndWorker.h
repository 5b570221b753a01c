#pragma once
// How an owner ends its worker (platform/sync/Worker.h) within its bound.
#include <cstdint>

#include "platform/sync/CallGate.h"
#include "platform/sync/Worker.h"

namespace Transport {

// Gives the worker its stop signal, closes the gate of its calls into the owner (may be null: no
// call enters from now on, and one inside is waited for) and joins it, all within ms. A worker
// still running then is logged under the owner's name and left to finish by itself. True when it
// ended.
bool EndWorker(platform::Worker& worker, platform::CallGate* gate, uint32_t ms, const char* owner);

}  // namespace Transport
