// The TCP layer against a scripted media port: the start request as the relay reads it, frames
// read across keep-alives and empty frames, every malformed length ending the stream as broken,
// no request sent when a text would change its header, keep-alives written at most once per
// interval, and the input and stop requests on short connections of their own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/MovableClock.h"
#include "tests/fakes/LoopbackServer.h"

namespace DeskViewer {
namespace {

using Testing::RecordingObserver;

// Each connection reads the request header, writes the next script and then keeps everything the
// client writes until it closes.
class ScriptedMediaPort {
 public:
  ScriptedMediaPort()
      : m_server([this](ZPRKernel::TcpSocket& c, const platform::Event* stop) { Serve(c, stop); }, 2000) {}

  void AddScript(std::string bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_scripts.push_back(std::move(bytes));
  }
  uint16_t Port() const { return m_server.Port(); }
  // Connections taken, in the order they came.
  uint64_t Accepted() { return m_server.Accepted(); }

  bool WaitForConnections(size_t count, uint32_t ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_headers.size() >= count; });
  }
  // Waits until the connection has sent `bytes` bytes after its header.
  bool WaitForBody(size_t connection, size_t bytes, uint32_t ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
      return m_bodies.size() > connection && m_bodies[connection].size() >= bytes;
    });
  }
  std::vector<std::string> Headers() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_headers;
  }
  std::string Body(size_t connection) {
    std::lock_guard<std::mutex> hold(m_lock);
    return connection < m_bodies.size() ? m_bodies[connection] : "";
  }

 private:
  void Serve(ZPRKernel::TcpSocket& connection, const platform::Event* stop) {
    const std::string header = Fakes::ReadHeaderLines(connection, stop, 65535);
    std::string script;
    size_t index;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      index = m_headers.size();
      m_headers.push_back(header);
      m_bodies.emplace_back();
      if (header.rfind("GET /startv", 0) == 0 && !m_scripts.empty()) {
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
      }
      m_changed.notify_all();
    }
    if (!script.empty() && !Fakes::SendAll(connection, script, stop)) return;
    char chunk[4096];
    int got;
    while ((got = connection.ReceiveSome(chunk, sizeof chunk, stop)) > 0) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_bodies[index].append(chunk, static_cast<size_t>(got));
      m_changed.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::string> m_scripts;
  std::vector<std::string> m_headers;
  std::vector<std::string> m_bodies;
  Fakes::LoopbackServer m_server;  // last: its threads end before the state above goes
};

class TcpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { CTCPNetworkLayer::SetTimeoutsForTesting(2000, 1000, 0); }
  void TearDown() override { CTCPNetworkLayer::SetTimeoutsForTesting(0, 0, 0); }

  std::shared_ptr<CTCPNetworkLayer> Layer(int port, const char* user = "ann", const char* password = "pw",
                                          const char* channel = "news room") {
    CViewerConnectionParams params("127.0.0.1", user, password, channel, port, 213, 0, 0, 0, 100, 0);
    return std::make_shared<CTCPNetworkLayer>(100, 1, 1, &params, m_link, m_stop);
  }

  RecordingObserver m_observer;
  ObserverRef m_link = std::make_shared<ObserverLink>(&m_observer, 7);
  StopEventRef m_stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
};

std::string Length(uint32_t value) { return Fakes::BigEndian32(value); }

