/*
 * Reduces a list of stubs to the worst state found among their client pipes.
 */
#include "kernel/broker/HeldObjects.h"

#include "kernel/broker/ClientPipe.h"

namespace ZPRKernel {

HeldObjectState CheckHeldObjects(std::initializer_list<ObjectStub*> stubs) {
  HeldObjectState state = HeldObjectState::kStanding;
  for (ObjectStub* stub : stubs) {
    const RefPtr<ClientPipe> pipe = stub != nullptr ? stub->GetClientPipe() : RefPtr<ClientPipe>();
    if (pipe && pipe->IsBroken()) return HeldObjectState::kBroken;
    // No return here: a later stub may still show a break, which outranks this.
    if (!pipe || !pipe->IsOpen()) state = HeldObjectState::kEnded;
  }
  return state;
}

}  // namespace ZPRKernel
