// The program as a script or an operator starts it: what it says and which code it ends with
// when its command line is wrong, where a headless login takes its password from (never the
// process list unless asked, and then with a warning), too few descriptors told as such, and
// settings that could not be saved told, not lost in silence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/Runtime.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/testing/PrivateMounts.h"
#include "platform/registry/AppProfile.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Library.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "zprlite/App/App.h"

namespace {

using namespace platform;

// How long a run that should end by itself may take (a refused login ends in well under it).
constexpr uint32_t kRunLimitMs = 20000;

struct RunResult {
  int code = -1;  // the exit code, 128 + a signal, or -1 when it did not end in time
  std::string err;
};

// Starts the program with extra environment settings; before the exec, prepare() runs in the
// child (false: the child ends with 99). Standard output and error go to a file; standard input
// is `input` (a file's content). With stopWhen, the run is sent SIGTERM once stopWhen() holds.
class ProgramRun {
 public:
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset = {"ZPR_PASSWORD"};
  std::string input;
  std::function<bool()> prepare;
  std::function<bool()> stopWhen;

  RunResult Go() {
    const std::string folder = testing::TempDir();
    const std::string out = folder + "/zprlite-run.err", in = folder + "/zprlite-run.in";
    std::ofstream(in) << input;
    std::vector<char*> argv;
    std::vector<std::string> all = {ZPRLITE_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int errFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int inFd = open(in.c_str(), O_RDONLY);
      dup2(errFd, 1);
      dup2(errFd, 2);
      dup2(inFd, 0);
      for (const std::string& name : unset) unsetenv(name.c_str());
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (prepare && !prepare()) _exit(99);
      execv(argv[0], argv.data());
      _exit(98);
    }
    RunResult run;
    const uint64_t end = NowMs() + kRunLimitMs;
    bool stopped = false;
    int status = 0;
    while (NowMs() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (stopWhen && !stopped && stopWhen()) {
        kill(pid, SIGTERM);
        stopped = true;
      }
      SleepMs(10);
    }
    if (run.code == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    run.err = text.str();
    return run;
  }
};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(ZprliteProgram, AWrongCommandLineEndsWithTheUsageAndTouchesNoSetting) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--login", "ann", "--start", "--bogus"}, "unknown option --bogus"},
      {{"--login", "ann"}, "--login ann has no password: give it in ZPR_PASSWORD or with --password-file FILE"},
      {{"--login", "ann", "--start"}, "has no password"},
      {{"--login"}, "--login takes a user name"},
      {{"--login", "ann", "--password-file", "/nonexistent/pw"},
       "cannot read the password file /nonexistent/pw: No such file or directory"},
      {{"--password-file", "pw.txt"}, "--password-file goes with --login"},
  };
  const std::string registry = RegistryFilePath();
  for (const auto& c : cases) {
    const std::string shown = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    ProgramRun program;
    program.args = c.args;
    const RunResult run = program.Go();
    EXPECT_EQ(run.code, ZPRLite::kExitUsage) << shown << ": " << run.err;
    EXPECT_TRUE(Holds(run.err, c.says)) << shown << ": " << run.err;
    EXPECT_TRUE(Holds(run.err, "usage: zprlite")) << shown;
    EXPECT_FALSE(FileExists(registry)) << shown << ": a usage error writes no settings";
  }
}

// The program's relay on free ports asks the public pages, which know ann with another password:
// each login is refused, and the pages saw the password the program was given.
class ZprliteLogin : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_web.Running());
    m_web.AddUser("ann", "the-right-one", "S-1");
    const AppProfile profile(ZPRLite::kRegistryKeyName, ZPRLite::kApplicationTitle);
    ASSERT_TRUE(profile.WriteInt("Settings", "WebPort", m_web.Port()));
  }

  // Runs the program with its relay (where it logs in) on a free port pair: a port found free may
  // be taken by another socket before the relay binds it, and a run whose relay could not listen
  // is run again on a fresh pair.
  RunResult Go(ProgramRun& program) {
    RunResult run;
    const uint16_t port = ZPRRelay::Testing::StartOnFreePortPair([&](uint16_t pair) {
      const AppProfile profile(ZPRLite::kRegistryKeyName, ZPRLite::kApplicationTitle);
      if (!profile.WriteInt("Settings", "LocalServerPort", pair) ||
          !profile.WriteInt("Settings", "LoginServerPortDefault", pair))
        return false;
      run = program.Go();
      return !Holds(run.err, "relay cannot listen on its media port");
    });
    EXPECT_NE(port, 0) << "no port pair the relay could listen on: " << run.err;
    return run;
  }

  Fakes::FakeWebPages m_web{0};
};

TEST_F(ZprliteLogin, ThePasswordComesFromTheEnvironmentAFileOrStandardInputAndWarnsOnTheCommandLine) {
  const std::string file = std::string(testing::TempDir()) + "/password.txt";
  std::ofstream(file) << "from-a-file\r\nsecond line\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string input;
    const char* sent;
    bool warned;
  } cases[] = {
      {"environment", {"--login", "ann"}, {{"ZPR_PASSWORD", "from-the-environment"}}, "", "from-the-environment",
       false},
      {"file", {"--login", "ann", "--password-file", file}, {{"ZPR_PASSWORD", "not-this"}}, "", "from-a-file", false},
      {"standard input", {"--password-file", "-", "--login", "ann", "--start"}, {}, "from-standard-input\n",
       "from-standard-input", false},
      {"command line", {"--login", "ann", "from-the-command-line"}, {{"ZPR_PASSWORD", "not-this"}}, "",
       "from-the-command-line", true},
  };
  for (const auto& c : cases) {
    ProgramRun program;
    program.args = c.args;
    program.env = c.env;
    program.input = c.input;
    const RunResult run = Go(program);
    EXPECT_EQ(run.code, ZPRLite::kExitLoginFailed) << c.name << ": " << run.err;
    EXPECT_TRUE(Holds(run.err, "Login failed for ann: the web pages refused the user name or password"))
        << c.name << ": " << run.err;
    EXPECT_EQ(m_web.LastLoginPassword(), c.sent) << c.name;
    EXPECT_EQ(Holds(run.err, "shows in the process list"), c.warned) << c.name << ": " << run.err;
    EXPECT_FALSE(Holds(run.err, c.sent)) << c.name << ": the password is never said";
  }
}

