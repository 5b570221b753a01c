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
// A log that cannot be written (a full disk, a file size limit, a folder that cannot be written)
// or rotated is said once on standard error, with the log's path and the system's reason; the
// program goes on without those lines, and the optional procedure Lost tells it that lines were
// lost. A log that cannot be moved aside starts over empty, so that it stays within its bound.
// Init makes a write past the file size limit fail rather than end the program (SIGXFSZ ignored
// unless the program handles it itself).
// The sixth procedure, Enabled, tells the bridge which scopes are written, so that it formats
// nothing for the others.
// ShowConfig opens the plug-in's window over the program's: where the program's log lies, which
// lines are written (the level, which OK stores and applies to the scopes made from then on),
// the size and count the logs are kept to, the programs logging and the settings file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/core/Paths.h"
#include "platform/registry/Profile.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/ResourceSet.h"
#include "platform/ui/Ui.h"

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
  bool lost = false;         // a line of it could not be written
  bool toldWrite = false;    // its write failure was said
  bool toldRotate = false;   // its rotation failure was said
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

// Says once per log and kind on standard error what happened to it, as "<program>: the log
// <path> cannot be <what>: <reason>". The program's own name leads, as its other messages do.
void Tell(bool* told, const ProgramLog& log, const char* what, int error) {
  if (*told) return;
  *told = true;
  // Below a refused root no log is kept: the path the log would have had is no file's.
  if (const std::string refused = platform::UserRootProblem(); !refused.empty())
    std::fprintf(stderr, "%s: the log is off because the root folder was refused: %s\n",
                 program_invocation_short_name, refused.c_str());
  else
    std::fprintf(stderr, "%s: the log %s cannot be %s: %s\n", program_invocation_short_name, log.path.c_str(),
                 what, std::strerror(error));
  std::fflush(stderr);
}

