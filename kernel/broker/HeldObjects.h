#pragma once
// Whether the remote objects a client holds still stand. A client that keeps stubs bound while
// its user works (a broadcast, an open dialog) asks this on a timer, so it hears that an object
// ended or that the connection under it broke, says so, and stops calling it. No event tells of
// a break, and a stub without an event sink hears of a close from nothing either.
#include <initializer_list>

#include "kernel/broker/ObjectStub.h"

namespace ZPRKernel {

enum class HeldObjectState {
  kStanding,  // every object is bound and its pipe open
  kEnded,     // one was closed (by its owner or the server), or is not bound at all
  kBroken,    // the connection under one broke: the server may still hold the objects
};

// The state of a set of held stubs: kBroken when any pipe broke, else kEnded when any pipe is no
// longer open or a stub is null or unbound, else kStanding.
HeldObjectState CheckHeldObjects(std::initializer_list<ObjectStub*> stubs);

}  // namespace ZPRKernel
