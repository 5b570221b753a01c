#pragma once
// Limits of the process that a server adjusts at start.
#include <cstdint>

namespace platform {

// Raises the soft limit of open descriptors to the hard limit (or to the most the system allows
// one process, when the hard limit is unlimited), as a long-running server does, since the usual
// soft limit of 1,024 holds only a few hundred connections. Returns the soft limit now in force,
// or 0 when it could not be read.
uint64_t RaiseDescriptorLimit();

}  // namespace platform
