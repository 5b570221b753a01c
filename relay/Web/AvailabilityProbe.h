#pragma once
// Whether a relay's object broker can be reached: binding its retranslator, each step (connect,
// handshake, bind and every call) bounded, so a silent or hostile peer costs at most the limit.
#include <cstdint>

#include "kernel/base/Events.h"

namespace ZPRRelay {

inline constexpr uint32_t kAvailabilityLimitMs = 10000;

// Binds the retranslator at `brokerAddress` ("host:port") and lets it go at once: 0 bound,
// kNotBound (also when `stop` is set meanwhile).
inline constexpr int kNotBound = -1;
int ProbeRetranslator(const char* brokerAddress, uint32_t limitMs, const ZPRKernel::EventHandle& stop);

class AvailabilityTest {
 public:
  // Asks the public relay at `publicBrokerAddress` to bind the retranslator at `addressToTest`:
  // 0 it could, or one of these.
  static constexpr int kPublicNotBound = -3;  // the public relay's retranslator
  static constexpr int kTestFailed = -4;      // the call failed, or the public relay could not bind back
  static int DoTest(const char* addressToTest, const char* publicBrokerAddress,
                    uint32_t limitMs = kAvailabilityLimitMs);
};

}  // namespace ZPRRelay
