#include "platform/core/Paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

namespace {

// Where a refused root points the callers that only take a path: no file can be made below a
// device.
constexpr const char* kRefusedRoot = "/dev/null/tarvo-refused";

std::string SystemReason(int error) { return std::strerror(error); }

std::string ModeText(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return mode;
}

// The home folder of the effective user in the password database, "" when it has none.
std::string LookUpPasswordDatabaseHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return "";
  return found->pw_dir;
}

// The same, looked up once for each user the process runs as: the database does not change
// under a running program, and the root is asked for at every registry call.
std::string PasswordDatabaseHome() {
  static std::mutex lock;
  static uid_t user = static_cast<uid_t>(-1);
  static std::string home;
  std::lock_guard<std::mutex> hold(lock);
  if (user != geteuid()) {
    user = geteuid();
    home = LookUpPasswordDatabaseHome();
  }
  return home;
}

// A root that a setting or the home folder names: made when missing; refused when it is not a
// folder, belongs to another user or others may write in it.
std::string CheckNamedRoot(const std::string& root) {
  if (!MakeDirs(root, 0700)) {
    const int error = errno;  // the failed mkdir's
    struct stat st {};
    if (stat(root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return root + ": " + SystemReason(ENOTDIR);
    return root + ": cannot be made: " + SystemReason(error);
  }
  struct stat st {};
  if (stat(root.c_str(), &st) != 0) return root + ": " + SystemReason(errno);
  if (st.st_uid != geteuid())
    return root + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
           std::to_string(geteuid()) + ")";
  if ((st.st_mode & S_IWOTH) != 0) return root + " may be written by every user (mode " + ModeText(st) + ")";
  return "";
}

// The last resort below /tmp, where anybody may have made the name first: used only when this
// user made it now or owns it, not as a link, with mode 0700.
std::string CheckTemporaryRoot(const std::string& root) {
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return root + ": cannot be made: " + SystemReason(errno);
  struct stat st {};
  if (lstat(root.c_str(), &st) != 0) return root + ": " + SystemReason(errno);
  if (!S_ISDIR(st.st_mode)) return root + " is not a folder (it may have been put there by another user)";
  const std::string mode = ModeText(st);
  if (st.st_uid != geteuid())
    return root + " was made by user " + std::to_string(st.st_uid) + " (mode " + mode +
           "), not by this user: set HOME or TARVO_ROOT";
  if ((st.st_mode & 077) != 0) return root + " may be used by other users (mode " + mode + "): set HOME or TARVO_ROOT";
  return "";
}

}  // namespace

UserRootChoice ChooseUserRoot() {
  UserRootChoice choice;
  if (const char* env = std::getenv(kUserRootVariable); env && *env) {
    choice.path = StripTrailingSlashes(env);
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    choice.path = StripTrailingSlashes(std::string(xdg) + "/tarvo");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    choice.path = StripTrailingSlashes(std::string(home) + "/.local/share/tarvo");
  } else {
    const std::string databaseHome = PasswordDatabaseHome();
    if (!databaseHome.empty() && databaseHome != "/") {
      choice.path = StripTrailingSlashes(databaseHome + "/.local/share/tarvo");
    } else {
      choice.path = "/tmp/tarvo-" + std::to_string(geteuid());
      choice.problem = CheckTemporaryRoot(choice.path);
      return choice;
    }
  }
  choice.problem = CheckNamedRoot(choice.path);
  return choice;
}

std::string UserRoot() {
  UserRootChoice choice = ChooseUserRoot();
  return choice.problem.empty() ? choice.path : kRefusedRoot;
}

std::string UserRootProblem() { return ChooseUserRoot().problem; }

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return PasswordDatabaseHome();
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
