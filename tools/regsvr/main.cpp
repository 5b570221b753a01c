// regsvr LIB [/u]: registers an in-process server (its DllRegisterServer writes its classes
// under HKEY_CLASSES_ROOT of the root folder's registry) or, with /u, unregisters it.
//
// Exit codes: 0 done; 1 the library could not be loaded; 2 usage; 3 it has no such entry point;
// 4 the entry point failed (its result is printed).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/Runtime.h"
#include "platform/shell/Library.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitNotLoaded = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoEntry = 3;
constexpr int kExitFailed = 4;

int Usage() {
  std::fprintf(stderr, "usage: regsvr LIB [/u]\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return Usage();
  bool unregister = false;
  if (argc == 3) {
    if (std::strcmp(argv[2], "/u") != 0 && std::strcmp(argv[2], "/U") != 0 && std::strcmp(argv[2], "-u") != 0)
      return Usage();
    unregister = true;
  }
  // The library is the one the user named: its absolute path, so that it is what gets loaded.
  char resolved[PATH_MAX];
  if (realpath(argv[1], resolved) == nullptr) {
    std::fprintf(stderr, "regsvr: %s: no such file\n", argv[1]);
    return kExitNotLoaded;
  }
  platform::DynamicLibrary library;
  if (library.Load(resolved) != platform::DynamicLibrary::kLoaded) {
    std::fprintf(stderr, "regsvr: %s could not be loaded: %s\n", resolved, library.Error().c_str());
    return kExitNotLoaded;
  }
  const char* entryName = unregister ? platform::kDllUnregisterServerName : platform::kDllRegisterServerName;
  auto entry = reinterpret_cast<platform::DllRegisterServerFunction>(library.Symbol(entryName));
  if (entry == nullptr) {
    std::fprintf(stderr, "regsvr: %s has no %s\n", resolved, entryName);
    return kExitNoEntry;
  }
  const platform::HRESULT hr = entry();
  // Code the server registered may run until the process ends.
  library.KeepLoaded();
  if (platform::FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s failed: 0x%08X\n", entryName, static_cast<unsigned>(hr));
    return kExitFailed;
  }
  std::printf("%s %s\n", unregister ? "unregistered" : "registered", resolved);
  return kExitDone;
}
