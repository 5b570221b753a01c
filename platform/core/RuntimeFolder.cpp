/*
 * Settles on one private folder for all processes sharing a user root, and turns object names into
 * single file names for it. Both functions report failure as an empty string, so callers must test
 * each result before joining them.
 */
#include "platform/core/RuntimeFolder.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/Paths.h"
#include "platform/core/StableHash.h"

namespace platform {
namespace {

// A socket address holds 107 bytes; the folder leaves room for "/window." and a process id.
constexpr size_t kLongestFolder = 80;

bool IsOurPrivateFolder(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link put under this name fails the folder test.
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string RuntimeFolder() {
  const std::string root = UserRoot();
  std::string folder = root + "/run";
  if (folder.size() > kLongestFolder) {
    std::string base = "/tmp";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
      struct stat st {};
      // At most 39 bytes here and 34 from the name below make 73, within kLongestFolder.
      if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && std::strlen(runtime) < 40) base = runtime;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/tarvo-%u-%016llx", static_cast<unsigned>(geteuid()),
                  static_cast<unsigned long long>(StableHash(root)));
    folder = base + name;
  }
  // A refused root lies below /dev/null, so mkdir fails here; an existing folder must still pass
  // the ownership check.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return IsOurPrivateFolder(folder) ? folder : std::string();
}

std::string RuntimeFileName(std::string_view kind, std::string_view name) {
  if (name.empty()) return std::string();
  std::string file(kind);
  file += '.';
  for (unsigned char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (plain) {
      file += static_cast<char>(c);
    } else {
      char escaped[4];
      // Kind "event" and name "a/b" give "event.a%2Fb".
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      file += escaped;
    }
    if (file.size() > NAME_MAX) return std::string();
  }
  return file;
}

}  // namespace platform
