// Every program that saves settings, run on a settings store it cannot write: a read-only root
// folder, or one on a full disk. It is worked headless through its automation endpoint as a
// person works its windows, until it has saved its settings and ended as it ends normally; it
// then says that its settings were lost, with the file and the system's reason, and ends with 7
// in place of 0. On a store it can write, the same run ends with 0 and says nothing of the kind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/PrivateMounts.h"
#include "platform/ui/automation/AutomationEndpoint.h"

namespace {

// One step of a started program (or of its end), on a loaded machine.
constexpr uint32_t kStepMs = 15000;
constexpr int kChildSetUpFailed = 99;

// Control and command ids of the programs' windows.
constexpr int kViewerConnectButton = 1003;  // the Connect dialog's Connect
constexpr int kViewerConnectCommand = 40008;
constexpr int kViewerExitCommand = 40010;
constexpr int kClientContactTree = 1000;
constexpr int kClientPreferencesCommand = 2777;
constexpr int kOk = 1;
constexpr int kCancel = 2;

struct Setting {
  std::string name;
  std::string value;
  bool number = false;
};

// A request to the program's endpoint. "command": WM_COMMAND `id` to the window titled `title`
// (the one holding control `holds`, when given); "answer": `id` answers the next message box;
// "gone": waits until no window has the title; "box": waits until a box said `text`.
struct Step {
  const char* verb;
  const char* title = "";
  int id = 0;
  int holds = 0;
  const char* text = "";
};

struct Program {
  const char* name;
  const char* settingsKey;
  std::vector<Setting> settings;  // what its windows find, written before it starts
  std::vector<Step> steps;        // save its settings, then end
};

// The viewer's Connect dialog, filled from its settings, to an address nothing listens on.
const char* const kViewerKey = "HKCU\\Software\\Tarvo Labs\\TarvoLabs Video Site Client";
const std::vector<Setting> kViewerSettings = {{"Channel", "ann@example.com"}, {"Password", "pw"},
                                              {"SavePass", "1"},             {"AutoAddress", "0"},
                                              {"Address", "127.0.0.1:1"},     {"BufferTime", "300"}};
// The Connect dialog's Connect saves its settings; the connection is refused, told in a box.
const std::vector<Step> kConnect = {{"answer", "", kOk},
                                    {"command", "Dialog", kViewerConnectButton},
                                    {"gone", "Dialog"},
                                    {"box", "", 0, 0, "Can't connect."}};

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

const Program kPrograms[] = {
    // The desktop viewer opens its Connect dialog at start.
    {"deskviewer", kViewerKey, kViewerSettings,
     Then(kConnect, {{"command", "Tarvo Sight 1.0 Viewer", kViewerExitCommand}})},
    // The handheld viewer opens it from its menu.
    {"norvane", kViewerKey, kViewerSettings,
     Then({{"command", "ZPR Video", kViewerConnectCommand}}, Then(kConnect, {{"command", "ZPR Video", kViewerExitCommand}}))},
    // The handheld client saves its options when its settings sheet is left with OK.
    {"pocketlite",
     "HKCU\\Software\\Tarvo Labs\\TarvoCam\\Settings",
     {{"Server", "127.0.0.1"}, {"Port", "1", true}, {"AutoConnect", "0", true}, {"Email", "ann@example.com"}, {"Password", "pw"}},
     {{"command", "TarvoCam Lite", kClientPreferencesCommand, kClientContactTree},
      {"command", "TarvoCam Lite Settings", kOk},
      {"gone", "TarvoCam Lite Settings"},
      {"command", "TarvoCam Lite", kCancel, kClientContactTree}}},
};

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A child process: its output in `out`; before the exec, `prepare` runs in the child.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
        const std::function<bool()>& prepare = {}) {
    std::vector<char*> argv, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string& pair : env) envp.push_back(const_cast<char*>(pair.c_str()));
    envp.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid != 0) return;
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(kChildSetUpFailed);
    ::signal(SIGPIPE, SIG_DFL);
    if (prepare && !prepare()) ::_exit(kChildSetUpFailed);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(kChildSetUpFailed);
  }
  ~Child() {
    if (m_pid > 0 && Wait(0) == kRunning) {
      ::kill(m_pid, SIGKILL);
      Wait(kStepMs);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  static constexpr int kRunning = -1;
  // Its exit code (128 + a signal that ended it), or kRunning after ms.
  int Wait(uint32_t ms) {
    if (m_code != kRunning || m_pid <= 0) return m_pid <= 0 ? kChildSetUpFailed : m_code;
    const uint64_t by = platform::NowMs() + ms;
    for (;;) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_code;
      }
      if (platform::NowMs() >= by) return kRunning;
      platform::SleepMs(20);
    }
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_code = kRunning;
};

// The program's automation socket, as its own mount namespace shows it (the root's "run" folder
// may be a file system only the program sees).
std::string EndpointOf(const Child& child, const std::string& root) {
  const std::string run = "/proc/" + std::to_string(child.Pid()) + "/root" + root + "/run";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(run, error))
    if (entry.path().filename().string().rfind("automation", 0) == 0) return entry.path().string();
  return "";
}

// Asks until the answer is ok and `wanted` holds for it, within a step's time.
bool AskUntil(Child& child, const std::string& root, const std::string& request, std::string& answer,
              const std::function<bool(const std::string&)>& wanted) {
  const uint64_t by = platform::NowMs() + kStepMs;
  for (;;) {
    const std::string socket = EndpointOf(child, root);
    if (!socket.empty() && platform::AskAutomation(socket, request, answer) && wanted(answer)) return true;
    if (platform::NowMs() >= by || child.Wait(0) != Child::kRunning) return false;
    platform::SleepMs(20);
  }
}

