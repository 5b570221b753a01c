/*
 * Formats the owner's name and the wait into one line on stderr.
 */
#include "platform/media/ThreadReport.h"

#include <cstdio>

namespace platform {

void ReportThreadLeftRunning(const char* owner, uint32_t waitedMs) {
  std::fprintf(stderr, "%s: thread did not end within %u ms; left to finish by itself.\n", owner, waitedMs);
}

}  // namespace platform
