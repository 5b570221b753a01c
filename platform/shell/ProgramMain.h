#pragma once
// The first and last guards of every program's main. First, standard descriptors it was started
// without are put back on /dev/null; last, an exception that would leave main (and end the
// process with abort and no word of why) is told on standard error as one line and the program
// ends with its documented failure code. Used as a function-try-block:
//
//   int main(int argc, char** argv) try {
//     platform::OpenClosedStandardDescriptors();
//     ...
//   } catch (...) {
//     return platform::EndOnEscapedException("name", kFailed);
//   }
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/core/StandardOutput.h"

namespace platform {

// Called first in every program's main. A program started with standard input, output or error
// closed (`prog >&- 2>&-`, as some launchers and daemons start theirs) would get the next file it
// opens (a log, a clip, an output file) as that descriptor, and its printed lines and messages
// would be written into that file. Each closed one is opened on /dev/null instead, in order, so
// the lowest free descriptor is the one being filled; where /dev/null cannot be opened (a bare
// chroot), the root folder holds the place: reads and writes on it fail, and nothing is written
// where it does not belong.
inline void OpenClosedStandardDescriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
    if (opened < 0 || opened == fd) continue;
    ::dup2(opened, fd);
    ::close(opened);
  }
}

// Called in a catch handler: says what was thrown, with the program's name, and returns `code`.
inline int EndOnEscapedException(const char* program, int code) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::exception& thrown) {
    std::fprintf(stderr, "%s: unexpected failure: %s\n", program, thrown.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", program);
  }
  std::fflush(stderr);
  return code;
}

}  // namespace platform