// Works the program through its steps; false with *why at the first that could not be done.
bool Work(Child& child, const std::string& root, const std::vector<Step>& steps, std::string* why) {
  const auto any = [](const std::string&) { return true; };
  for (const Step& step : steps) {
    const std::string verb = step.verb;
    std::string answer;
    bool done = false;
    if (verb == "answer") {
      done = AskUntil(child, root, "answer\t" + std::to_string(step.id), answer, any);
    } else if (verb == "command") {
      std::string window;
      done = AskUntil(child, root, std::string("find\t") + step.title, window, [&](const std::string& found) {
        std::string control;
        return step.holds == 0 || platform::AskAutomation(EndpointOf(child, root),
                                                          "text\t" + found + "\t" + std::to_string(step.holds), control);
      });
      done = done && AskUntil(child, root, "command\t" + window + "\t" + std::to_string(step.id), answer, any);
      answer = window + " " + answer;
    } else if (verb == "gone") {
      const uint64_t by = platform::NowMs() + kStepMs;
      while (!done && platform::NowMs() < by) {
        done = !platform::AskAutomation(EndpointOf(child, root), std::string("find\t") + step.title, answer);
        if (!done) platform::SleepMs(20);
      }
    } else if (verb == "box") {
      done = AskUntil(child, root, "boxes", answer,
                      [&](const std::string& boxes) { return boxes.find(step.text) != std::string::npos; });
    }
    if (!done) {
      *why = verb + " " + step.title + " " + std::to_string(step.id) + ": " + answer;
      return false;
    }
  }
  return true;
}

struct Store {
  const char* name;
  const char* reason;  // "" for a store it can write
  std::function<bool(const std::string& root)> prepare;
};

TEST(SettingsLostProgramsTest, EachProgramThatSavesSettingsTellsTheirLossAndEndsWithSeven) {
  if (!platform::Testing::CanMakePrivateMounts()) GTEST_SKIP() << "a store that cannot be written is a mount, which this process may not make";
  const std::string scratch = std::filesystem::path(::testing::TempDir()) / ("lost-settings-" + std::to_string(::getpid()));
  const Store stores[] = {
      {"writable", "", {}},
      // The root as it was, read-only; its runtime folder (where the endpoint's socket lies) is
      // a file system of its own.
      {"read-only root", "Read-only file system",
       [](const std::string& root) {
         return platform::Testing::ReadOnlyView(root) &&
                ::mount("tmpfs", (root + "/run").c_str(), "tmpfs", 0, "mode=0700") == 0;
       }},
      {"full disk", "No space left on device",
       [](const std::string& root) {
         return platform::Testing::FullDiskOver(root, platform::Testing::kRegistryFiles, "4m");
       }},
  };
  for (const Program& program : kPrograms) {
    for (const Store& store : stores) {
      SCOPED_TRACE(std::string(program.name) + " on a " + store.name + " store");
      const std::string root = scratch + "/" + program.name + "-" + std::to_string(&store - stores);
      // The runtime folder as the programs make it (a folder others may enter is refused).
      std::filesystem::create_directories(root + "/run");
      ::chmod((root + "/run").c_str(), 0700);
      for (const Setting& setting : program.settings) {
        std::vector<std::string> args = {TARVOREG_PROGRAM, "set"};
        if (setting.number) args.push_back("--dword");
        args.insert(args.end(), {program.settingsKey, setting.name, setting.value});
        Child reg(args, {"TARVO_ROOT=" + root}, root + "-reg.out");
        ASSERT_EQ(reg.Wait(kStepMs), 0) << ReadText(root + "-reg.out");
      }
      std::vector<std::string> env = {"TARVO_ROOT=" + root, "TARVO_UI_BACKEND=headless", "TARVO_AUTOMATION=lost",
                                      "TARVO_SOUND_OUT=null", "TARVO_SOUND_IN=null", "HOME=" + root};
      for (const char* name : {"PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
      const std::string out = root + ".out";
      Child child({std::string(PROGRAM_DIR) + "/" + program.name}, env, out,
                  store.prepare ? std::function<bool()>([&] { return store.prepare(root); }) : std::function<bool()>());
      std::string why;
      const bool worked = Work(child, root, program.steps, &why);
      const int code = child.Wait(kStepMs);
      const std::string err = ReadText(out);
      ASSERT_TRUE(worked) << why << "\n" << err;
      ASSERT_NE(code, Child::kRunning) << "it did not end\n" << err;
      const std::string lost = std::string(program.name) + ": its settings could not be saved: " + root + "/registry.db";
      if (*store.reason == '\0') {
        EXPECT_EQ(code, 0) << err;
        EXPECT_EQ(err.find("its settings could not be saved"), std::string::npos) << err;
        continue;
      }
      EXPECT_EQ(code, 7) << err;
      // One line names the store's file and the system's reason.
      const size_t at = err.find(lost);
      if (at == std::string::npos) {
        ADD_FAILURE() << "no line says \"" << lost << "\"\n" << err;
        continue;
      }
      EXPECT_NE(err.substr(at, err.find('\n', at) - at).find(store.reason), std::string::npos) << err;
      EXPECT_EQ(at, err.rfind(lost)) << "said once\n" << err;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace
