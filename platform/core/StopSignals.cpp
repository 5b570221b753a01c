/*
 * Adds the two stop signals to the calling thread's mask, keeping signals already blocked there.
 */
#include "platform/core/StopSignals.h"

#include <pthread.h>

namespace platform {

sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

}  // namespace platform
