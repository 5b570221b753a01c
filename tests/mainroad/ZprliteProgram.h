#pragma once
// The capture-server program as the main-road tests start it in a process of its own: it shares
// the test's per-user folder (registry, win.ini), creates the browser library's capture control
// over the synthetic camera, logs in at a public relay (which asks the public pages) and
// broadcasts there.
#include <cstdint>

#include "kernel/base/Thread.h"
#include "platform/core/Clock.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace Testing {

// Registers the capture control's class for the program and writes its profile: its own relay on
// free ports, the login and the broadcast at `relay`, the public pages at webPort. False when the
// class could not be registered or no ports were free.
bool PrepareZprlite(const ZPRRelay::Testing::TestRelay& relay, uint16_t webPort);

// The public pages, and the public relay that logs in and out there and carries the channel, with
// the program's profile written for them.
struct PublicSide {
  PublicSide() : web(0), relay(web.Port()) {}
  // False when the pages or the relay did not start, or the profile could not be written.
  bool Ready() { return web.Running() && relay.Running() && PrepareZprlite(relay, web.Port()); }

  // The kernel's threads are set up before the relay starts its own.
  struct KernelThreads {
    KernelThreads() { ZPRKernel::InitThreads(); }
  } threads;
  Fakes::FakeWebPages web;
  ZPRRelay::Testing::TestRelay relay;
};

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

}  // namespace Testing
