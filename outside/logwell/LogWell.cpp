// logwell: the logging plug-in of the desktop programs. It offers the five procedures the
// kernel's log bridge looks up and appends the lines it is given to
//   <per-user root>/logs/<program>.log   (folder 0700, file 0600)
// Programs are told apart by the id that Init hands out. Lines arrive already masked and cut
// by the bridge; this library adds a line end when a line has none.
//
// Its settings, read at Init from <per-user root>/logs/logwell.ini, section [logwell]:
//   Level=1   the lowest scope level written (the default): lines logged once per frame or
//             per event (scopes of level 0) stay out of the file;
//   Level=0   verbose: every line.
//   MaxBytes=10485760  the size a log may reach; the line that would pass it first rotates
//             the log: <program>.log becomes <program>.log.1, .1 becomes .2 and so on;
//   Files=3   how many rotated logs are kept (0: the log starts over empty instead).
// So a program's logs never take more than (Files + 1) * MaxBytes.
// The sixth procedure, Enabled, tells the bridge which scopes are written, so that it formats
// nothing for the others.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/core/Paths.h"
#include "platform/registry/Profile.h"

namespace {

constexpr int kMaxPrograms = 255;  // id 255 means "no id"
constexpr int kDefaultLevel = 1;
constexpr int kDefaultMaxLogBytes = 10 * 1024 * 1024;
constexpr int kDefaultKeptLogs = 3;
// A log smaller than this is never rotated, so that a tiny setting cannot rotate at every line.
constexpr int kLeastMaxLogBytes = 4096;
constexpr int kMostKeptLogs = 99;

struct ProgramLog {
  std::string name;
  std::string path;
  bool active = false;  // between Init and Deinit
  int fd = -1;          // -1 also while it could not be opened (tried again at the next line)
  uint64_t size = 0;
};

std::mutex g_lock;
// Set, under g_lock, when the process's end destroys the logs below. A thread left to finish by
// itself may still log then; every procedure leaves the logs alone from that moment.
bool g_closed = false;

struct ProgramLogs {
  ProgramLog logs[kMaxPrograms];
  ProgramLog& operator[](size_t id) { return logs[id]; }
  ~ProgramLogs() {
    std::lock_guard<std::mutex> g(g_lock);
    g_closed = true;
    for (ProgramLog& log : logs)
      if (log.fd >= 0) ::close(log.fd);
  }
};
ProgramLogs g_programs;
int g_nextId = 0;
std::atomic<int> g_lowestLevel{kDefaultLevel};
uint64_t g_maxLogBytes = kDefaultMaxLogBytes;  // guarded by g_lock
int g_keptLogs = kDefaultKeptLogs;             // guarded by g_lock

std::string SettingsPath() { return platform::UserRoot() + "/logs/logwell.ini"; }

// Keeps only characters that are safe in a file name.
std::string FileNameFor(const char* program) {
  std::string name;
  for (const char* c = program; c && *c && name.size() < 64; ++c)
    if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_' ||
        *c == '-')
      name += *c;
  return name.empty() ? "program" : name;
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// Opens (or reopens) the program's log for appending and notes its size. Under g_lock.
void OpenLog(ProgramLog& log) {
  log.fd = ::open(log.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  struct stat st {};
  log.size = log.fd >= 0 && ::fstat(log.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Moves the full log aside as <path>.1, shifting the older ones up and dropping the oldest,
// and starts an empty one. Under g_lock.
void RotateLog(ProgramLog& log) {
  if (log.fd >= 0) ::close(log.fd);
  log.fd = -1;
  if (g_keptLogs == 0) {
    ::unlink(log.path.c_str());
  } else {
    for (int i = g_keptLogs - 1; i >= 1; --i)
      ::rename((log.path + "." + std::to_string(i)).c_str(),
               (log.path + "." + std::to_string(i + 1)).c_str());
    ::rename(log.path.c_str(), (log.path + ".1").c_str());
  }
  OpenLog(log);
}

// Appends one text, rotating first when it would take the log past its size. Under g_lock.
void Append(ProgramLog& log, const std::string& text) {
  if (log.fd < 0) OpenLog(log);
  if (log.size > 0 && log.size + text.size() > g_maxLogBytes) RotateLog(log);
  if (log.fd < 0) return;
  WriteAll(log.fd, text.data(), text.size());
  log.size += text.size();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void Init(const char* program, uint8_t* id) {
  if (id == nullptr) return;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_closed || g_nextId >= kMaxPrograms) {
    *id = 255;
    return;
  }
  const std::string folder = platform::UserRoot() + "/logs";
  platform::MakeDirs(folder, 0700);
  g_lowestLevel = platform::GetPrivateProfileInt("logwell", "Level", kDefaultLevel, SettingsPath());
  const int maxBytes =
      platform::GetPrivateProfileInt("logwell", "MaxBytes", kDefaultMaxLogBytes, SettingsPath());
  g_maxLogBytes = static_cast<uint64_t>(maxBytes < kLeastMaxLogBytes ? kLeastMaxLogBytes : maxBytes);
  const int kept = platform::GetPrivateProfileInt("logwell", "Files", kDefaultKeptLogs, SettingsPath());
  g_keptLogs = kept < 0 ? 0 : kept > kMostKeptLogs ? kMostKeptLogs : kept;
  ProgramLog& log = g_programs[g_nextId];
  log.name = FileNameFor(program);
  log.path = folder + "/" + log.name + ".log";
  log.active = true;
  OpenLog(log);
  *id = static_cast<uint8_t>(g_nextId++);
}

__attribute__((visibility("default"))) void Deinit(uint32_t id) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_closed || id >= static_cast<uint32_t>(kMaxPrograms) || !g_programs[id].active) return;
  if (g_programs[id].fd >= 0) ::close(g_programs[id].fd);
  g_programs[id].fd = -1;
  g_programs[id].active = false;
}

// There is no configuration window: where the setting lies is noted in the log.
__attribute__((visibility("default"))) void ShowConfig(void*, uint32_t id) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_closed || id >= static_cast<uint32_t>(kMaxPrograms) || !g_programs[id].active) return;
  const std::string note = "logwell: lines of scope level " + std::to_string(g_lowestLevel.load()) +
                           " and above go to this file, kept to " + std::to_string(g_maxLogBytes) +
                           " bytes and " + std::to_string(g_keptLogs) +
                           " older files; set Level (0: every line), MaxBytes and " +
                           "Files in section [logwell] of " + SettingsPath() + "\n";
  Append(g_programs[id], note);
}

// Scopes are not remembered: whether their lines are written is told by Enabled.
__attribute__((visibility("default"))) void Register(const char*, int32_t, uint32_t) {}

__attribute__((visibility("default"))) int32_t Enabled(const char*, int32_t level, uint32_t) {
  return level >= g_lowestLevel.load() ? 1 : 0;
}

__attribute__((visibility("default"))) void Log(const char*, const char* line, uint32_t id) {
  if (line == nullptr) return;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_closed || id >= static_cast<uint32_t>(kMaxPrograms) || !g_programs[id].active) return;
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  Append(g_programs[id], text);
}

}  // extern "C"