// Writes the whole text; false with errno set when the system took only part of it or none (a
// write that takes nothing without a reason is a full disk).
bool WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Opens (or reopens) the program's log for appending and notes its size. Under g_lock.
void OpenLog(ProgramLog& log, int extraFlags = 0) {
  log.fd = ::open(log.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0600);
  if (log.fd < 0) {
    log.lost = true;
    Tell(&log.toldWrite, log, "written", errno);
    return;
  }
  struct stat st {};
  log.size = ::fstat(log.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Moves the full log aside as <path>.1, shifting the older ones up and dropping the oldest,
// and starts an empty one. A log that cannot be moved aside is said and started over, so that
// it never grows past its size. Under g_lock.
void RotateLog(ProgramLog& log) {
  if (log.fd >= 0) ::close(log.fd);
  log.fd = -1;
  bool movedAside = true;
  if (g_keptLogs == 0) {
    movedAside = ::unlink(log.path.c_str()) == 0 || errno == ENOENT;
  } else {
    for (int i = g_keptLogs - 1; i >= 1; --i)
      ::rename((log.path + "." + std::to_string(i)).c_str(),
               (log.path + "." + std::to_string(i + 1)).c_str());
    movedAside = ::rename(log.path.c_str(), (log.path + ".1").c_str()) == 0 || errno == ENOENT;
  }
  if (!movedAside) Tell(&log.toldRotate, log, "rotated", errno);
  OpenLog(log, movedAside ? 0 : O_TRUNC);
}

// Appends one text, rotating first when it would take the log past its size. Under g_lock.
void Append(ProgramLog& log, const std::string& text) {
  if (log.fd < 0) OpenLog(log);
  if (log.size > 0 && log.size + text.size() > g_maxLogBytes) RotateLog(log);
  if (log.fd < 0) return;
  if (!WriteAll(log.fd, text.data(), text.size())) {
    log.lost = true;
    Tell(&log.toldWrite, log, "written", errno);
    // What part of the line went in counts towards the size as the file holds it.
    struct stat st {};
    if (::fstat(log.fd, &st) == 0) log.size = static_cast<uint64_t>(st.st_size);
    return;
  }
  log.size += text.size();
}

// --- The configuration window ---

// Control ids of the window.
constexpr int kLogPathField = 1001;
constexpr int kStepsButton = 1002;  // level 1: steps and failures
constexpr int kEveryLineButton = 1003;  // level 0: every line
constexpr int kSettingsPathField = 1004;

// What the window shows, copied under g_lock; level is what the person chose when OK ends it.
struct ConfigView {
  std::string logPath;
  std::string settingsPath;
  std::string programs;
  int level = kDefaultLevel;
  uint64_t maxBytes = 0;
  int keptLogs = 0;
};

std::string SizeText(uint64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

// Laid out in dialog units. The paths sit in read-only fields that scroll sideways, so a long
// one is never cut: it can be selected and copied whole.
platform::DialogTemplate ConfigTemplate(const ConfigView& view) {
  using namespace platform;
  constexpr int kWidth = 260, kMargin = 7, kInner = kWidth - 2 * kMargin;
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.caption = "Log Settings";
  auto add = [&t](const char* className, std::string text, int id, DWORD style, int x, int y, int cx, int cy) {
    DialogItemTemplate item;
    item.className = className;
    item.text = std::move(text);
    item.id = id;
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = x, item.y = y, item.cx = cx, item.cy = cy;
    t.items.push_back(std::move(item));
  };
  constexpr DWORD kPathStyle = WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
  add(WC_STATIC, "This program's log:", -1, SS_LEFT, kMargin, 7, kInner, 8);
  add(WC_EDIT, view.logPath, kLogPathField, kPathStyle, kMargin, 17, kInner, 12);
  add(WC_BUTTON, "Lines written", -1, BS_GROUPBOX, kMargin, 35, kInner, 40);
  add(WC_BUTTON, "&Steps and failures", kStepsButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, 47, 230, 10);
  add(WC_BUTTON, "&Every line, also one for each picture and each event", kEveryLineButton, BS_AUTORADIOBUTTON, 14,
      60, 230, 10);
  add(WC_STATIC,
      "Each log is kept to " + SizeText(view.maxBytes) + ", with " + std::to_string(view.keptLogs) +
          (view.keptLogs == 1 ? " older log" : " older logs") + " beside it.",
      -1, SS_LEFT, kMargin, 81, kInner, 8);
  add(WC_STATIC, "Logging now: " + view.programs, -1, SS_LEFT | SS_ENDELLIPSIS, kMargin, 93, kInner, 8);
  add(WC_STATIC, "Settings file:", -1, SS_LEFT, kMargin, 107, kInner, 8);
  add(WC_EDIT, view.settingsPath, kSettingsPathField, kPathStyle, kMargin, 117, kInner, 12);
  add(WC_BUTTON, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, kWidth - kMargin - 2 * 50 - 4, 137, 50, 14);
  add(WC_BUTTON, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, kWidth - kMargin - 50, 137, 50, 14);
  t.cx = kWidth;
  t.cy = 137 + 14 + kMargin;
  return t;
}

platform::INT_PTR ConfigProc(platform::HWND dialog, platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam) {
  using namespace platform;
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    const auto* view = reinterpret_cast<const ConfigView*>(lParam);
    CheckRadioButton(dialog, kStepsButton, kEveryLineButton, view->level <= 0 ? kEveryLineButton : kStepsButton);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int command = LOWORD(wParam);
  if (command == IDOK) {
    auto* view = reinterpret_cast<ConfigView*>(GetWindowLongPtr(dialog, DWLP_USER));
    const bool everyLine = IsDlgButtonChecked(dialog, kEveryLineButton) == BST_CHECKED;
    // A level set by hand above 1 stays unless the person chose otherwise.
    if (everyLine)
      view->level = 0;
    else if (view->level <= 0)
      view->level = kDefaultLevel;
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (command == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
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
  // A write past the process's file size limit fails, to be said like any other, instead of
  // ending the program; a program that chose another way to take the signal keeps it.
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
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

// Modal over the program's window; returns once it is closed. The logs stay open to every
// thread meanwhile: the window works on a copy of what it shows.
__attribute__((visibility("default"))) void ShowConfig(void* window, uint32_t id) {
  ConfigView view;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_closed || id >= static_cast<uint32_t>(kMaxPrograms) || !g_programs[id].active) return;
    view.logPath = g_programs[id].path;
    view.level = g_lowestLevel.load();
    view.maxBytes = g_maxLogBytes;
    view.keptLogs = g_keptLogs;
    for (int i = 0; i < g_nextId; ++i)
      if (g_programs[i].active) view.programs += (view.programs.empty() ? "" : ", ") + g_programs[i].name;
  }
  view.settingsPath = SettingsPath();
  const platform::DialogTemplate dialog = ConfigTemplate(view);
  if (platform::DialogBoxIndirectParam(nullptr, &dialog, static_cast<platform::HWND>(window), ConfigProc,
                                       reinterpret_cast<platform::LPARAM>(&view)) != platform::IDOK ||
      view.level == g_lowestLevel.load())
    return;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_closed) return;
  platform::WritePrivateProfileString("logwell", "Level", std::to_string(view.level).c_str(), SettingsPath());
  g_lowestLevel = view.level;
}

// Optional: nonzero once a line of the program could not be written to its log.
__attribute__((visibility("default"))) int32_t Lost(uint32_t id) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_closed || id >= static_cast<uint32_t>(kMaxPrograms)) return 0;
  return g_programs[id].lost ? 1 : 0;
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
