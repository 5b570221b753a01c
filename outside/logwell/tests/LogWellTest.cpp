// The plug-in as the programs use it: loaded through the bridge, it writes the bridge's lines,
// with secrets masked, to <per-user root>/logs/<program>.log, bounded in size and rotated, and
// shows its settings in a window of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "kernel/base/Log.h"
#include "platform/core/testing/PrivateMounts.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"

using namespace ZPRKernel;

TEST(LogWell, WritesMaskedLinesToTheProgramsLogFile) {
  std::string root = testing::TempDir() + "logwellXXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  setenv("TARVO_ROOT", root.c_str(), 1);

  InitLogBridge("../ZPR Lite", LOGWELL_PATH);
  ASSERT_TRUE(LogBridge::Get()->IsLoaded());
  {
    LogScope log("Handshaker::HTTPResponse");
    log.Printf("(%s:%i) %s %s.\n", "Handshaker.cpp", 12,
               "Header: ", "ZPRParameters: u=\"ann\" p=\"hunter2\" ch=\"ann\"");
  }
  FreeLogBridge();

  // The program name cannot lead the file out of the log folder.
  const std::string path = root + "/logs/ZPRLite.log";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "../ZPR Lite,Handshaker::HTTPResponse: (Handshaker.cpp:12) Header:  "
            "ZPRParameters: u=\"ann\" p=\"***\" ch=\"ann\".\n");
}

