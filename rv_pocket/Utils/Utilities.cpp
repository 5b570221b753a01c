#include "rv_pocket/Utils/Utilities.h"

#include <unistd.h>

#include <mutex>

#include "platform/core/Clock.h"

namespace RvPocket {
namespace {

struct TickClock {
  std::mutex lock;
  uint64_t counter = 0;
  uint32_t last = platform::GetTickCount();  // read when the library is loaded
};

TickClock& Clock() {
  static TickClock clock;
  return clock;
}
// Loads the clock with the library, so that the first reading already counts from then.
[[maybe_unused]] const bool g_clockLoaded = (Clock(), true);

}  // namespace

void SafeCloseHandle(int& descriptor) {
  if (descriptor != -1) ::close(descriptor);
  descriptor = -1;
}

int32_t MulDiv64(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return kMulDivByZero;
  const int64_t product = int64_t{a} * b;
  return static_cast<int32_t>(product / c);
}

int DirectoryLength(const char16_t* path) {
  if (path == nullptr) return 0;
  int length = 0;
  for (int i = 0; path[i] != 0; ++i)
    if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') length = i + 1;
  return length;
}

uint64_t Now64() {
  TickClock& clock = Clock();
  std::lock_guard<std::mutex> hold(clock.lock);
  const uint32_t now = platform::GetTickCount();
  clock.counter += static_cast<uint32_t>(now - clock.last);
  clock.last = now;
  return clock.counter;
}

}  // namespace RvPocket
