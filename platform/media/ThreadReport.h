#pragma once
// How the media layer tells that a thread did not end within its bounded wait and was left to
// finish by itself. The layer sits below the logging bridge, so the line goes to standard error.
#include <cstdint>

namespace platform {

void ReportThreadLeftRunning(const char* owner, uint32_t waitedMs);

}  // namespace platform
