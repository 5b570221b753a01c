// The relay program under a small descriptor limit: it serves the viewers its descriptors
// hold, refuses the others cleanly (their connections close without a byte), keeps every
// admitted viewer supplied with every frame, and neither crashes nor stops accepting.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "deskviewer/tests/ProgramOnFreePorts.h"
#include "platform/core/Clock.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace {

using DeskViewer::Testing::ChildProcess;
using ZPRRelay::Testing::MediaClient;
using ZPRRelay::Testing::Parameters;
using ZPRRelay::Testing::RelayClient;

constexpr rlim_t kDescriptorLimit = 64;
// More than 64 descriptors can hold (a viewer costs the relay two). The listener's short
// backlog makes every seventh or so connect of a burst wait a SYN retry of a second.
constexpr int kViewers = 40;
constexpr int kFrames = 5;

// A viewer once the channel serves viewers (its capturer has bound): the relay's first
// keep-alive comes a second after the request. Null when none was served within `ms`.
std::unique_ptr<MediaClient> ServedViewer(uint16_t port, uint32_t ms) {
  for (const uint64_t end = platform::NowMs() + ms; platform::NowMs() < end;) {
    auto viewer = std::make_unique<MediaClient>(port);
    viewer->Request("/startv", Parameters("v", "", "news"));
    uint32_t length = 0;
    if (viewer->ReadInt(length, 2500)) {
      if (length != 0) viewer->KeepFrameLength(length);
      return viewer;
    }
    platform::SleepMs(50);
  }
  return nullptr;
}

std::string Frame(int i) { return "frame " + std::to_string(i) + std::string(200, static_cast<char>('a' + i)); }

TEST(RelayDescriptorLimit, AdmitsWhatFitsRefusesTheRestAndKeepsServing) {
#ifdef __SANITIZE_ADDRESS__
  // The address checker's build also checks dynamic types, and that check needs a free
  // descriptor of its own (it probes memory through a pipe): with none left it reports every
  // virtual call. The plain and thread-checked builds run this test.
  GTEST_SKIP() << "the sanitizer's type check needs free descriptors";
#endif
  std::unique_ptr<ChildProcess> program;
  const uint16_t port = DeskViewer::Testing::StartRelayProgram(program, ZPRRELAY_PROGRAM, "127.0.0.1:1",
                                                               ::testing::TempDir() + "/zprrelay.out");
  ASSERT_NE(port, 0) << (program ? program->Output() : "");
  ChildProcess& relay = *program;
  // The program has raised its soft limit to the hard one by now; both come down to 64.
  const rlimit limit{kDescriptorLimit, kDescriptorLimit};
  ASSERT_EQ(prlimit(relay.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  RelayClient owner("127.0.0.1:" + std::to_string(port + 1));
  ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
  auto capturer = std::make_unique<MediaClient>(port);
  capturer->Request("/startc", Parameters("owner", "adm", "news"));
  auto first = ServedViewer(port, 10000);
  ASSERT_NE(first, nullptr) << relay.Output();

  std::vector<std::unique_ptr<MediaClient>> viewers;
  for (int i = 0; i < kViewers; ++i) {
    viewers.push_back(std::make_unique<MediaClient>(port));
    ASSERT_TRUE(viewers.back()->Connected()) << i;  // the listener still takes every newcomer
    viewers.back()->Request("/startv", Parameters("v", "", "news"));
  }
  // A viewer is admitted once a keep-alive or a frame comes; a refused one is closed unread.
  std::vector<MediaClient*> admitted = {first.get()};
  int refused = 0;
  for (auto& viewer : viewers) {
    uint32_t length = 0;
    if (viewer->ReadInt(length, 3000)) {
      if (length != 0) viewer->KeepFrameLength(length);
      admitted.push_back(viewer.get());
    } else {
      EXPECT_TRUE(viewer->ClosedWithoutBytes(1000));
      ++refused;
    }
  }
  EXPECT_GE(admitted.size(), 5u);
  EXPECT_GE(refused, 1);

  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(capturer->SendFrame(Frame(i))) << i;
  for (size_t v = 0; v < admitted.size(); ++v)
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(admitted[v]->ReadFrame(5000), Frame(i)) << "viewer " << v;

  // Descriptors freed by the refused and departed viewers serve newcomers again.
  viewers.clear();
  ASSERT_NE(ServedViewer(port, 10000), nullptr) << relay.Output();
  EXPECT_EQ(relay.Wait(0), -1) << relay.Output();  // still running
  EXPECT_EQ(relay.Stop(10000), 0) << relay.Output();
}

}  // namespace
