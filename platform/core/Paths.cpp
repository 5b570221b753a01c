#include "platform/core/Paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {
std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

int CreateUniqueFile(std::string& path) { return mkostemp(path.data(), O_CLOEXEC); }

bool ReplaceFileContents(const std::string& path, std::string_view text, unsigned mode) {
  std::string temp = path + ".XXXXXX";
  int fd = CreateUniqueFile(temp);
  if (fd < 0) return false;
  const bool written = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, text);
  close(fd);
  if (written && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserRoot() {
  std::string root;
  if (const char* env = std::getenv(kUserRootVariable); env && *env) {
    root = env;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    root = std::string(xdg) + "/tarvo";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    root = std::string(home) + "/.local/share/tarvo";
  } else {
    root = "/tmp/tarvo-" + std::to_string(getuid());
  }
  root = StripTrailingSlashes(root);
  MakeDirs(root, 0700);
  return root;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDir() {
  std::string exe = ExecutablePath();
  return exe.empty() ? "." : DirName(exe);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // For the program itself dladdr reports argv[0], which is a bare name after a PATH lookup.
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
      std::strchr(info.dli_fname, '/') == nullptr)
    return ExecutablePath();
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
  return resolved;
}

std::string ModuleDirOf(const void* address) {
  std::string path = ModulePathOf(address);
  return path.empty() ? "." : DirName(path);
}

std::string ToSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace platform
