#pragma once
// The kernel's locks: a re-entrant critical section and the scoped holder that enters it on
// construction and leaves it on destruction, for locks that must be left on every path.
#include "platform/sync/Event.h"

namespace ZPRKernel {

using CriticalSection = platform::CriticalSection;
using ScopedLock = platform::ScopedLock;

}  // namespace ZPRKernel
