#pragma once
// How every program of the build answers "--help": with its usage on standard output and exit
// code 0, before it looks at its other arguments, starts a display or touches a file, so that
// asking how to use a program never runs it (nor takes "--help" for a file name or a server).
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

// True once `usage` has been printed because an argument is "--help"; the program then ends
// with 0.
inline bool AnswerHelp(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0) continue;
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return true;
  }
  return false;
}

// Says what is wrong with the command line (when `why` is not empty, after the program's name)
// and the usage on standard error; returns `code`, the program's exit code for a usage error.
inline int TellUsage(const char* program, const std::string& why, const char* usage, int code = 2) {
  if (!why.empty()) std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  std::fputs(usage, stderr);
  return code;
}

}  // namespace platform
