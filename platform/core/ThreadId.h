#pragma once
// The kernel's id of the calling thread (what GetCurrentThreadId answers): unique among the
// process's live threads and never 0.
#include <cstdint>

namespace platform {

uint32_t GetCurrentThreadId();

}  // namespace platform
