// The composite pipe over one end of a local stream pair whose other end the test reads and
// writes byte for byte: frame layout, id allocation, and what a failed connection does to its
// client pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/broker/CompositePipe.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/testing/ThreadAsleep.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

class CompositePipeTest : public testing::Test {
 protected:
  void SetUp() override {
    RefPtr<SocketPipe> base =
        SocketPipe::CreateInstance("protocol=\"tcp\" address=\"peer:1\" ", SocketOverPair(m_nPeer));
    ASSERT_TRUE(base);
    m_pComposite = RefPtr<CompositePipe>(new CompositePipe(base.Get()));
  }
  void TearDown() override {
    m_pComposite->Shutdown();
    m_pComposite.Reset();
    if (m_nPeer >= 0) close(m_nPeer);
    EXPECT_EQ(CountOpenFds(), m_nFds);
  }
  ManualEvent m_Stop{false};
  int m_nFds = CountOpenFds();
  int m_nPeer = -1;
  RefPtr<CompositePipe> m_pComposite;
};

TEST_F(CompositePipeTest, FramesCarryTheIdBeforeTypeLengthAndBody) {
  RefPtr<ClientPipe> pipe;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m_pComposite->CreateClientPipe(pipe), 0);
  ASSERT_EQ(pipe->GetId(), 2);
  CallMessage call("M", "a");
  ASSERT_EQ(pipe->SendMessage(pmCall, &call, m_Stop), 0);
  const std::string expected(
      "\x02\x00\x07\x00\x00\x00\x0A\x00\x00\x00\x01M\x00\x00\x00\x01"
      "a",
      17);
  EXPECT_EQ(ReadExactly(m_nPeer, expected.size()), expected);

  // The reading side: id, then the frame.
  WriteAll(m_nPeer, std::string("\xFE\x00\x03\x00\x00\x00\x0A\x00\x00\x00\x01N\x00\x00\x00\x01V", 17));
  uint8_t id = 0;
  int type = 0;
  std::unique_ptr<Message> message;
  ASSERT_EQ(m_pComposite->ReceiveMessage(id, type, message, m_Stop), 0);
  EXPECT_EQ(id, 254);
  EXPECT_EQ(type, pmGetActionSuccess);
  auto* property = dynamic_cast<PropertyMessage*>(message.get());
  ASSERT_NE(property, nullptr);
  EXPECT_STREQ(property->GetValue().GetBuffer(), "V");
}

TEST_F(CompositePipeTest, IdsRunFromZeroTo254AndWrapToFreeOnes) {
  std::vector<RefPtr<ClientPipe>> pipes;
  for (int expected = 0; expected <= 254; ++expected) {
    RefPtr<ClientPipe> pipe;
    ASSERT_EQ(m_pComposite->CreateClientPipe(pipe), 0);
    ASSERT_EQ(pipe->GetId(), expected);
    pipes.push_back(pipe);
  }
  RefPtr<ClientPipe> pipe;
  EXPECT_EQ(m_pComposite->CreateClientPipe(pipe), -2);  // the opening side never uses 255
  EXPECT_EQ(pipes[3]->Close(), 0);
  EXPECT_EQ(pipes[3]->Close(), -1);  // closed once, told once
  ASSERT_EQ(m_pComposite->CreateClientPipe(pipe), 0);
  EXPECT_EQ(pipe->GetId(), 3);
  // Only the pipe registered under an id closes it: the old holder of id 3 cannot.
  EXPECT_EQ(m_pComposite->UnRegisterClientPipe(pipes[3].Get(), true), 1);
  EXPECT_EQ(m_pComposite->FindClientPipe(3).Get(), pipe.Get());
  // A peer's bind may take 255; then all 256 are in use.
  RefPtr<ClientPipe> incoming;
  EXPECT_EQ(m_pComposite->AcceptClientPipe(255, incoming), 0);
  EXPECT_EQ(m_pComposite->AcceptClientPipe(255, incoming), 1);
  EXPECT_EQ(m_pComposite->CreateClientPipe(pipe), -1);
  EXPECT_EQ(m_pComposite->GetClientPipeCount(), 256u);
  // Exactly one close notice went out, for id 3.
  const std::string notice("\x03\x00\x0B\x00\x00\x00\x04\x00\x00\x00\x00", 11);
  EXPECT_EQ(ReadExactly(m_nPeer, notice.size() + 1, 200), notice);
}

TEST_F(CompositePipeTest, AFailedConnectionBreaksEveryClientPipe) {
  RefPtr<ClientPipe> waiting, idle;
  ASSERT_EQ(m_pComposite->CreateClientPipe(waiting), 0);
  ASSERT_EQ(m_pComposite->CreateClientPipe(idle), 0);
  close(m_nPeer);
  m_nPeer = -1;
  uint8_t id = 0;
  int type = 0;
  std::unique_ptr<Message> message;
  EXPECT_EQ(m_pComposite->ReceiveMessage(id, type, message, m_Stop), -2);
  for (ClientPipe* pipe : {waiting.Get(), idle.Get()}) {
    EXPECT_TRUE(pipe->GetBrokenEvent().IsSet());
    EXPECT_EQ(pipe->ReceiveMessage(type, message, m_Stop), -1);
    AttributesMessage any;
    EXPECT_EQ(pipe->SendMessage(pmCall, &any, m_Stop), -2);
  }
  EXPECT_EQ(m_pComposite->GetClientPipeCount(), 0u);
  RefPtr<ClientPipe> late;
  EXPECT_EQ(m_pComposite->CreateClientPipe(late), -3);
}

TEST_F(CompositePipeTest, MailboxHandsOverAndEndsWithThePipe) {
  RefPtr<ClientPipe> pipe;
  ASSERT_EQ(m_pComposite->CreateClientPipe(pipe), 0);
  std::thread reader([&] {
    int type = 0;
    std::unique_ptr<Message> message;
    EXPECT_EQ(pipe->ReceiveMessage(type, message, m_Stop), 0);
    EXPECT_EQ(type, pmActionSuccess);
  });
  EXPECT_EQ(pipe->Deliver(pmActionSuccess, std::make_unique<AttributesMessage>(0), m_Stop), 0);
  reader.join();
  // A hand-over with nobody reading ends when the pipe ends.
  std::thread closer =
      platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { pipe->MarkEnded(); });
  EXPECT_EQ(pipe->Deliver(pmActionSuccess, std::make_unique<AttributesMessage>(0), m_Stop), 0);
  closer.join();
  int type = 0;
  std::unique_ptr<Message> message;
  EXPECT_FALSE(pipe->GetBrokenEvent().IsSet());  // ended, not broken
  // The message still there comes first, then the end of the pipe, for good.
  EXPECT_EQ(pipe->ReceiveMessage(type, message, m_Stop), 0);
  EXPECT_EQ(type, pmActionSuccess);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pipe->ReceiveMessage(type, message, m_Stop), 0);
    EXPECT_EQ(type, pmEndOfPipe);
  }
  // A bounded wait on an open pipe ends by its time or by the stop event.
  RefPtr<ClientPipe> open;
  ASSERT_EQ(m_pComposite->CreateClientPipe(open), 0);
  EXPECT_EQ(open->ReceiveMessage(type, message, m_Stop, 20), -4);
  m_Stop.Set();
  EXPECT_EQ(open->ReceiveMessage(type, message, m_Stop), -3);
}

}  // namespace
