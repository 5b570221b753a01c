#pragma once
// Starting a kernel thread whose creator holds a reference of its own.
#include "kernel/base/Thread.h"

namespace ZPRKernel {

// Starts `thread` and returns Start's result. A thread that never ran (no slot, no thread)
// still holds its initial reference, meant for its procedure; it is dropped here, so the
// caller's own reference is then the last. A thread that ran (its OnStart may have failed)
// drops that reference itself, as its procedure ends.
inline int StartKernelThread(Thread& thread) {
  const int started = thread.Start();
  if (started < 0 && !thread.HasRun()) thread.Release();
  return started;
}

}  // namespace ZPRKernel
