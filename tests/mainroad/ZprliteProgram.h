#pragma once
// The capture-server program as the main-road tests start it in a process of its own: it shares
// the test's per-user folder (registry, win.ini), creates the browser library's capture control
// over the synthetic camera, logs in at a public relay (which asks the public pages) and
// broadcasts there.
#include <cstdint>

#include "platform/core/Clock.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace mainroad {

// Registers the capture control's class for the program and writes its profile: its own relay on
// free ports, the login and the broadcast at `relay`, the public pages at webPort. False when the
// class could not be registered or no ports were free.
bool PrepareZprlite(const ZPRRelay::testing_support::TestRelay& relay, uint16_t webPort);

// Waits up to ms for done() to hold, looking every 50 ms.
template <class Done>
bool WaitFor(Done done, uint32_t ms) {
  const uint64_t end = platform::NowMs() + ms;
  while (!done()) {
    if (platform::NowMs() >= end) return false;
    platform::SleepMs(50);
  }
  return true;
}

}  // namespace mainroad
