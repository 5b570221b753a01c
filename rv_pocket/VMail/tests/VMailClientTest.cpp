// The handheld video-mail client against a fake translator on a loopback HTTP fake, through the
// registered HTTP request object: the request body byte for byte, a message that loads and
// reads as the desktop reads it, and every way a load fails, each shown once and leaving no
// bytes behind.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "platform/core/Clock.h"
#include "platform/core/Utf16.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "rv_pocket/VMail/VMailMessage.h"
#include "tests/fakes/http/FakeTranslator.h"
#include "tests/fakes/http/VideoMailBuilder.h"

using namespace HttpRequestObject::Testing;

namespace RvPocket {
namespace {

std::u16string Wide(const std::string& text) { return platform::Utf8ToUtf16(text); }

struct Progress {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  static int Record(int kind, uint32_t done, uint32_t total, void* self) {
    EXPECT_EQ(kind, kVMailProgressKind);
    static_cast<Progress*>(self)->calls.emplace_back(done, total);
    return 0;
  }
};

class VMailClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HttpRequestObject::Testing::RegisterHttpRequestForTesting());
    ASSERT_TRUE(server.Running());
    message.SetMessageBox([this](const std::string& text, const std::string& title) {
      boxes.push_back(text);
      EXPECT_EQ(title, "");
    });
  }

  int Load(const std::string& url, const std::string& uid, int reload = 0) {
    const std::u16string translator = Wide(url), src = Wide("srv"), uin = Wide("12"), id = Wide(uid);
    return message.LoadFromTranslator(translator.c_str(), 5, 56600, 160, 120, 0, src.c_str(), uin.c_str(),
                                      id.c_str(), Progress::Record, &progress, reload);
  }

  Fakes::FakeHttpServer server;
  Fakes::FakeTranslator translator{server};
  CVMailMessage message;
  Progress progress;
  std::vector<std::string> boxes;
};

TEST(TranslatorRequest, FortyByteBody) {
  std::vector<uint8_t> body;
  ASSERT_TRUE(BuildTranslatorRequest(5, 56600, 160, 120, 0, "abc", "12", "7", body));
  const std::vector<uint8_t> expected = {0, 0, 0,   1, 0x18, 0xDD, 0,   0, 5, 0,   0,   0,  0, 0,
                                         0, 0, 0,   0, 0,    0,    160, 0, 0, 0,   120, 0,  0, 0,
                                         0, 1, '7', 0, 2,    '1',  '2', 0, 3, 'a', 'b', 'c'};
  EXPECT_EQ(body, expected);
  ASSERT_EQ(body.size(), 40u);
  EXPECT_EQ(body[29], 1);
  EXPECT_EQ(body[30], '7');

  // The longest text a 16-bit length can count goes; one byte more is refused whole.
  EXPECT_TRUE(BuildTranslatorRequest(5, 56600, 160, 120, 0, std::string(65535, 's'), "", "", body));
  EXPECT_EQ(body.size(), 34u + 65535);
  for (int which = 0; which < 3; ++which) {
    std::string texts[3] = {"s", "u", "i"};
    texts[which].assign(65536, 'x');
    EXPECT_FALSE(BuildTranslatorRequest(5, 56600, 160, 120, 0, texts[0], texts[1], texts[2], body)) << which;
    EXPECT_TRUE(body.empty());
  }
}

