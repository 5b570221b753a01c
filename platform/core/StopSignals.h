#pragma once
// The signals that ask a program to stop (SIGINT, SIGTERM), taken on one thread of its choice.
#include <signal.h>

namespace platform {

// Blocks SIGINT and SIGTERM in the calling thread and returns the set, for sigwait or
// sigtimedwait on the thread that is to take them. Called before any other thread starts, so
// that every thread made later inherits the mask and only that waiter sees the signals.
sigset_t BlockStopSignals();

}  // namespace platform
