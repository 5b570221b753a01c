// Passwords never reach the log: a relay runs with a plug-in that records every line while
// clients send passwords every way the relay logs requests (media request header, channel
// creation and opening, web login).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base/Log.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ProcessCounts.h"
#include "relay/Server/MediaTimings.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace ZPRRelay {
namespace {

// The recording plug-in under our own handle, so that its record stays readable after the
// bridge unloads it: cleared, and the bridge started on it.
struct RecordedLog {
  RecordedLog() {
    plugin = dlopen(RECORDING_LOG_PATH, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) return;
    count = reinterpret_cast<int (*)()>(dlsym(plugin, "RecordingLogCount"));
    at = reinterpret_cast<const char* (*)(int)>(dlsym(plugin, "RecordingLogAt"));
    reinterpret_cast<void (*)()>(dlsym(plugin, "RecordingLogClear"))();
    ZPRKernel::InitLogBridge("zprrelay", RECORDING_LOG_PATH);
  }
  ~RecordedLog() {
    if (plugin != nullptr) dlclose(plugin);
  }
  bool Loaded() const { return plugin != nullptr; }

  void* plugin = nullptr;
  int (*count)() = nullptr;
  const char* (*at)(int) = nullptr;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Testing::MediaClient;
using Testing::Parameters;
using Testing::RelayClient;
using Testing::SetPairs;
using Testing::TestRelay;

// A capturer of the channel "news" as "ann" whose one short frame ends its session.
void CaptureOneShortFrame(uint16_t mediaPort, const char* password) {
  MediaClient capturer(mediaPort);
  capturer.Request("/startc", Parameters("ann", password, "news"));
  capturer.SendInt(2);
  uint32_t ack = 0;
  capturer.ReadInt(ack);
  EXPECT_TRUE(capturer.ClosedWithoutBytes());
}

// Starts the bridge on the log-file plug-in under a fresh per-user root: the log's path.
std::string StartLogWell() {
  std::string root = ::testing::TempDir() + "relaylogXXXXXX";
  if (mkdtemp(root.data()) == nullptr) return "";
  setenv("TARVO_ROOT", root.c_str(), 1);
  ZPRKernel::InitLogBridge("zprrelay", LOGWELL_PATH);
  return root + "/logs/zprrelay.log";
}

TEST(RelayLog, PasswordsAreMaskedInEveryLoggedRequest) {
  // Our own handle keeps the plug-in's record readable after the bridge unloads it.
  void* plugin = dlopen(RECORDING_LOG_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr);
  auto count = reinterpret_cast<int (*)()>(dlsym(plugin, "RecordingLogCount"));
  auto at = reinterpret_cast<const char* (*)(int)>(dlsym(plugin, "RecordingLogAt"));
  ZPRKernel::InitLogBridge("zprrelay", RECORDING_LOG_PATH);
  {
    TestRelay relay;
    RelayClient client(relay.BrokerAddress());
    client.CreateChannel("news", "adm-s3cret");
    ZPRKernel::AttributeList arguments, result;
    SetPairs(arguments, {{"user", "ann"}, {"password", "open-s3cret"}, {"channel_name", "news"}});
    client.Retranslator()->OpenChannel(arguments, result);
    arguments.Clear();
    SetPairs(arguments, {{"u", "ann"}, {"p", "web-s3cret"}});
    client.Retranslator()->Login(arguments, result);
    CaptureOneShortFrame(relay.MediaPort(), "adm-s3cret");
  }
  ZPRKernel::FreeLogBridge();

  bool sawHeader = false, sawCreate = false;
  for (int i = 0; i < count(); ++i) {
    const std::string line = at(i);
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    sawHeader |= line.find("Request Header: ") != std::string::npos;
    sawCreate |= line.find("Create channel.") != std::string::npos;
  }
  EXPECT_TRUE(sawHeader);
  EXPECT_TRUE(sawCreate);
  dlclose(plugin);
}

// Events are logged where they are sent, each send from its attempt on, and where they arrive:
// the capturer's session logs the code of every event its channel sends it, the "last viewer
// left" code included.
TEST(RelayLog, EventsAreLoggedWhereSentAndWhereReceived) {
  RecordedLog record;
  ASSERT_TRUE(record.Loaded());
  auto count = record.count;
  auto at = record.at;
  auto logged = [&](const std::string& text) {
    for (int i = 0; i < count(); ++i)
      if (std::string(at(i)).find(text) != std::string::npos) return true;
    return false;
  };
  auto waitLogged = [&](const std::string& text) {
    for (const uint64_t end = platform::NowMs() + 3000; platform::NowMs() < end;) {
      if (logged(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  {
    MediaTimings timings = Testing::FastTimings();
    timings.idleCaptureWaitMs = 50;
    TestRelay relay(0, Testing::kRelayHost, timings);
    RelayClient client(relay.BrokerAddress());
    const std::string channel = client.CreateChannel("news", "adm");
    ASSERT_FALSE(channel.empty());
    MediaClient capturer(relay.MediaPort());
    capturer.Request("/startc", Parameters("owner", "adm", "news"));
    // A frame is acknowledged by the session's capture loop, so its stub listens to the channel
    // by then. An event fired while the stub was still being bound would go unheard (the session
    // asks for the state once bound instead) and leave nothing in the log.
    ASSERT_TRUE(capturer.SendFrame(std::string(kMinFrameBytes, '\0')));
    // The capturer's session has bound, so the channel hands out its viewer.
    const std::string viewerId = client.GetPart(channel, "GetViewer", ZPRKernel::AttributeList());
    ASSERT_FALSE(viewerId.empty());
    Testing::CodeSink sink;
    auto viewer = client.Bind<ChannelViewerStub>(viewerId, &sink);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(waitLogged("message code: 0.\n\n"));
    viewer.Reset();  // the last viewer leaves
    EXPECT_TRUE(waitLogged("message code: 1.\n\n"));
  }
  auto sendLogged = [&](const std::string& text) {
    for (int i = 0; i < count(); ++i) {
      const std::string call = at(i);
      if (call.rfind("Log|ObjectProxy::_fire_event|", 0) == 0 && call.find(text) != std::string::npos)
        return true;
    }
    return false;
  };
  for (const char* step : {") attempt to m_pPipe->SendMessage...\n", ": Timing: ", ") done.\n"})
    EXPECT_TRUE(sendLogged(step)) << step;
  // The last viewer's leaving is told to the capturer before the viewer is unregistered.
  std::vector<std::string> leaving;
  for (int i = 0; i < count(); ++i) {
    const std::string call = at(i);
    if (call.rfind("Log|ChannelViewer::UnRegisterProxy|", 0) != 0) continue;
    for (const char* step : {"attempt to fireCanStop...", "attempt to UnRegisterProxy...", "done."})
      if (call.find(std::string(") ") + step + "\n") != std::string::npos) leaving.push_back(step);
  }
  const std::vector<std::string> order = {"attempt to fireCanStop...", "attempt to UnRegisterProxy...",
                                          "done."};
  EXPECT_EQ(leaving, order);
  ZPRKernel::FreeLogBridge();
}

// Proxies that end normally log no failure: each unregisters from its object once, as its loop
// ends, and not a second time as it goes. (The broker connections' own teardown may race with
// the client closing, and say so; the proxies never have a reason to.)
TEST(RelayLog, ProxiesThatEndNormallyLogNoFailure) {
  RecordedLog record;
  ASSERT_TRUE(record.Loaded());
  {
    Fakes::FakeWebPages pages;  // the channel's address is registered there
    TestRelay relay(pages.Port());
    RelayClient client(relay.BrokerAddress());
    const std::string channel = client.CreateChannel("news", "adm");
    ASSERT_FALSE(channel.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.OpenChannel("news"), channel);
    auto stub = client.Bind<ChannelStub>(channel);
    ASSERT_TRUE(stub);
  }
  ZPRKernel::FreeLogBridge();
  int proxyLines = 0;
  for (int i = 0; i < record.count(); ++i) {
    const std::string call = record.at(i);
    if (call.rfind("Log|ObjectProxy::", 0) != 0) continue;
    ++proxyLines;
    EXPECT_EQ(call.find("### FAILURE ###"), std::string::npos) << call;
  }
  EXPECT_GT(proxyLines, 0);
}

// What any peer can make the relay do before it has shown a password (open a broker pipe, ask
// for a resource, give a wrong password, send a broken header) is logged at the per-event level
// only: at the default level the log does not grow with such requests, so nobody can fill the
// disk by knocking.
TEST(RelayLog, UnauthenticatedRequestsDoNotGrowTheLogAtTheDefaultLevel) {
  const std::string path = StartLogWell();
  ASSERT_FALSE(path.empty());
  auto logSize = [&] {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0L;
  };
  auto settledSize = [&] { return platform::Testing::SettledCount([&] { return int(logSize()); }); };
  {
    TestRelay relay;
    {
      RelayClient owner(relay.BrokerAddress());
      ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
    }
    const long before = settledSize();
    const std::vector<std::string> knocks = {
        "GET /startv HTTP/1.0\r\nUser-Agent: x\r\nZPRParameters: u=\"v\" p=\"wrong\" ch=\"nope\" \r\n\r\n",
        "GET /startc HTTP/1.0\r\nUser-Agent: x\r\nZPRParameters: u=\"v\" p=\"wrong\" ch=\"news\" \r\n\r\n",
        "GET /stop HTTP/1.0\r\nUser-Agent: x\r\n\r\n",
        "POST / HTTP/1.0\r\n\r\n",
        "garbage\r\n\r\n",
    };
    for (int round = 0; round < 4; ++round) {
      for (const std::string& knock : knocks) {
        MediaClient client(relay.MediaPort());
        client.Send(knock);
        EXPECT_TRUE(client.ClosedWithoutBytes()) << knock;
      }
      for (const std::string& knock : {std::string("GET /pipe HTTP/1.0\r\nZPRParameters: version=\"1.1b\"\r\nUser-Agent: pipemanager.\r\n\r\n"), std::string("GET /pipe HTTP/1.0\r\n\r\n"),
                                       std::string("GET /other HTTP/1.0\r\n\r\n")}) {
        MediaClient client(relay.BrokerPort());
        client.Send(knock);
        client.ReadBytes(4096, 300);  // whatever answer comes
      }
    }
    const long after = settledSize();
    EXPECT_EQ(after - before, 0) << ReadFile(path).substr(static_cast<size_t>(before));
  }
  ZPRKernel::FreeLogBridge();
}

// A session's scope is opened before its peer has shown a password, so its first lines are
// per-event lines; once the channel takes the capturer's password, the same scope's lines are
// the owner's and are written at the default level.
TEST(RelayLog, AnAcceptedSessionsLinesAreWrittenAtTheDefaultLevel) {
  const std::string path = StartLogWell();
  ASSERT_FALSE(path.empty());
  {
    TestRelay relay(0, Testing::kRelayHost, Testing::FastTimings());
    RelayClient client(relay.BrokerAddress());
    ASSERT_FALSE(client.CreateChannel("news", "adm").empty());
    CaptureOneShortFrame(relay.MediaPort(), "adm");
  }
  ZPRKernel::FreeLogBridge();
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("zprrelay,Session::ThreadProc: (MediaServer.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(") attempt to delete pChannelCapturerStub...\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Request Header: "), std::string::npos) << text;  // before the password
}

// A channel without a viewer password takes anybody as a viewer: such a viewer's session is one
// line at the default level (who, which channel, how long, why it ended), however often viewers
// come and go; its other lines are per-event lines.
TEST(RelayLog, AnonymousViewerSessionsAreOneLineEachAtTheDefaultLevel) {
  const std::string path = StartLogWell();
  ASSERT_FALSE(path.empty());
  constexpr int kSessions = 100;
  std::string added;
  {
    TestRelay relay(0, Testing::kRelayHost, Testing::FastTimings());
    RelayClient owner(relay.BrokerAddress());
    ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
    MediaClient capturer(relay.MediaPort());
    capturer.Request("/startc", Parameters("owner", "adm", "news"));
    ASSERT_TRUE(Testing::ServedViewer(relay.MediaPort(), "news"));
    auto summaries = [&] {
      const std::string text = ReadFile(path);
      int count = 0;
      for (size_t at = text.find("Session::DoView: viewer "); at != std::string::npos;
           at = text.find("Session::DoView: viewer ", at + 1))
        ++count;
      return count;
    };
    for (int i = 0; i < 3000 / 10 && summaries() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t before = ReadFile(path).size();

    // Ten at a time: each is served (its first keep-alive comes) and leaves.
    for (int i = 0; i < kSessions; i += 10) {
      std::vector<std::unique_ptr<MediaClient>> viewers;
      for (int j = i; j < i + 10; ++j) {
        viewers.push_back(std::make_unique<MediaClient>(relay.MediaPort()));
        viewers.back()->Request("/startv", Parameters("guest" + std::to_string(j), "", "news"));
      }
      for (auto& viewer : viewers) {
        uint32_t keepAlive = 1;
        ASSERT_TRUE(viewer->ReadInt(keepAlive)) << i;
      }
    }
    for (int i = 0; i < 5000 / 10 && summaries() < kSessions + 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::Testing::SettledCount([&] { return static_cast<int>(ReadFile(path).size()); });
    added = ReadFile(path).substr(before);
  }
  ZPRKernel::FreeLogBridge();
  std::vector<std::string> lines;
  for (std::istringstream in(added); lines.size() <= 10 * kSessions;) {
    std::string line;
    if (!std::getline(in, line)) break;
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(kSessions)) << added.substr(0, 4000);
  for (int i = 0; i < kSessions; ++i)
    EXPECT_NE(lines[static_cast<size_t>(i)].find("Session::DoView: viewer \"guest"), std::string::npos)
        << lines[static_cast<size_t>(i)];
  EXPECT_NE(lines[0].find("of channel \"news\": "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" ms, the viewer left."), std::string::npos) << lines[0];
  std::printf("log of %d anonymous viewer sessions at the default level: %zu bytes\n", kSessions, added.size());
}

// A viewer's name is the peer's text: in the one line of its session it stays inside its quotes
// (an attribute value can hold no quote, but it can end in the escape character).
TEST(RelayLog, AViewersNameCannotBreakItsLinesQuoting) {
  const std::string path = StartLogWell();
  ASSERT_FALSE(path.empty());
  {
    TestRelay relay(0, Testing::kRelayHost, Testing::FastTimings());
    RelayClient owner(relay.BrokerAddress());
    ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
    MediaClient capturer(relay.MediaPort());
    capturer.Request("/startc", Parameters("owner", "adm", "news"));
    ASSERT_TRUE(Testing::ServedViewer(relay.MediaPort(), "news"));
    {
      MediaClient viewer(relay.MediaPort());
      viewer.Request("/startv", Parameters("tom\\ \\", "", "news"));
      uint32_t keepAlive = 1;
      ASSERT_TRUE(viewer.ReadInt(keepAlive));
    }
    for (int i = 0; i < 3000 / 10 && ReadFile(path).find("viewer \"tom") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ZPRKernel::FreeLogBridge();
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("Session::DoView: viewer \"tom\\\\ \\\\\" of channel \"news\": "), std::string::npos) << text;
  EXPECT_EQ(text.find("viewer \"tom\\ \\\" "), std::string::npos) << text;
}

}  // namespace
}  // namespace ZPRRelay
