// The control host program as a person starts it from a terminal: what it says when there is
// nothing it can host, and a host started in the background of a terminal ("xiehost ... &"),
// which must go on rather than be stopped by the terminal, and take its commands once it is
// brought to the front.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "platform/core/Clock.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/WindowCalls.h"

namespace {

using DeskViewer::Testing::ChildProcess;

constexpr uint32_t kEndLimitMs = 20000;

struct NothingToHost {
  const char* name;
  const char* page;  // the page's text; null: the target is a class
  const char* target;
  const char* says;
  // For each object of the page, what follows "could not host OBJECT " on standard error, with
  // {target} for the page's path.
  std::vector<std::string> objects = {};
};

void PrintTo(const NothingToHost& c, std::ostream* os) { *os << c.name; }

std::string Replaced(std::string text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class XieHostNothingToHost : public ::testing::TestWithParam<NothingToHost> {};

// Each object the host could not make has its line on standard output, for scripts; a person who
// started it reads standard error, which names each object it could not host and why, and why the
// host ends. Standard output goes nowhere here, so only standard error is read.
TEST_P(XieHostNothingToHost, SaysWhyOnStandardErrorAndEndsWithOne) {
  const NothingToHost& c = GetParam();
  std::string target = c.target;
  if (c.page != nullptr) {
    target = ::testing::TempDir() + target;
    std::ofstream(target) << c.page;
  }
  ChildProcess host({"/bin/sh", "-c", "exec \"$0\" --headless \"$1\" >/dev/null", XIEHOST_PROGRAM, target},
                    ::testing::TempDir() + "xiehost.err");
  ASSERT_EQ(host.Wait(kEndLimitMs), 1) << host.Output();
  const std::string said = host.Output();
  EXPECT_NE(said.find("xiehost: nothing to host in " + target + ": " + c.says), std::string::npos) << said;
  for (const std::string& object : c.objects)
    EXPECT_NE(said.find("xiehost: could not host OBJECT " + Replaced(object, "{target}", target) + "\n"),
              std::string::npos)
        << said;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, XieHostNothingToHost,
    ::testing::Values(
        NothingToHost{"PageWithoutObject", "<html><body><p>Nothing here.</p></body></html>", "plain.html",
                      "the page has no OBJECT element"},
        NothingToHost{"PageOfAnUnknownClass",
                      "<object classid=\"clsid:0D1E2F30-4B5C-4D6E-8F70-8192A3B4C5D6\"></object>"
                      "<object id=\"named\" classid=\"No.Such.Object\"></object>",
                      "unknown.html",
                      "none of its 2 OBJECT elements could be hosted",
                      {"clsid:0D1E2F30-4B5C-4D6E-8F70-8192A3B4C5D6 in {target}: the class is not registered "
                       "(regsvr registers a library's classes)",
                       "named in {target}: neither a class id nor a registered ProgID"}},
        NothingToHost{"UnknownProgId", nullptr, "No.Such.Object",
                      "neither a class id nor a registered ProgID"},
        NothingToHost{"UnregisteredClassId", nullptr, "{0D1E2F30-4B5C-4D6E-8F70-8192A3B4C5D6}",
                      "the class is not registered (regsvr registers a library's classes)"}),
    [](const ::testing::TestParamInfo<NothingToHost>& info) { return std::string(info.param.name); });

// A pseudo-terminal whose session leader runs a program as a background job, as an interactive
// shell runs "program &": the program's standard input is the terminal, but the terminal's
// foreground is the leader's, until the leader hands it over.
class BackgroundJob {
 public:
  BackgroundJob(const std::vector<std::string>& args, const std::string& outputFile) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slaveName[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, slaveName, sizeof slaveName) != 0)
      return;
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int toTest[2], fromTest[2];
    if (output < 0 || pipe2(toTest, O_CLOEXEC) != 0 || pipe2(fromTest, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    leader_ = fork();
    if (leader_ == 0) {
      // Only calls that are safe after fork() in a threaded process, up to exec.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // The test's ends of the pipes: the leader must see the test's end close.
      ::close(toTest[0]);
      ::close(fromTest[1]);
      ::close(master_);
      setsid();
      const int slave = ::open(slaveName, O_RDWR);  // the session's controlling terminal
      if (slave < 0) _exit(120);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);  // a job of its own, not the terminal's foreground
        dup2(slave, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(121);
      }
      setpgid(job, job);
      write(toTest[1], &job, sizeof job);
      char go = 0;
      // A byte hands the terminal to the job; the test's end of the pipe closing does not.
      if (read(fromTest[0], &go, 1) == 1) tcsetpgrp(slave, job);
      int status = 0;
      waitpid(job, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(output);
    ::close(toTest[1]);
    ::close(fromTest[0]);
    toLeader_ = fromTest[1];
    if (leader_ > 0 && read(toTest[0], &job_, sizeof job_) != sizeof job_) job_ = -1;
    ::close(toTest[0]);
  }

  ~BackgroundJob() {
    if (job_ > 0) ::kill(job_, SIGKILL);
    if (toLeader_ >= 0) ::close(toLeader_);
    if (leader_ > 0) {
      int status = 0;
      waitpid(leader_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  bool Started() const { return job_ > 0; }
  // What a person types at the terminal.
  void Type(const std::string& text) const { ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size())); }
  // The job's state letter from /proc ('T': stopped, as by SIGTTIN), or 0 once it has gone.
  char JobState() const {
    std::ifstream file("/proc/" + std::to_string(job_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
  }
  void BringToFront() {
    const char go = 1;
    ASSERT_EQ(write(toLeader_, &go, 1), 1);
  }
  // The job's exit code once it has ended (within ms), or -1.
  int Wait(uint32_t ms) {
    const uint64_t end = platform::NowMs() + ms;
    for (;;) {
      int status = 0;
      if (waitpid(leader_, &status, WNOHANG) == leader_) {
        leader_ = -1;
        job_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (platform::NowMs() >= end) return -1;
      platform::SleepMs(20);
    }
  }

 private:
  int master_ = -1;
  pid_t leader_ = -1;
  pid_t job_ = -1;
  int toLeader_ = -1;
};

TEST(XieHostInTheBackground, GoesOnWhileTheTerminalIsAnothersAndTakesCommandsAtTheFront) {
  ChildProcess registration({REGSVR_PROGRAM, GADGET_SERVER}, ::testing::TempDir() + "regsvr.out");
  ASSERT_EQ(registration.Wait(kEndLimitMs), 0) << registration.Output();
  const std::string output = ::testing::TempDir() + "background.out";
  auto text = [&] {
    std::ifstream file(output);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  BackgroundJob job({XIEHOST_PROGRAM, "--headless", "TestHost.Gadget"}, output);
  ASSERT_TRUE(job.Started());
  const uint64_t hostedBy = platform::NowMs() + kEndLimitMs;
  while (text().find("hosted TestHost.Gadget") == std::string::npos && platform::NowMs() < hostedBy)
    platform::SleepMs(20);
  ASSERT_NE(text().find("hosted TestHost.Gadget"), std::string::npos) << text();

  // A line typed at the terminal while the host is in the background is not the host's to read:
  // reading it would stop the host until someone brought it to the front.
  job.Type("get Caption\nquit\n");
  for (int look = 0; look < 10; ++look) {
    ASSERT_NE(job.JobState(), 'T') << "stopped by the terminal\n" << text();
    platform::SleepMs(50);
  }
  EXPECT_EQ(text().find("quit"), std::string::npos) << "read while in the background\n" << text();

  job.BringToFront();
  EXPECT_EQ(job.Wait(kEndLimitMs), 0) << text();
  EXPECT_NE(text().find("Caption = "), std::string::npos) << text();
  EXPECT_NE(text().find("quit"), std::string::npos) << text();
}

// The library's controls on a page, as a person hosts them: the library registered in the test's
// own root, the synthetic camera and no sound card, and a temporary folder of the test's own for
// what the controls keep there.
class XieHostLibraryPage : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARVO_CAPTURE_DEVICES", "synthetic", 1);
    setenv("TARVO_SOUND_OUT", "none", 1);
    setenv("TARVO_SOUND_IN", "null", 1);
    ChildProcess registration({REGSVR_PROGRAM, TARVOXIE_LIBRARY},
                              ::testing::TempDir() + "regsvr-library.out");
    ASSERT_EQ(registration.Wait(kEndLimitMs), 0) << registration.Output();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = ::testing::TempDir() + "host-" + Replaced(name, "/", "-");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0) << folder_;
    page_ = folder_ + "/recorder.html";
    std::ofstream(page_) << "<html><body><object id=\"recorder\" classid=\"clsid:" << kRecorderClass
                         << "\"></object></body></html>";
  }

  // Starts the host on the page with its temporary folder as TMPDIR.
  std::unique_ptr<ChildProcess> StartHost(std::vector<std::string> options) {
    std::vector<std::string> args{XIEHOST_PROGRAM, "--headless", "--trusted"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(page_);
    const std::string tmpdir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", folder_.c_str(), 1);
    auto host = std::make_unique<ChildProcess>(args, folder_ + "/host.out");
    setenv("TMPDIR", tmpdir.c_str(), 1);
    return host;
  }

  // The recorder's temporary clip files in the host's temporary folder.
  std::vector<std::string> TemporaryClips() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("rvbmp", 0) == 0) found.push_back(name);
    }
    return found;
  }

  static constexpr const char* kRecorderClass = "D1DB8876-223A-4CB3-BBC7-1B4CCDF33CB4";
  std::string folder_;
  std::string page_;
};

// A screenshot taken as the first command, before the host's loop has painted anything, shows
// what a person sees: the recorder's dialog with its buttons and its camera picture, as in a
// screenshot taken once the loop has had time to paint; not the host's bare client area. The
// camera's picture moves between the two, so the shots are compared where the first one is bare.
TEST_F(XieHostLibraryPage, AScreenshotAsTheFirstCommandShowsTheObjectsPainted) {
  const std::string script = folder_ + "/shots.commands";
  std::ofstream(script) << "screenshot " << folder_ << "/first.png\n"
                        << "wait nothing-comes 300\n"
                        << "screenshot " << folder_ << "/settled.png\nquit\n";
  std::unique_ptr<ChildProcess> host = StartHost({"--script", script});
  ASSERT_EQ(host->Wait(kEndLimitMs), 0) << host->Output();
  ASSERT_NE(host->Output().find("/first.png ok"), std::string::npos) << host->Output();
  const std::shared_ptr<platform::Surface> first = platform::ReadPng(folder_ + "/first.png");
  const std::shared_ptr<platform::Surface> settled = platform::ReadPng(folder_ + "/settled.png");
  ASSERT_TRUE(first && settled);
  ASSERT_EQ(first->Width(), settled->Width());
  ASSERT_EQ(first->Height(), settled->Height());
  // The host window's background: what a pixel no object has painted shows.
  const platform::COLORREF bare = platform::GetSysColor(platform::COLOR_BTNFACE);
  int unpainted = 0;
  for (int y = 0; y < first->Height(); ++y)
    for (int x = 0; x < first->Width(); ++x)
      unpainted += first->Pixel(x, y) == bare && settled->Pixel(x, y) != bare ? 1 : 0;
  EXPECT_EQ(unpainted, 0) << "of " << first->Width() * first->Height() << " pixels";
}

// The library's controls hosted by class: the window holds the control whole inside the frame and
// caption it has, so that the recorder's bottom row (Upload and the progress bar) and the player's
// play time show. The recorder takes the size it reports (its dialog), the player its default
// size, either the size --size gives. A screenshot is the whole window.
TEST_F(XieHostLibraryPage, TheWindowHoldsAControlHostedByClassWhole) {
  const platform::SIZE recorderDialog{335 * platform::kDialogBaseUnitX / 4, 270 * platform::kDialogBaseUnitY / 8};
  const struct {
    const char* what;
    std::vector<std::string> target;
    platform::SIZE client;
  } cases[] = {
      {"the recorder at the size it reports", {"TarvoXIE.RVRecord"}, recorderDialog},
      {"the recorder at --size", {"--size", "520x480", "TarvoXIE.RVRecord"}, platform::SIZE{520, 480}},
      {"the player at the default size", {"TarvoXIE.TarvoXCtrl"}, platform::SIZE{320, 240}},
      {"the player at --size", {"--size", "400x300", "TarvoXIE.TarvoXCtrl"}, platform::SIZE{400, 300}},
  };
  platform::RECT frame{0, 0, 0, 0};
  platform::AdjustWindowRectEx(&frame, platform::WS_OVERLAPPEDWINDOW, platform::FALSE, 0);
  const std::string script = folder_ + "/shot.commands";
  const std::string shot = folder_ + "/window.png";
  std::ofstream(script) << "screenshot " << shot << "\nquit\n";
  for (const auto& c : cases) {
    std::vector<std::string> args{XIEHOST_PROGRAM, "--headless", "--trusted", "--script", script};
    args.insert(args.end(), c.target.begin(), c.target.end());
    ChildProcess host(args, folder_ + "/host.out");
    ASSERT_EQ(host.Wait(kEndLimitMs), 0) << c.what << ": " << host.Output();
    const std::shared_ptr<platform::Surface> window = platform::ReadPng(shot);
    ASSERT_TRUE(window) << c.what;
    EXPECT_EQ(window->Width(), c.client.cx + frame.right - frame.left) << c.what;
    EXPECT_EQ(window->Height(), c.client.cy + frame.bottom - frame.top) << c.what;
  }
}

class XieHostStopSignal : public XieHostLibraryPage, public ::testing::WithParamInterface<int> {};

// A host ended by a signal (the job's stop, Ctrl-C, a closed terminal) releases what it hosts as
// "quit" does: the recorder's temporary clip file, made when the recorder was, is gone. The host
// still ends by that signal.
TEST_P(XieHostStopSignal, ReleasesTheRecorderAndItsTemporaryClip) {
  // The host waits, its loop running, until the signal comes.
  const std::string script = folder_ + "/waits.commands";
  std::ofstream(script) << "wait nothing-comes " << kEndLimitMs * 3 << "\nquit\n";
  std::unique_ptr<ChildProcess> host = StartHost({"--script", script});
  ASSERT_TRUE(host->WaitForOutput("hosted recorder", kEndLimitMs)) << host->Output();
  EXPECT_EQ(TemporaryClips().size(), 1u);
  EXPECT_EQ(host->Stop(kEndLimitMs, GetParam()), 128 + GetParam()) << host->Output();
  EXPECT_TRUE(TemporaryClips().empty()) << TemporaryClips().front();
}

INSTANTIATE_TEST_SUITE_P(Signals, XieHostStopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM  ? "Terminate"
                                              : info.param == SIGINT ? "Interrupt"
                                                                     : "HangUp");
                         });

}  // namespace
