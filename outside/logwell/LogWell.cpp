// logwell: the logging plug-in of the desktop programs. It offers the five procedures the
// kernel's log bridge looks up and appends the lines it is given to
//   <per-user root>/logs/<program>.log   (folder 0700, file 0600)
// Programs are told apart by the id that Init hands out. Lines arrive already masked and cut
// by the bridge; this library adds a line end when a line has none.
//
// Its one setting, read at Init from <per-user root>/logs/logwell.ini, section [logwell]:
//   Level=1   the lowest scope level written (the default): lines logged once per frame or
//             per event (scopes of level 0) stay out of the file;
//   Level=0   verbose: every line.
// The sixth procedure, Enabled, tells the bridge which scopes are written, so that it formats
// nothing for the others.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/core/Paths.h"
#include "platform/registry/Profile.h"

namespace {

constexpr int kMaxPrograms = 255;  // id 255 means "no id"
constexpr int kDefaultLevel = 1;

struct ProgramLog {
  std::string name;
  int fd = -1;
};

std::mutex g_lock;
ProgramLog g_programs[kMaxPrograms];
int g_nextId = 0;
std::atomic<int> g_lowestLevel{kDefaultLevel};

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

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void Init(const char* program, uint8_t* id) {
  if (id == nullptr) return;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_nextId >= kMaxPrograms) {
    *id = 255;
    return;
  }
  const std::string folder = platform::UserRoot() + "/logs";
  platform::MakeDirs(folder, 0700);
  g_lowestLevel = platform::GetPrivateProfileInt("logwell", "Level", kDefaultLevel, SettingsPath());
  ProgramLog& log = g_programs[g_nextId];
  log.name = FileNameFor(program);
  const std::string path = folder + "/" + log.name + ".log";
  log.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  *id = static_cast<uint8_t>(g_nextId++);
}

__attribute__((visibility("default"))) void Deinit(uint32_t id) {
  std::lock_guard<std::mutex> g(g_lock);
  if (id >= static_cast<uint32_t>(kMaxPrograms) || g_programs[id].fd < 0) return;
  ::close(g_programs[id].fd);
  g_programs[id].fd = -1;
}

// There is no configuration window: where the setting lies is noted in the log.
__attribute__((visibility("default"))) void ShowConfig(void*, uint32_t id) {
  std::lock_guard<std::mutex> g(g_lock);
  if (id >= static_cast<uint32_t>(kMaxPrograms) || g_programs[id].fd < 0) return;
  const std::string note = "logwell: lines of scope level " + std::to_string(g_lowestLevel.load()) +
                           " and above go to this file; set Level in section [logwell] of " + SettingsPath() +
                           " (0: every line)\n";
  WriteAll(g_programs[id].fd, note.data(), note.size());
}

// Scopes are not remembered: whether their lines are written is told by Enabled.
__attribute__((visibility("default"))) void Register(const char*, int32_t, uint32_t) {}

__attribute__((visibility("default"))) int32_t Enabled(const char*, int32_t level, uint32_t) {
  return level >= g_lowestLevel.load() ? 1 : 0;
}

__attribute__((visibility("default"))) void Log(const char*, const char* line, uint32_t id) {
  if (line == nullptr) return;
  std::lock_guard<std::mutex> g(g_lock);
  if (id >= static_cast<uint32_t>(kMaxPrograms) || g_programs[id].fd < 0) return;
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  WriteAll(g_programs[id].fd, text.data(), text.size());
}

}  // extern "C"
