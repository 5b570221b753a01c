// The control host program as a person starts it from a terminal: what it says when there is
// nothing it can host, and a host started in the background of a terminal ("xiehost ... &"),
// which must go on rather than be stopped by the terminal, and take its commands once it is
// brought to the front.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "deskviewer/tests/ChildProcess.h"
#include "platform/core/Clock.h"

namespace {

using DeskViewer::Testing::ChildProcess;

constexpr uint32_t kEndLimitMs = 20000;

struct NothingToHost {
  const char* name;
  const char* page;  // the page's text; null: the target is a class
  const char* target;
  const char* says;
};

void PrintTo(const NothingToHost& c, std::ostream* os) { *os << c.name; }

class XieHostNothingToHost : public ::testing::TestWithParam<NothingToHost> {};

// Each object the host could not make has its line on standard output; the host says on standard
// error why it ends, so that a person who started it sees more than a window closing.
TEST_P(XieHostNothingToHost, SaysWhyOnStandardErrorAndEndsWithOne) {
  const NothingToHost& c = GetParam();
  std::string target = c.target;
  if (c.page != nullptr) {
    target = ::testing::TempDir() + target;
    std::ofstream(target) << c.page;
  }
  ChildProcess host({XIEHOST_PROGRAM, "--headless", target}, ::testing::TempDir() + "xiehost.out");
  ASSERT_EQ(host.Wait(kEndLimitMs), 1) << host.Output();
  EXPECT_NE(host.Output().find("xiehost: nothing to host in " + target + ": " + c.says), std::string::npos)
      << host.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Targets, XieHostNothingToHost,
    ::testing::Values(
        NothingToHost{"PageWithoutObject", "<html><body><p>Nothing here.</p></body></html>", "plain.html",
                      "the page has no OBJECT element"},
        NothingToHost{"PageOfAnUnknownClass",
                      "<object classid=\"clsid:0D1E2F30-4B5C-4D6E-8F70-8192A3B4C5D6\"></object>"
                      "<object classid=\"No.Such.Object\"></object>",
                      "unknown.html", "none of its 2 OBJECT elements could be hosted"},
        NothingToHost{"UnknownProgId", nullptr, "No.Such.Object", "neither a class id nor a registered ProgID"},
        NothingToHost{"UnregisteredClassId", nullptr, "{0D1E2F30-4B5C-4D6E-8F70-8192A3B4C5D6}",
                      "the class is not registered"}),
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

}  // namespace
