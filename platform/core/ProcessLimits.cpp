#include "platform/core/ProcessLimits.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The most descriptors the system lets one process have (fs.nr_open), or 0 when unknown.
rlim_t SystemDescriptorCap() {
  unsigned long long cap = 0;
  if (std::FILE* file = std::fopen("/proc/sys/fs/nr_open", "re")) {
    if (std::fscanf(file, "%llu", &cap) != 1) cap = 0;
    std::fclose(file);
  }
  return static_cast<rlim_t>(cap);
}

}  // namespace

uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY) {
    const rlim_t cap = SystemDescriptorCap();
    if (cap == 0) return limit.rlim_cur;
    wanted = cap;
  }
  if (wanted > limit.rlim_cur) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

int OpenSpareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool RefuseNewcomer(int listener, int* spare) {
  if (*spare < 0) {
    *spare = OpenSpareDescriptor();
    return false;
  }
  ::close(*spare);
  const int newcomer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (newcomer >= 0) ::close(newcomer);
  // Another thread may have taken the freed number meanwhile: then nobody was refused, and the
  // spare comes back when a descriptor is free again.
  *spare = OpenSpareDescriptor();
  return newcomer >= 0;
}

std::string WhyCannotStartThread() {
  // A thread as the program's own are made: the default attributes, and so the default stack.
  pthread_t thread;
  const int error = pthread_create(
      &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  if (error != 0) return std::strerror(error);
  pthread_join(thread, nullptr);
  return "";
}

}  // namespace platform
