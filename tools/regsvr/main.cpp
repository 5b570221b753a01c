// regsvr LIB [/u]: registers an in-process server (its DllRegisterServer writes its classes
// under HKEY_CLASSES_ROOT of the root folder's registry) or, with /u, unregisters it. The same
// as `tarvoreg register|unregister`, for a library named by any path.
//
// Exit codes: 0 done; 1 the library could not be loaded, has no such entry point or it failed;
// 2 usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/core/ProgramUsage.h"
#include "platform/registry/RegistryTool.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, "usage: regsvr LIB [/u]\n")) return 0;
  const bool unregister = argc == 3 && (std::strcmp(argv[2], "/u") == 0 || std::strcmp(argv[2], "/U") == 0);
  if (argc < 2 || argc > 3 || (argc == 3 && !unregister)) {
    std::fprintf(stderr, "usage: regsvr LIB [/u]\n");
    return platform::kRegistryToolUsage;
  }
  // The library the user named, by its absolute path, so that it is what gets loaded.
  char resolved[PATH_MAX];
  std::string why;
  if (realpath(argv[1], resolved) == nullptr) {
    why = platform::PathError(argv[1], errno);
  } else if (const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC); fd < 0) {
    why = platform::PathError(argv[1], errno);
  } else {
    struct stat about {};
    if (::fstat(fd, &about) == 0 && S_ISDIR(about.st_mode)) why = platform::PathError(argv[1], EISDIR);
    ::close(fd);
  }
  if (!why.empty()) {
    std::fprintf(stderr, "regsvr: %s\n", why.c_str());
    return platform::kRegistryToolFailed;
  }
  const int result =
      platform::RunRegistryTool({unregister ? "unregister" : "register", resolved}, std::cout, std::cerr);
  if (result == platform::kRegistryToolDone)
    std::printf("%s %s\n", unregister ? "unregistered" : "registered", resolved);
  return result;
} catch (...) {
  return platform::EndOnEscapedException("regsvr", 1);
}
