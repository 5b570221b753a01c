#include "platform/registry/Profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/registry/IniText.h"
#include "platform/shell/Folders.h"

namespace platform {
namespace {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first change to a profile file that could not be kept.
std::mutex g_lostMutex;
std::string g_lost;

// Why a file that could not be opened in a folder that is missing could not be made there: the
// nearest folder that is there may not be written (a read-only file system), else the folder is
// missing.
int MissingFolderReason(const std::string& path) {
  std::string folder = path;
  struct stat info {};
  do {
    const size_t slash = folder.find_last_of('/');
    folder.resize(slash == std::string::npos || slash == 0 ? 1 : slash);
  } while (folder.size() > 1 && stat(folder.c_str(), &info) != 0);
  return access(folder.c_str(), W_OK) != 0 ? errno : ENOENT;
}

void NoteLost(const std::string& path, int error) {
  if (error == ENOENT) error = MissingFolderReason(path);
  const std::string why = error == EWOULDBLOCK ? "another writer held it for " + std::to_string(kProfileLockTimeoutMs) + " ms"
                          : error != 0         ? std::strerror(error)
                                               : "a write to it failed";
  const std::lock_guard<std::mutex> hold(g_lostMutex);
  if (g_lost.empty()) g_lost = path + ": " + why;
}

// Results of LockCurrentFile besides the locked descriptor.
constexpr int kLockNotOpened = -1;  // the file could not be opened or created
constexpr int kLockTimedOut = -1;   // another writer held it for kProfileLockTimeoutMs

// Takes the file's lock within kProfileLockTimeoutMs: the locked descriptor, kLockNotOpened or
// kLockTimedOut. After the wait the path may name a newer file (another writer replaced it), so
// the lock only counts when it is on the current file.
int LockCurrentFile(const std::string& path) {
  const uint64_t deadline = NowMs() + kProfileLockTimeoutMs;
  while (true) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return kLockNotOpened;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat locked {
      }, current{};
      if (fstat(fd, &locked) == 0 && stat(path.c_str(), &current) == 0 && locked.st_ino == current.st_ino &&
          locked.st_dev == current.st_dev)
        return fd;
    }
    close(fd);
    if (NowMs() >= deadline) return kLockTimedOut;
    SleepMs(2);
  }
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

std::string TrimRight(std::string_view text) {
  const size_t end = text.find_last_not_of(" \t");
  return std::string(end == text.npos ? std::string_view() : text.substr(0, end + 1));
}

}  // namespace

std::string ProfileFilePath(std::string_view file) {
  std::string path = LocalPath(std::string(file));
  if (path.find('/') == std::string::npos) path = GetWindowsDirectory() + "/" + path;
  return path;
}

std::string WinIniPath() { return ProfileFilePath("win.ini"); }

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultText, std::string_view file, size_t bufferSize) {
  std::optional<std::string> value;
  if (std::optional<std::string> text = ReadWholeFile(ProfileFilePath(file)))
    value = IniLookup(*text, section, key);
  std::string result = value ? *value : TrimRight(defaultText);
  if (bufferSize == 0) return "";
  if (result.size() > bufferSize - 1) result.resize(bufferSize - 1);
  return result;
}

std::vector<std::string> GetPrivateProfileKeys(std::string_view section, std::string_view file,
                                               size_t bufferBytes) {
  std::vector<std::string> keys;
  std::optional<std::string> text = ReadWholeFile(ProfileFilePath(file));
  if (!text || bufferBytes == 0) return keys;
  size_t used = 1;  // the list's final zero
  for (std::string& key : IniKeys(*text, section)) {
    if (used + key.size() + 1 > bufferBytes) break;
    used += key.size() + 1;
    keys.push_back(std::move(key));
  }
  return keys;
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         std::string_view file) {
  const std::string text = GetPrivateProfileString(section, key, "", file);
  if (text.empty()) return defaultValue;
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

bool WritePrivateProfileString(std::string_view section, const char* key, const char* value,
                               std::string_view file) {
  if (HasLineBreak(section) || (key && HasLineBreak(key)) || (value && HasLineBreak(value))) return false;
  const std::string path = ProfileFilePath(file);
  errno = 0;
  const int fd = LockCurrentFile(path);
  if (fd < 0) {
    NoteLost(path, errno);
    return false;
  }
  bool ok = false;
  struct stat info {};
  if (std::optional<std::string> text = ReadWholeFile(path); text && fstat(fd, &info) == 0) {
    const std::string updated = IniUpdate(*text, section, key, value);
    ok = updated == *text || ReplaceFileContents(path, updated, info.st_mode & 07777);
  }
  if (!ok) NoteLost(path, errno);
  close(fd);  // releases the lock
  return ok;
}

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view defaultText,
                             size_t bufferSize) {
  return GetPrivateProfileString(section, key, defaultText, "win.ini", bufferSize);
}

int GetProfileInt(std::string_view section, std::string_view key, int defaultValue) {
  return GetPrivateProfileInt(section, key, defaultValue, "win.ini");
}

bool WriteProfileString(std::string_view section, const char* key, const char* value) {
  return WritePrivateProfileString(section, key, value, "win.ini");
}

bool WriteProfileInt(std::string_view section, const char* key, int value) {
  return WriteProfileString(section, key, std::to_string(value).c_str());
}

std::string ProfileChangesLost() {
  const std::lock_guard<std::mutex> hold(g_lostMutex);
  return g_lost;
}

}  // namespace platform