TEST_F(TcpLayerTest, ReadsFramesAcrossKeepAlivesUntilTheLengthIsTooLarge) {
  ScriptedMediaPort port;
  const std::vector<uint8_t> largest(kLayerFrameBytes - 4, 0x11);
  port.AddScript(Length(0) + Testing::WireFrame(77, {}) + Length(0) +
                 Testing::WireFrame(1000, largest) + Testing::WireFrame(1040, {0x80, 1, 2}) +
                 Length(kLayerFrameBytes + 1));
  auto layer = Layer(port.Port());
  ASSERT_EQ(layer->Open(), kOpenDone);
  ASSERT_TRUE(port.WaitForConnections(1, 2000));
  EXPECT_EQ(port.Headers()[0],
            "GET /startv HTTP/1.0\r\nZPRParameters: u=\"ann\" p=\"pw\" ch=\"news room\"\r\nUser-Agent: "
            "ZPRclient.\r\n\r\n");

  std::vector<uint8_t> buffer(kLayerFrameBytes);
  uint32_t length = kLayerFrameBytes, time = 0;
  // The keep-alives and the frame of a time stamp alone are passed over.
  ASSERT_EQ(layer->InternalReceive(buffer.data(), length, time), kReadDone);
  EXPECT_EQ(length, largest.size());
  EXPECT_EQ(time, 1000u);
  length = kLayerFrameBytes;
  ASSERT_EQ(layer->InternalReceive(buffer.data(), length, time), kReadDone);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length),
            (std::vector<uint8_t>{0x80, 1, 2}));
  EXPECT_EQ(time, 1040u);
  EXPECT_TRUE(m_observer.DisconnectedGenerations().empty());
  length = kLayerFrameBytes;
  EXPECT_EQ(layer->InternalReceive(buffer.data(), length, time), kReadBadLength);
  EXPECT_EQ(m_observer.DisconnectedGenerations(), std::vector<uint32_t>{7});

  // Closing sends the stop request on a connection of its own.
  layer->Close(kOpenDone);
  ASSERT_TRUE(port.WaitForConnections(2, 2000));
  EXPECT_EQ(port.Headers()[1], "GET /stop HTTP/1.0\r\nUser-Agent: ZPRclient.\r\n\r\n");
  EXPECT_TRUE(m_observer.CannotConnectResults().empty());
}

TEST_F(TcpLayerTest, LengthsTooShortForTheStampOrWithTheTopBitSetBreakTheStream) {
  for (uint32_t broken : {1u, 2u, 3u, 0x80000010u, 0xFFFFFFFFu}) {
    ScriptedMediaPort port;
    port.AddScript(Length(broken) + std::string(16, '\x20'));
    auto layer = Layer(port.Port());
    ASSERT_EQ(layer->Open(), kOpenDone);
    std::vector<uint8_t> buffer(kLayerFrameBytes);
    uint32_t length = kLayerFrameBytes, time = 0;
    EXPECT_EQ(layer->InternalReceive(buffer.data(), length, time), kReadBadLength) << broken;
    layer->Close(kOpenDone);
  }
}

TEST_F(TcpLayerTest, ATextThatWouldChangeTheRequestHeaderIsNeverSent) {
  ScriptedMediaPort port;
  struct Case {
    const char* user;
    const char* password;
    const char* channel;
  };
  for (const Case& c : {Case{"ann\" p=\"x", "pw", "news"}, Case{"ann", "pw\r\nX-Other: 1", "news"},
                        Case{"ann", "pw", "news\nroom"}}) {
    auto layer = Layer(port.Port(), c.user, c.password, c.channel);
    EXPECT_EQ(layer->Open(), kOpenUnsafeText);
    layer->Close(kOpenUnsafeText);
  }
  EXPECT_EQ(m_observer.CannotConnectResults(), std::vector<int>(3, kOpenUnsafeText));
  // Only the stop requests reached the port.
  for (const std::string& header : port.Headers()) EXPECT_EQ(header.rfind("GET /stop ", 0), 0u) << header;
}

TEST_F(TcpLayerTest, AServerThatNeverWritesEndsTheStreamAfterTheReadLimit) {
  CTCPNetworkLayer::SetTimeoutsForTesting(200, 1000, 0);
  ScriptedMediaPort port;
  auto layer = Layer(port.Port());
  ASSERT_EQ(layer->Open(), kOpenDone);
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  uint32_t length = kLayerFrameBytes, time = 0;
  EXPECT_EQ(layer->InternalReceive(buffer.data(), length, time), kReadBadLength);
  EXPECT_EQ(m_observer.DisconnectedGenerations().size(), 1u);
  layer->Close(kOpenDone);
}

