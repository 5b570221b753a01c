// Running outside programs: exit codes, arguments passed without a shell, no descriptor of ours
// reaching the program, the module-relative tool path, and the message-keeping wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "transport/Utils/RunProcess.h"
#include "transport/Utils/WaitWithMessages.h"

using namespace Transport;

namespace {

const char* const kChild = "transport_utils_child";

std::string ChildPath() { return platform::ExecutableDir() + "/" + kChild; }

void FunctionBesideTheChild() {}

}  // namespace

TEST(RunProcess, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int result, exitCode;
  };
  const Case cases[] = {
      {{ChildPath(), "exit", "0"}, 1, 0},
      {{ChildPath(), "exit", "3"}, 0, 3},
      {{ChildPath(), "exit", "255"}, 0, 255},
      {{ChildPath(), "kill"}, 0, -1},    // ended by a signal
      {{"/nonexistent/program"}, 0, 0},  // could not start
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    int code = 12345;
    EXPECT_EQ(RunProcess(c.args, &code), c.result) << (c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(code, c.exitCode);
  }
}

TEST(RunProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  const std::string line = "\"" + ChildPath() + "\" count $(echo x) \"a b\" ';' `y` > out";
  EXPECT_EQ(SplitCommandLine(line.c_str()), (std::vector<std::string>{ChildPath(), "count", "$(echo", "x)",
                                                                      "a b", "';'", "`y`", ">", "out"}));
  int code = 0;
  RunProcess(line.c_str(), &code);
  EXPECT_EQ(code, 7);  // seven arguments after "count": nothing was expanded or redirected

  struct Split {
    const char* line;
    std::vector<std::string> args;
  };
  const Split splits[] = {
      {"  a   b ", {"a", "b"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"", {}},
  };
  for (const Split& s : splits) EXPECT_EQ(SplitCommandLine(s.line), s.args) << s.line;
}

TEST(RunProcess, OurDescriptorsStayOurs) {
  int inherited[2];
  ASSERT_EQ(pipe(inherited), 0);  // deliberately without close-on-exec
  int code = -7;
  EXPECT_EQ(RunProcess({ChildPath(), "fds"}, &code), 1);
  EXPECT_EQ(code, 0);
  close(inherited[0]);
  close(inherited[1]);
}

TEST(RunModuleTool, RunsTheToolBesideTheModule) {
  const void* module = reinterpret_cast<const void*>(&FunctionBesideTheChild);
  int code = 0;
  EXPECT_EQ(RunModuleTool("transport_utils_child exit 0", &code, module), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(RunModuleTool("transport_utils_child exit 9", &code, module, 0x10), 0);
  EXPECT_EQ(code, 9);

  std::string tooLong = kChild;
  tooLong.append(1, ' ').append(2600, 'x');
  code = 77;
  EXPECT_EQ(RunModuleTool(tooLong.c_str(), &code, module), 0);
  EXPECT_EQ(code, 77);  // nothing ran
  EXPECT_EQ(RunModuleTool("", &code, module), 0);
}

TEST(WaitWithMessages, SignalTimeOutAndFailure) {
  platform::Event event(platform::EventKind::Auto);
  std::thread setter = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { event.Set(); });
  EXPECT_EQ(WaitWithMessages(event, kWaitNoLimit), 1);
  setter.join();
  EXPECT_FALSE(event.IsSet());  // consumed

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitWithMessages(event, 30), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
  EXPECT_EQ(WaitWithMessages(-1, 10), 0);
}

namespace {

// A message queue over an eventfd: each queued message is a function; kQuitMessage stands for
// the quit message.
class FakePump : public IMessagePump {
 public:
  FakePump() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~FakePump() override { close(m_fd); }
  int Fd() const override { return m_fd; }

  void Post(std::function<void()> message) {
    m_queue.push_back(std::move(message));
    uint64_t one = 1;
    (void)!write(m_fd, &one, sizeof one);
  }
  void PostQuit() { Post(nullptr); }

  DispatchResult DispatchPending(const std::function<bool()>& signalled) override {
    uint64_t drained;
    (void)!read(m_fd, &drained, sizeof drained);
    while (!m_queue.empty()) {
      auto message = std::move(m_queue.front());
      m_queue.erase(m_queue.begin());
      if (!message) {
        ++requeuedQuits;
        return kQuit;  // the window system posts it again
      }
      message();
      ++dispatched;
      if (signalled()) return kSignalled;
    }
    return kIdle;
  }

  int dispatched = 0;
  int requeuedQuits = 0;

 private:
  int m_fd;
  std::vector<std::function<void()>> m_queue;
};

}  // namespace

TEST(WaitWithMessages, DispatchesMessagesAndGivesUpOnQuit) {
  FakePump pump;
  SetThreadMessagePump(&pump);
  platform::Event event(platform::EventKind::Manual);

  // A message whose handling signals the handle: the wait returns 1 right after dispatching it.
  pump.Post([] {});
  pump.Post([&] { event.Set(); });
  pump.Post([] {});
  EXPECT_EQ(WaitWithMessages(event, 5000), 1);
  EXPECT_EQ(pump.dispatched, 2);

  // A quit while waiting: the wait returns 0 at once. A wait that missed the quit would go on
  // until the handle is signalled, which the test does only when it gives up (it returns 1 then).
  constexpr uint32_t kQuitWaitMs = 20000;
  event.Reset();
  pump.PostQuit();
  platform::Event waited(platform::EventKind::Manual);
  std::thread givingUp([&] {
    if (!waited.Wait(kQuitWaitMs)) event.Set();
  });
  EXPECT_EQ(WaitWithMessages(event, kWaitNoLimit), 0) << "the quit did not end the wait";
  waited.Set();
  givingUp.join();
  EXPECT_EQ(pump.requeuedQuits, 1);
  SetThreadMessagePump(nullptr);
}