TEST_F(ZprliteLogin, TooFewDescriptorsAreToldAsSuchBeforeAnythingStarts) {
  ProgramRun program;
  program.args = {"--login", "ann"};
  program.env = {{"ZPR_PASSWORD", "pw"}};
  program.prepare = [] {
    const rlimit few{20, 20};
    return setrlimit(RLIMIT_NOFILE, &few) == 0;
  };
  const RunResult run = Go(program);
  EXPECT_EQ(run.code, ZPRLite::kExitTooFewDescriptors) << run.err;
  EXPECT_TRUE(Holds(run.err, "only 20 files may be open at once (ulimit -n 20)")) << run.err;
  EXPECT_FALSE(Holds(run.err, "cannot be reached")) << run.err;
  EXPECT_FALSE(Holds(run.err, "cannot listen")) << run.err;
  EXPECT_EQ(m_web.LastLoginUser(), "") << "no login was tried";
}

// Settings or log lines that a full disk or a file size limit kept from being written are told on
// standard error, each with its file and the system's reason, and a run that would have ended
// with 0 ends with 7; the program itself goes on as though nothing was lost.
TEST_F(ZprliteLogin, SettingsOrLogLinesLostToAFullDiskOrASizeLimitAreToldAndEndTheRunWithItsCode) {
  // The capture control the main dialog hosts, registered in the root the program shares.
  DynamicLibrary module;
  ASSERT_EQ(module.Load(TEST_CAPTURE_CONTROL_PATH), DynamicLibrary::kLoaded) << module.Error();
  auto registerServer = reinterpret_cast<DllRegisterServerFunction>(module.Symbol(kDllRegisterServerName));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_EQ(registerServer(), S_OK);
  m_web.AddUser("bob", "pw", "S-2");
  m_web.AddUser("cid", "pw", "S-3");
  m_web.AddUser("dan", "pw", "S-4");
  const std::string root = UserRoot();
  const std::string logs = root + "/logs";
  if (!platform::Testing::CanMakePrivateMounts()) GTEST_SKIP() << "a full disk is a small mounted file system, which this process may not make";
  ASSERT_TRUE(platform::MakeDirs(logs, 0700));

  const std::string settingsLost = "zprlite: its settings could not be saved: " + root + "/registry.db";
  const std::string logLost = "zprlite: the log " + logs + "/ZPRLite.log cannot be written: ";
  const struct {
    const char* full;  // "" for nothing, "root", "logs" or "size limit" (the log already at it)
    const char* user;
    const char* password;
    int code;
    int tellsSettings;  // -1: whichever (the settings store may keep within the limit)
    bool tellsLog;
    const char* reason;
  } cases[] = {
      {"", "ann", "the-right-one", ZPRLite::kExitDone, 0, false, ""},
      {"root", "bob", "pw", ZPRLite::kExitSettingsNotSaved, 1, true, "No space left on device"},
      {"logs", "cid", "pw", ZPRLite::kExitSettingsNotSaved, 0, true, "No space left on device"},
      {"size limit", "dan", "pw", ZPRLite::kExitSettingsNotSaved, -1, true, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("full: ") + c.full);
    ProgramRun program;
    // Another user for each run, so that each run's own login is waited for.
    const std::string user = c.user;
    program.args = {"--login", user};
    program.env = {{"ZPR_PASSWORD", c.password}, {"TARVO_UI_BACKEND", "headless"}};
    if (std::string(c.full) == "root")
      program.prepare = [root] { return platform::Testing::FullDiskOver(root, platform::Testing::kRegistryFiles, "4m"); };
    if (std::string(c.full) == "logs") program.prepare = [logs] { return platform::Testing::FullDiskOver(logs, {}); };
    if (std::string(c.full) == "size limit")
      program.prepare = [logs] {
        // The log is at the limit already (which leaves room for what standard error says), and a
        // write past it would end the program, as a shell leaves it, unless the program says
        // otherwise.
        constexpr rlim_t kLimit = 4096;
        std::ofstream(logs + "/ZPRLite.log") << std::string(kLimit, '.');
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kLimit, kLimit};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
      };
    // Stopped once logged in; the login history was saved (or not) before the login went out.
    program.stopWhen = [&] { return m_web.LastLoginUser() == user; };
    const RunResult run = Go(program);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.tellsSettings >= 0) {
      EXPECT_EQ(Holds(run.err, settingsLost), c.tellsSettings == 1) << run.err;
    }
    EXPECT_EQ(Holds(run.err, logLost + c.reason), c.tellsLog) << run.err;
    // Said once, however many lines were lost.
    EXPECT_EQ(run.err.find(logLost), run.err.rfind(logLost)) << run.err;
    if (c.tellsSettings == 1) {
      EXPECT_TRUE(Holds(run.err, settingsLost + ": " + c.reason)) << run.err;
    }
  }
}

}  // namespace