TEST_F(TcpLayerTest, KeepAlivesAreWrittenOnlyAfterAQuietInterval) {
  // The quiet interval passes when the test moves the clock on, not while the machine is slow.
  constexpr uint32_t kQuietMs = 1000;
  CTCPNetworkLayer::SetTimeoutsForTesting(2000, 1000, kQuietMs);
  platform::Testing::MovableClock clock;
  ScriptedMediaPort port;
  auto layer = Layer(port.Port());
  const std::vector<uint8_t> header = {0x20, 0, 0, 0};
  EXPECT_EQ(layer->Send(header.data(), 4), kWriteNoSocket);
  ASSERT_EQ(layer->Open(), kOpenDone);
  // The interval counts from the layer's start: too early for a keep-alive.
  ASSERT_EQ(layer->Send(header.data(), 4), kWriteDone);
  clock.MoveOn(kQuietMs + 50);
  ASSERT_EQ(layer->Send(header.data(), 4), kWriteDone);
  ASSERT_EQ(layer->Send(header.data(), 4), kWriteDone);
  const std::vector<uint8_t> block = {0xA0, 0, 0, 0, 9, 9};
  ASSERT_EQ(layer->Send(block.data(), static_cast<uint32_t>(block.size())), kWriteDone);
  ASSERT_TRUE(port.WaitForBody(0, 14, 2000));
  EXPECT_EQ(port.Body(0), Length(0) + Length(6) + std::string("\xA0\0\0\0\x09\x09", 6));
  EXPECT_EQ(layer->Send(nullptr, 4), kWriteNoBlock);
  m_stop->Set();
  EXPECT_EQ(layer->Send(block.data(), 6), kWriteStopped);
  layer->Close(kOpenDone);
}

TEST_F(TcpLayerTest, InputRequestsGoOnTheirOwnConnectionAndAreDroppedWhenRefused) {
  ScriptedMediaPort port;
  auto layer = Layer(port.Port());
  layer->SelectInput(3);
  ASSERT_TRUE(port.WaitForConnections(1, 2000));
  EXPECT_EQ(port.Headers()[0], "GET /input?input=3 HTTP/1.0\r\nUser-Agent: ZPRclient.\r\n\r\n");

  // A port nobody listens on: the request is dropped without a word.
  uint16_t closedPort;
  {
    auto listener = ZPRKernel::CreateListener("127.0.0.1", 0, 1000, 1000, 1000, true);
    ASSERT_TRUE(listener);
    closedPort = listener->GetLocalPort();
  }
  auto refused = Layer(closedPort);
  refused->SelectInput(3);
  EXPECT_TRUE(m_observer.CannotConnectResults().empty());
  // And after Close has let the parameters go, the layer no longer knows the server.
  layer->Close(kOpenDone);
  ASSERT_TRUE(port.WaitForConnections(2, 2000));
  layer->SelectInput(4);
  // Another layer's request after it is the next connection the port takes.
  auto later = Layer(port.Port());
  later->SelectInput(5);
  ASSERT_TRUE(port.WaitForConnections(3, 2000));
  EXPECT_EQ(port.Accepted(), 3u);
  EXPECT_EQ(port.Headers()[2], "GET /input?input=5 HTTP/1.0\r\nUser-Agent: ZPRclient.\r\n\r\n");
}

TEST_F(TcpLayerTest, AConnectionThatCannotOpenIsReportedWithItsGeneration) {
  uint16_t closedPort;
  {
    auto listener = ZPRKernel::CreateListener("127.0.0.1", 0, 1000, 1000, 1000, true);
    ASSERT_TRUE(listener);
    closedPort = listener->GetLocalPort();
  }
  CViewerConnectionParams params("127.0.0.1", "ann", "pw", "news", closedPort, 213, 0, 0, 0, 100, 0);
  std::shared_ptr<CNetworkLayer> layer = CTCPNetworkLayer::Create(100, 1, 1, &params, m_link, m_stop);
  ASSERT_TRUE(layer);
  ASSERT_TRUE(m_observer.WaitForSignal(5000));
  EXPECT_EQ(m_observer.CannotConnectResults(), std::vector<int>{kOpenNoConnection});
  EXPECT_TRUE(layer->Finish(5000));
}

}  // namespace
}  // namespace DeskViewer