// Lines logged once per frame or per event (scopes of level 0) stay out of the file unless the
// setting asks for every line.
TEST(LogWell, PerFrameLinesAreWrittenOnlyWhenVerbose) {
  std::string root = testing::TempDir() + "logwellXXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  setenv("TARVO_ROOT", root.c_str(), 1);
  auto logSome = [] {
    InitLogBridge("relay", LOGWELL_PATH);
    {
      LogScope frame("Session::DoView", kLogLevelFrame);
      frame.Printf("Written frame...\n");
      LogScope step("Session::ThreadProc");
      step.Printf("done.\n");
    }
    FreeLogBridge();
  };
  auto fileText = [&] {
    std::ifstream in(root + "/logs/relay.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  logSome();
  EXPECT_EQ(fileText(), "relay,Session::ThreadProc: done.\n");
  {
    std::ofstream settings(root + "/logs/logwell.ini");
    settings << "[logwell]\nLevel=0\n";
  }
  logSome();
  EXPECT_EQ(fileText(),
            "relay,Session::ThreadProc: done.\n"
            "relay,Session::DoView: Written frame...\n"
            "relay,Session::ThreadProc: done.\n");
}

// A log never grows past its size: the line that would pass it moves the log aside as
// <program>.log.1 (the older ones one number up, the oldest beyond the count dropped), so the
// newest lines are always in <program>.log and the files together hold the latest lines in order.
TEST(LogWell, LogsRotateAtTheirSizeAndKeepTheirCount) {
  for (const int files : {2, 0}) {
    SCOPED_TRACE(files);
    std::string root = testing::TempDir() + "logwellXXXXXX";
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    setenv("TARVO_ROOT", root.c_str(), 1);
    ASSERT_EQ(mkdir((root + "/logs").c_str(), 0700), 0);
    {
      std::ofstream settings(root + "/logs/logwell.ini");
      settings << "[logwell]\nMaxBytes=4096\nFiles=" << files << "\n";
    }
    constexpr int kLines = 400;  // some 36 KB: several rotations
    InitLogBridge("relay", LOGWELL_PATH);
    {
      LogScope log("Session::ThreadProc");
      for (int i = 0; i < kLines; ++i) log.Printf("line %04d of the knocking peers\n", i);
    }
    FreeLogBridge();

    auto read = [&](const std::string& name) {
      std::ifstream in(root + "/logs/" + name);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    std::string all;
    for (int i = files; i >= 1; --i) {
      const std::string older = read("relay.log." + std::to_string(i));
      EXPECT_FALSE(older.empty()) << i;
      EXPECT_LE(older.size(), 4096u) << i;
      all += older;
    }
    struct stat st {};
    EXPECT_NE(stat((root + "/logs/relay.log." + std::to_string(files + 1)).c_str(), &st), 0);
    const std::string current = read("relay.log");
    EXPECT_LE(current.size(), 4096u);
    all += current;
    // The latest lines, whole and in order, up to the very last.
    std::istringstream lines(all);
    std::string line;
    int expected = -1;
    while (std::getline(lines, line)) {
      const int number = std::stoi(line.substr(line.find("line ") + 5, 4));
      if (expected >= 0) {
        EXPECT_EQ(number, expected);
      }
      expected = number + 1;
    }
    EXPECT_EQ(expected, kLines);
  }
}

// A thread left to finish by itself may still log while the process ends and destroys the
// plug-in's records: from then on its lines are dropped. Each of the thread's lines rotates the
// log, which reads the log's path; the process's end waits for twenty more of them after the
// records are gone, and the address-checked build catches a read of a freed path.
std::atomic<unsigned> g_lateLines{0};

TEST(LogWell, AThreadStillLoggingAsTheProcessEndsIsLeftAlone) {
  std::string root = testing::TempDir() + "logwellXXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  ASSERT_EQ(mkdir((root + "/logs").c_str(), 0700), 0);
  std::ofstream(root + "/logs/logwell.ini") << "[logwell]\nMaxBytes=4096\nFiles=1\n";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TARVO_ROOT", root.c_str(), 1);
        // Registered before the plug-in is loaded, so it runs after the plug-in's records are
        // destroyed: the process's end must survive the lines logged meanwhile.
        std::atexit([] {
          const unsigned from = g_lateLines;
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (g_lateLines < from + 20 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        });
        // Kept mapped to the end: the thread may be inside it until the last.
        void* plugin = dlopen(LOGWELL_PATH, RTLD_NOW | RTLD_NODELETE);
        if (plugin == nullptr) _exit(2);
        auto init = reinterpret_cast<void (*)(const char*, uint8_t*)>(dlsym(plugin, "Init"));
        auto log = reinterpret_cast<void (*)(const char*, const char*, uint32_t)>(dlsym(plugin, "Log"));
        uint8_t id = 255;
        init("late", &id);
        std::thread([log, id] {
          const std::string line(4000, 'x');  // two never fit under the least size: each rotates
          for (;;) {
            log("Late::Thread", line.c_str(), id);
            ++g_lateLines;
          }
        }).detach();
        struct stat st {};
        while (stat((root + "/logs/late.log.1").c_str(), &st) != 0) std::this_thread::yield();
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// ShowConfig opens the plug-in's window over the program's: it shows where this program's log
// lies and which lines are written; OK with "Every line" stores level 0 in the settings and
// writes per-frame lines from then on, Cancel leaves level and file alone.
TEST(LogWell, ShowConfigOpensTheLogSettingsWindow) {
  const struct {
    const char* what;
    int button;  // the radio button clicked before the window is ended
    int end;     // IDOK or IDCANCEL
    bool verbose;
  } cases[] = {
      {"every line, OK", 1003, platform::IDOK, true},
      {"every line, Cancel", 1003, platform::IDCANCEL, false},
      {"steps, OK", 1002, platform::IDOK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = testing::TempDir() + "logwellXXXXXX";
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    setenv("TARVO_ROOT", root.c_str(), 1);
    platform::ScriptedUser user;
    InitLogBridge("deskviewer", LOGWELL_PATH);
    ASSERT_TRUE(LogBridge::Get()->IsLoaded());
    std::string caption, logPath;
    bool stepsChecked = false;
    user.WhenIdle([&] {
      platform::HWND window = platform::GetActiveWindow();
      caption = platform::GetWindowString(window);
      logPath = platform::GetDlgItemString(window, 1001);
      stepsChecked = platform::IsDlgButtonChecked(window, 1002) == platform::BST_CHECKED;
      user.ClickControl(window, c.button);
    });
    user.WhenIdle([&] { user.ClickControl(platform::GetActiveWindow(), c.end); });
    LogBridge::ShowConfig(nullptr);
    EXPECT_FALSE(user.Stalled()) << "no window waited for the person";
    EXPECT_EQ(caption, "Log Settings");
    EXPECT_EQ(logPath, root + "/logs/deskviewer.log");
    EXPECT_TRUE(stepsChecked) << "the default level writes steps and failures";
    {
      LogScope frame("Viewer::OnFrame", kLogLevelFrame);
      frame.Printf("frame\n");
    }
    FreeLogBridge();
    std::ifstream in(root + "/logs/deskviewer.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), c.verbose ? "deskviewer,Viewer::OnFrame: frame\n" : "");
    std::ifstream settings(root + "/logs/logwell.ini");
    std::stringstream stored;
    stored << settings.rdbuf();
    EXPECT_EQ(stored.str().find("Level=0") != std::string::npos, c.verbose) << stored.str();
  }
}

// Runs `body` in a child process with TARVO_ROOT set to `root` and its standard error in the file
// `err`: the child's exit code (body's, or 90 when its standard error could not be set), or -1
// when it did not end normally.
int InChild(const std::string& root, const std::string& err, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("TARVO_ROOT", root.c_str(), 1);
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(90);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string TextOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// With the root folder refused there is no log to keep: that is said once, with the root's own
// reason, and no made-up path below the refused root is named.
TEST(LogWell, ARefusedRootTurnsTheLogOffSayingWhy) {
  std::string scratch = testing::TempDir() + "logwellrootXXXXXX";
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  const std::string root = scratch + "/a-file", err = scratch + "/stderr.txt";
  std::ofstream(root) << "not a folder\n";
  ASSERT_EQ(InChild(root, err,
                    [] {
                      InitLogBridge("ZPRLite", LOGWELL_PATH);
                      for (int i = 0; i < 3; ++i) {
                        LogScope scope("Broadcast::Frame");
                        scope.Printf("line %d of the broadcast\n", i);
                      }
                      FreeLogBridge();
                      return 0;
                    }),
            0);
  EXPECT_EQ(TextOf(err), std::string(program_invocation_short_name) +
                             ": the log is off because the root folder was refused: " + root +
                             ": Not a directory\n");
}

// A log that cannot be written or rotated is said once on standard error, with its path and the
// system's reason, and the program goes on logging (without those lines) and can ask whether
// lines were lost; a log that cannot be moved aside starts over, so it stays within its size.
// Each case runs in a child of its own, whose standard error is read back.
TEST(LogWell, AFailedWriteOrRotationIsSaidOnceAndTheProgramGoesOn) {
  constexpr int kLines = 300;
  constexpr int kLogBytes = 4096;  // the least size a log is kept to
  constexpr int kGoesOnLost = 10, kGoesOnKept = 11;
  const bool canMount = platform::Testing::CanMakePrivateMounts();
  const struct {
    const char* name;
    const char* says;  // after "<program>: the log <path> cannot be "
    bool lost;
    bool needsMounts;
  } cases[] = {
      {"full disk", "written: No space left on device", true, true},
      {"file size limit", "written: File too large", true, false},
      {"older log in the way", "rotated: Is a directory", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsMounts && !canMount) {
      std::printf("skipped \"%s\": a full disk is a small mounted file system, which this process may not make\n",
                  c.name);
      continue;
    }
    std::string root = testing::TempDir() + "logwellfailXXXXXX";
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    const std::string logs = root + "/logs", log = logs + "/ZPRLite.log", err = root + "/stderr.txt";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    std::ofstream(logs + "/logwell.ini") << "[logwell]\nMaxBytes=" << kLogBytes << "\nFiles=1\n";
    if (std::string(c.name) == "older log in the way") {
      ASSERT_EQ(mkdir((log + ".1").c_str(), 0700), 0);
      std::ofstream(log + ".1/kept") << "x";
    }
    const int code = InChild(root, err, [&] {
      if (c.needsMounts && !platform::Testing::FullDiskOver(logs, {"logwell.ini"})) return 91;
      if (std::string(c.name) == "file size limit") {
        // As a shell leaves it: the plug-in keeps the limit from ending the program.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 92;
      }
      InitLogBridge("ZPRLite", LOGWELL_PATH);
      for (int i = 0; i < kLines; ++i) {
        LogScope scope("Broadcast::Frame");
        scope.Printf("line %d of the broadcast\n", i);
      }
      const bool lost = LogLinesLost();
      FreeLogBridge();
      return lost ? kGoesOnLost : kGoesOnKept;
    });
    EXPECT_EQ(code, c.lost ? kGoesOnLost : kGoesOnKept) << "every line was logged, none ended it";
    EXPECT_EQ(TextOf(err), std::string(program_invocation_short_name) + ": the log " + log + " cannot be " +
                               c.says + "\n");
    struct stat about {};
    if (!c.needsMounts) {
      ASSERT_EQ(stat(log.c_str(), &about), 0);
      EXPECT_LE(about.st_size, kLogBytes) << "the log keeps to its size";
    }
  }
}
