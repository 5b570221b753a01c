#pragma once
// What a process spends, as /proc shows it: open descriptors and threads.
#include <dirent.h>

#include <cstdint>

#include "platform/core/Clock.h"

namespace platform::Testing {

// Entries of a /proc/self folder.
inline int CountEntries(const char* folder) {
  int count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

// Open descriptors, without the one that reads the list.
inline int CountOpenDescriptors() { return CountEntries("/proc/self/fd") - 1; }
inline int CountThreads() { return CountEntries("/proc/self/task"); }

// The value of `count` once it has held still for 200 ms (waiting at most 3 s): threads and
// descriptors of connections that are still starting or ending settle first.
template <class Count>
int SettledCount(Count count) {
  int value = count();
  const uint64_t end = NowMs() + 3000;
  for (int still = 0; still < 10 && NowMs() < end; ++still) {
    SleepMs(20);
    const int now = count();
    if (now != value) {
      value = now;
      still = -1;
    }
  }
  return value;
}

}  // namespace platform::Testing
