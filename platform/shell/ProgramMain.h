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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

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

// The system's reason for the first write to standard output that failed, 0 while none has.
inline std::atomic<int>& StandardOutputFailure() noexcept {
  static std::atomic<int> error{0};
  return error;
}

// Flushes standard output: false when a write to it has failed, now or before, the first
// failure's reason kept for StandardOutputWritten. A program that flushes as it prints (a line a
// result) calls this rather than fflush, since a failed write's buffer is dropped and a later
// flush succeeds with nothing left to say why.
inline bool FlushStandardOutput() noexcept {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) return true;
  int none = 0;
  StandardOutputFailure().compare_exchange_strong(none, flushed ? -1 : error != 0 ? error : -1);
  return false;
}

// What a program says once its standard output has failed, with the first failure's reason.
inline std::string StandardOutputProblem() {
  const int error = StandardOutputFailure().load();
  return std::string("cannot write its result on standard output: ") +
         (error > 0 ? std::strerror(error) : "a write to it failed");
}

// Whether everything the program printed on standard output reached it: flushes it and, when a
// write failed (a full disk, a pipe whose reader has gone while SIGPIPE is ignored), says so on
// standard error with the system's reason. A program whose result is what it prints ends with
// its failure code when this is false, since its job was not done. std::cout writes through
// stdout, so this covers it too.
inline bool StandardOutputWritten(const char* program) noexcept {
  if (FlushStandardOutput()) return true;
  try {
    std::fprintf(stderr, "%s: %s\n", program, StandardOutputProblem().c_str());
  } catch (...) {
    std::fprintf(stderr, "%s: cannot write its result on standard output\n", program);
  }
  std::fflush(stderr);
  return false;
}

}  // namespace platform
