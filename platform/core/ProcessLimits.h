#pragma once
// Limits of the process that a server adjusts at start, and the queue its listeners ask for.
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace platform {

// Raises the soft limit of open descriptors to the hard limit (or to the most the system allows
// one process, when the hard limit is unlimited), as a long-running server does, since the usual
// soft limit of 1,024 holds only a few hundred connections. Returns the soft limit now in force,
// or 0 when it could not be read.
uint64_t RaiseDescriptorLimit();

// The backlog every listening socket asks for: as many waiting connections as the system allows
// (Linux caps it at net.core.somaxconn). A short queue overflows when many clients arrive at once,
// and each client left out waits a second or more for its connection request to be sent again.
inline constexpr int kListenBacklog = SOMAXCONN;

// A listener keeps one descriptor spare, so that when the process has no descriptor left it can
// still take a newcomer off its queue and close it: otherwise the newcomer would wait in the
// queue, and the listener would poll ready for ever. OpenSpareDescriptor makes the spare (-1 when
// none can be made now).
int OpenSpareDescriptor();
// Closes *spare, accepts and closes one connection waiting on listener, and makes the spare
// again: true when a newcomer was refused. Without a spare it only tries to make one. Calls for
// one spare must not overlap.
bool RefuseNewcomer(int listener, int* spare);

// Why the process cannot start a thread now, in the system's words ("Cannot allocate memory"
// under an address-space limit, "Resource temporarily unavailable" at the thread limit); empty
// when it can. For the line of a program whose start failed with no reason of its own.
std::string WhyCannotStartThread();

}  // namespace platform
