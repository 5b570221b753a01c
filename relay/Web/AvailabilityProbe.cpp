#include "relay/Web/AvailabilityProbe.h"

#include "kernel/base/Events.h"
#include "kernel/broker/PipeManager.h"
#include "relay/Stubs/RelayStubs.h"

namespace ZPRRelay {
namespace {

// A pipe manager whose connect and handshake are bounded by `limitMs`.
void BoundConnects(ZPRKernel::PipeManager& manager, uint32_t limitMs) {
  ZPRKernel::ConnectLimits limits;
  limits.connectMs = limitMs;
  limits.handshakeMs = limitMs;
  manager.SetConnectLimits(limits);
}

// Binds the retranslator at `brokerAddress` through `manager`, waiting at most `limitMs` for
// each step: the bound stub, or null.
ZPRKernel::RefPtr<RetranslatorStub> BindRetranslator(ZPRKernel::PipeManager& manager,
                                                     const char* brokerAddress,
                                                     const ZPRKernel::EventHandle& stop, uint32_t limitMs) {
  BoundConnects(manager, limitMs);
  return BindStub<RetranslatorStub>(manager, nullptr, brokerAddress, kRetranslatorId, stop, limitMs);
}

}  // namespace

int ProbeRetranslator(const char* brokerAddress, uint32_t limitMs, const ZPRKernel::EventHandle& stop) {
  ZPRKernel::PipeManager manager(0, stop);
  return BindRetranslator(manager, brokerAddress, stop, limitMs) ? 0 : kNotBound;
}

int AvailabilityTest::DoTest(const char* addressToTest, const char* publicBrokerAddress, uint32_t limitMs) {
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::PipeManager manager(0, stop);
  ZPRKernel::RefPtr<RetranslatorStub> stub = BindRetranslator(manager, publicBrokerAddress, stop, limitMs);
  if (!stub) return kPublicNotBound;
  // The public relay spends up to the limit on its own probe, so this call waits longer.
  stub->SetCallLimit(3 * limitMs);
  ZPRKernel::AttributeList arguments;
  arguments.Set("address", addressToTest);
  ZPRKernel::AttributeList result;
  return stub->TestAvailability(arguments, result) == 0 ? 0 : kTestFailed;
}

}  // namespace ZPRRelay