TEST_F(VMailClientTest, AMessageLoadsFromTheTranslatorAndReadsFrameByFrame) {
  const std::string mail = Fakes::BuildMail({{true, true, 0, "key picture"}, {false, true, 40, "sound"}});
  translator.Keep("srv", "12", "7", mail);
  ASSERT_EQ(Load(server.Url(Fakes::FakeTranslator::kPath), "7"), 1);
  EXPECT_EQ(message.GetLastErrorCode(), 0);
  EXPECT_EQ(progress.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 100}, {100, 100}}));
  const std::vector<Fakes::FakeHttpRequest> received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, Fakes::FakeTranslator::kPath);  // no "?" for an empty query
  EXPECT_EQ(received[0].body.size(), 40u);

  Transport::VMailFrame frame;
  ASSERT_EQ(message.Message().GetNextFrame(frame), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.payload), frame.length), "key picture");
  ASSERT_EQ(message.Message().GetNextFrame(frame), 1);
  EXPECT_EQ(frame.time, 40u);

  // Loaded already: nothing is fetched again unless a reload is asked.
  EXPECT_EQ(Load(server.Url(Fakes::FakeTranslator::kPath), "7"), 1);
  EXPECT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(Load(server.Url(Fakes::FakeTranslator::kPath), "7", 1), 1);
  EXPECT_EQ(server.Received().size(), 2u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(VMailClientTest, FailedLoadsAreShownOnceAndLeaveNoMessage) {
  server.Serve("/garbage", Fakes::FakeHttpResponse::Body(200, "not a video mail"));
  server.Serve("/empty", Fakes::FakeHttpResponse::Body(204, ""));
  server.Serve("/huge",
               Fakes::FakeHttpResponse::Body(200, std::string(Transport::kVMailMaxMessageBytes + 1, 'h')));
  struct Case {
    std::string url;
    std::string uid;
    bool boxShown;
    const char16_t* text;  // null: not looked at
  } cases[] = {
      {server.Url(Fakes::FakeTranslator::kPath), "unknown", true, u"The translator answered 404."},
      {"file:///etc/passwd", "7", true, nullptr},
      {"", "7", true, nullptr},
      {server.Url("/huge"), "7", true, nullptr},
      {server.Url("/garbage"), "7", false, u"Not a video message"},
      {server.Url("/empty"), "7", false, nullptr},
      {server.Url(Fakes::FakeTranslator::kPath), std::string(65536, '7'), false, u"Request too long."},
  };
  for (const Case& c : cases) {
    boxes.clear();
    const size_t requests = server.Received().size();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Load(c.url, c.uid), 0) << c.url;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(message.IsLoaded()) << c.url;
    if (c.boxShown) {
      EXPECT_EQ(boxes, std::vector<std::string>{"Can't load message: -5."}) << c.url;
      EXPECT_EQ(message.GetLastErrorCode(), -1) << c.url;
      // The box keeps its words; the link and the reason are on standard error.
      EXPECT_NE(said.find("the translator at " + c.url + " gave no message: "), std::string::npos) << said;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.url;
    }
    if (c.text) {
      EXPECT_EQ(message.GetLastErrorText(), c.text) << c.url;
    }
    if (c.url.rfind("http", 0) != 0 || c.uid.size() > 65535) {
      EXPECT_EQ(server.Received().size(), requests) << c.url;  // nothing was sent
    }
  }
}

TEST_F(VMailClientTest, RequestsCarryTheirQueryAndAnEmptyAnswerIsNoError) {
  server.Serve("/svc", Fakes::FakeHttpResponse::Body(200, ""));
  CVMailClient client;
  const std::u16string url = Wide(server.Url("/svc"));
  EXPECT_EQ(client.SetServer(url.c_str(), nullptr, nullptr), 1);
  std::vector<uint8_t> out = {1, 2, 3};
  EXPECT_EQ(client.Request("Get?uinTo=12&uid=7", nullptr, 0, out), kVMailRequestOk);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(client.GetErrorCode(), 0);
  const std::vector<Fakes::FakeHttpRequest> received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].query, "Get?uinTo=12&uid=7");
}

// How long the abort waits for its request to reach the server.
constexpr uint32_t kAbortWaitMs = 5000;
// How long the test waits for the aborted load to return; the request's own time-out (a minute)
// is far longer, so a load that returned within it was ended by the abort.
constexpr uint32_t kReturnWaitMs = 20000;

TEST_F(VMailClientTest, AbortFromAnotherThreadEndsALoad) {
  server.Serve("/stall", Fakes::FakeHttpResponse::Stall());
  // Aborted once the request has reached the server, which holds it.
  std::thread stopper([this] {
    platform::Testing::Eventually([this] { return server.Requests() > 0; }, kAbortWaitMs);
    message.Abort();
  });
  int loaded = -1;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kReturnWaitMs, [&] { loaded = Load(server.Url("/stall"), "7"); }, nullptr,
      [&] { server.ReleaseStalls(); }))  // ends a load the abort left waiting
      << "the abort did not end the load";
  EXPECT_EQ(loaded, 0);
  stopper.join();
  EXPECT_EQ(Load(server.Url("/stall"), "7"), 0);  // and every later one
}

}  // namespace
}  // namespace RvPocket
