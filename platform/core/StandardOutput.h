#pragma once
// Whether what a program printed on standard output reached it. A program whose result is what it
// prints ends with its failure code when it did not: a full disk, or a pipe whose reader has gone
// while SIGPIPE is ignored, would otherwise end it with 0 and nothing written.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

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

// Writes `text` on standard output: false when the write failed, its reason kept as a failed
// flush's is (a later flush finds nothing left to say why).
inline bool WriteStandardOutput(const std::string& text) noexcept {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
  const int error = errno;
  int none = 0;
  StandardOutputFailure().compare_exchange_strong(none, error != 0 ? error : -1);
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
