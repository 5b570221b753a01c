// Why a server cannot be reached, as the system says it, for each way it cannot, and a wait for a
// server that does not take the connection ended at once when its stop is set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "kernel/net/WhyCannotConnect.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/sync/Event.h"
#include "tests/support/LoopbackListener.h"

namespace {

// A time-out no wait in the test runs to: a wait that ends was ended by its stop.
constexpr uint32_t kNeverMs = 60000;

// A connect to 127.0.0.1:port begun without waiting; -1 when none could be begun.
int BeginConnect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(WhyCannotConnect, SaysEachCauseAndEndsAWaitWhenStopped) {
  uint16_t open = 0, closed = 0;
  const int listening = Testing::ListenOnLoopback(0, 8, &open);
  ASSERT_GE(listening, 0);
  const int unlistened = Testing::ListenOnLoopback(0, 1, &closed);
  ASSERT_GE(unlistened, 0);
  ::close(unlistened);  // its port now refuses

  EXPECT_EQ(ZPRKernel::WhyCannotConnect("127.0.0.1", open, 2000), "");
  EXPECT_EQ(ZPRKernel::WhyCannotConnect("localhost", open, 2000), "") << "a name is looked up";
  EXPECT_EQ(ZPRKernel::WhyCannotConnect("127.0.0.1", closed, 2000), std::strerror(ECONNREFUSED));
  EXPECT_FALSE(ZPRKernel::WhyCannotConnect("no-such-host.invalid", open, 2000).empty());

  // A listener whose queue is full drops further connects unanswered: they wait.
  const int full = Testing::ListenOnLoopback(0, 0, &open);
  ASSERT_GE(full, 0);
  std::vector<int> queued;
  bool waiting = false;
  for (int i = 0; i < 16 && !waiting; ++i) {
    const int fd = BeginConnect(open);
    ASSERT_GE(fd, 0);
    queued.push_back(fd);
    pollfd wait{fd, POLLOUT, 0};
    waiting = ::poll(&wait, 1, 200) == 0;
  }
  ASSERT_TRUE(waiting) << "the full queue took every connect";
  platform::Event stop;
  std::thread stopper =
      platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&stop] { stop.Set(); });
  // The time-out outlasts the test: had the stop not ended the wait, the answer would be the
  // time-out's, not the cancel's.
  EXPECT_EQ(ZPRKernel::WhyCannotConnect("127.0.0.1", open, kNeverMs, &stop), std::strerror(ECANCELED))
      << "the stop did not end the wait";
  stopper.join();
  for (int fd : queued) ::close(fd);
  ::close(full);
  ::close(listening);
}

}  // namespace
