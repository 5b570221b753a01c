#pragma once
// How every program of the build answers "--help": with its usage on standard output and exit
// code 0, before it looks at its other arguments, starts a display or touches a file, so that
// asking how to use a program never runs it (nor takes "--help" for a file name or a server).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/StandardOutput.h"

namespace platform {

// True once `usage` has been printed because an argument is "--help"; the program then ends
// with 0. An answer that standard output did not take is no answer: the program says so and
// ends here with 1, before it has started anything, so that a script asking for the usage never
// takes a lost one for given.
inline bool AnswerHelp(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0) continue;
    std::fputs(usage, stdout);
    const char* slash = std::strrchr(argv[0], '/');
    if (!StandardOutputWritten(slash != nullptr ? slash + 1 : argv[0])) std::exit(1);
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
