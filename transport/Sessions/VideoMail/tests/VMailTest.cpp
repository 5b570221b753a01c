// Video mail: the message walked frame by frame, malformed messages refused, the service's
// answers and error texts, and the playing session with its formats, pacing, pause and restart,
// all against the loopback fake of the video-mail service.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "tests/fakes/RecordingPlayerSite.h"
#include "tests/fakes/http/FakeVideoMailService.h"
#include "tests/fakes/http/VideoMailBuilder.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/VideoMail/VMailSession.h"

using namespace Transport;

namespace {

using Fakes::BuildMail;
using Fakes::MailFrame;
using Fakes::MailLayout;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Video and audio each keep their own sum: the video deltas 900 and 100 give 900 and 1000, while
// the sound deltas 20 and 20 give 20 and 40, untouched by the video frames between them.
TEST(VMailMessageTest, FramesCarryTheRunningTimeOfTheirKind) {
  CVMailMessage message;
  ASSERT_EQ(message.Assign(Bytes(BuildMail({{true, true, 900, std::string(16, 'k')},
                                            {false, false, 20, "sound"},
                                            {true, false, 100, std::string(16, 'd')},
                                            {false, false, 20, "more"}}))),
            1);
  // No layout is passed to the builder, so these are the values it writes by default.
  VMailInfo info;
  ASSERT_EQ(message.GetInfo(info), 1);
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(info.hasAudio, 1u);
  EXPECT_EQ(info.hasVideo, 1u);
  EXPECT_EQ(info.width, 176);
  EXPECT_EQ(info.height, 144);
  EXPECT_EQ(info.videoChoice, 1u);
  EXPECT_EQ(info.audioChoice, 0u);
  const struct {
    uint32_t video, key, time;
    std::string payload;
  } expected[] = {{1, 1, 900, std::string(16, 'k')},
                  {0, 0, 20, "sound"},
                  {1, 0, 1000, std::string(16, 'd')},
                  {0, 0, 40, "more"}};
  // The second pass expects the same times again, which holds only if Rewind clears both running
  // times along with the position.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& e : expected) {
      VMailFrame frame;
      ASSERT_EQ(message.GetNextFrame(frame), 1);
      ASSERT_NE(frame.payload, nullptr);
      EXPECT_EQ(frame.video, e.video);
      EXPECT_EQ(frame.key, e.key);
      EXPECT_EQ(frame.time, e.time);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.payload), frame.length), e.payload);
    }
    // Reaching the end is a success with a null payload; the result 0 is kept for an object
    // without message, as checked below.
    VMailFrame end;
    EXPECT_EQ(message.GetNextFrame(end), 1);
    EXPECT_EQ(end.payload, nullptr);
    EXPECT_EQ(message.Rewind(), 1);
  }
  CVMailMessage empty;
  VMailFrame frame;
  EXPECT_EQ(empty.GetNextFrame(frame), 0);
  EXPECT_EQ(empty.Rewind(), 0);
}

TEST(VMailMessageTest, MalformedMessagesAreRefused) {
  // This mail takes 22 bytes: 8 of message header, 4 + 4 for the first frame and 4 + 2 for the
  // second. The cases below cut or extend it.
  const std::string good = BuildMail({{true, true, 0, "abcd"}, {false, true, 20, "ef"}});
  MailLayout wideHeader;
  // Six bytes leave room for the 4-byte frame word and two more before the payload, so this layout
  // is valid; the 3 below cannot hold the word.
  wideHeader.frameHeader = 6;
  MailLayout shortHeader;
  shortHeader.frameHeader = 3;
  std::string far = BuildMail({{true, true, 0, "abcd"}});
  far[3] = static_cast<char>(200);  // beyond the message's 16 bytes
  std::string early = BuildMail({{true, true, 0, "abcd"}});
  early[3] = 4;  // the first frame inside the message header
  // Each refused case breaks one rule. Seven bytes are one short of the message header, "AV" swaps
  // the two magic bytes, dropping one byte cuts the last payload, and two extra bytes are too few
  // for another frame word. A message without frames is accepted.
  const struct {
    const char* what;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"good", good, true},
      {"wider frame headers", BuildMail({{true, true, 0, "abcd"}}, wideHeader), true},
      {"no frames", BuildMail({}), true},
      {"shorter than its header", good.substr(0, 7), false},
      {"wrong magic", "AV" + good.substr(2), false},
      {"first frame beyond the end", far, false},
      {"first frame inside the header", early, false},
      {"frame header shorter than its word", BuildMail({{true, true, 0, "abcd"}}, shortHeader), false},
      {"last frame runs past the end", good.substr(0, good.size() - 1), false},
      {"a piece of a frame word at the end", good + "\x01\x02", false},
      {"larger than the cap", good + std::string(kVMailMaxMessageBytes, '\0'), false},
  };
  // Every case gets a new object, so no result depends on a message taken before. A refusal must
  // also leave a text, since the session builds its own error from it.
  for (const auto& c : cases) {
    CVMailMessage message;
    EXPECT_EQ(message.Assign(Bytes(c.bytes)), c.accepted ? 1 : 0) << c.what;
    if (!c.accepted) {
      EXPECT_FALSE(message.GetLastErrorText().empty()) << c.what;
    }
  }
}

// The service is built on the server, so server_ has to stay declared before service_: members are
// made in that order and destroyed in reverse.
class VMailServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the environment could otherwise draw the requests away from the loopback
    // server.
    unsetenv("http_proxy");
    ASSERT_TRUE(server_.Running());
  }
  std::string ServiceUrl() { return server_.Url(Fakes::FakeVideoMailService::kPath); }
  Fakes::FakeHttpServer server_;
  Fakes::FakeVideoMailService service_{server_};
};

// Collects the progress pairs so that a test can check their order. The object is passed as the
// callback's user data and must live as long as the client may report to it.
struct Progress {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  static int Record(int kind, uint32_t done, uint32_t total, void* self) {
    EXPECT_EQ(kind, 2);
    static_cast<Progress*>(self)->calls.push_back({done, total});
    return 0;
  }
};

TEST_F(VMailServiceTest, ClientAsksWithEncodedValuesAndHonoursTheVerdict) {
  const std::string mail = BuildMail({{true, true, 0, std::string(3000, 'v')}});
  // The mail is kept under the encoded spelling, while Get below is given the plain one: & must
  // become %26, the space %20 and the question mark %3F.
  service_.Keep("12%2634", "a%20b%3Fc", mail);
  CVMailClient client;
  Progress progress;
  // The query in this address must be dropped; the request target checked below has no trace of
  // it.
  client.Init((ServiceUrl() + "?ignored=1").c_str(), Progress::Record, &progress);
  std::vector<uint8_t> data;
  ASSERT_EQ(client.Get("12&34", "a b?c", data), 1);
  EXPECT_EQ(std::string(data.begin(), data.end()), mail);
  EXPECT_EQ(client.GetLastErrorCode(), 0);
  // Three calls mean at least one report between the first, 0 of 3012 bytes, and the last, 3012 of
  // 3012.
  ASSERT_GE(progress.calls.size(), 3u);
  const uint32_t size = static_cast<uint32_t>(mail.size());
  EXPECT_EQ(progress.calls.front(), std::make_pair(0u, size));
  EXPECT_EQ(progress.calls.back(), std::make_pair(size, size));
  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target,
            std::string(Fakes::FakeVideoMailService::kPath) + "?Get?uinTo=12%2634&uid=a%20b%3Fc");
  EXPECT_EQ(received[0].Header("User-Agent"), "TarvoVMail");

  // The vector still holds the first mail here, so the empty check below proves that a failed Get
  // clears it. Code and text are those the service gave.
  EXPECT_EQ(client.Get("12", "missing", data), 0);
  EXPECT_EQ(client.GetLastErrorCode(), 2);
  EXPECT_EQ(client.GetLastErrorText(), Fakes::FakeVideoMailService::kNoSuchMessage);
  EXPECT_TRUE(data.empty());
}

TEST_F(VMailServiceTest, AnswersWithoutTheVerdictOrWithAnotherStatusFail) {
  server_.Serve("/plain", Fakes::FakeHttpResponse::Body(200, "no verdict"));
  // The verdict headers report success here, so only the status 404 can make this answer fail.
  server_.Serve("/gone",
                Fakes::FakeHttpResponse::Body(404, "").WithHeader("errCode", "0").WithHeader("errText", ""));
  const struct {
    std::string url;
    const char* uin;
    int result;
  } cases[] = {
      {server_.Url("/plain"), "1", 0},  // a query needs the verdict headers
      {server_.Url("/plain"), "", 1},   // the path alone does not
      {server_.Url("/gone"), "1", 0},
      {"https://127.0.0.1:1/vmail", "1", 0},
  };
  for (const auto& c : cases) {
    CVMailClient client;
    client.Init(c.url.c_str(), nullptr, nullptr);
    std::vector<uint8_t> data;
    // An empty uin goes with an empty uid, which makes a request without query; the same answer
    // that fails with a query is then accepted.
    EXPECT_EQ(client.Get(c.uin, c.uin[0] ? "2" : "", data), c.result) << c.url << " " << c.uin;
  }
}

std::unique_ptr<CVMailSession> OpenMail(const std::string& url, IPlayerSite* site, const char* uin,
                                        const char* uid, const platform::Event* stop) {
  // There is no uploader, connect packet or own fetch, so the message comes through Load from the
  // given address.
  return std::make_unique<CVMailSession>(nullptr, site, url.c_str(), uin, uid, stop, nullptr);
}

// All time deltas are 0, so no frame waits and the test looks only at content and order.
TEST_F(VMailServiceTest, SessionPlaysTheMailWithFormatsAndStartsOverAtTheEnd) {
  service_.Keep("7", "m1",
                BuildMail({{true, true, 0, "key"},
                           {false, true, 0, "sound"},
                           {true, false, 0, ""},  // waited for, never handed out
                           {true, false, 0, "delta"}}));
  Fakes::RecordingPlayerSite site;
  platform::Event stop;
  auto session = OpenMail(ServiceUrl(), &site, "7", "m1", &stop);
  ASSERT_TRUE(session->IsConnected()) << session->GetError().GetText();
  // The reports come from the fetch inside the constructor, which is why they are complete before
  // the first GetFrame.
  const std::vector<int> buffering = site.Buffering();
  ASSERT_FALSE(buffering.empty());
  EXPECT_EQ(buffering.front(), 0);
  EXPECT_EQ(buffering.back(), 100);

  // Restart is never called: the second round works because reaching the end rewinds the message
  // and asks for the formats again.
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<CFramePacket> packet;
    ASSERT_EQ(session->GetFrame(packet, &stop), 0);
    // The first packet of a round holds the video format, the audio format and the frame, in this
    // order; later packets hold the frame alone.
    ASSERT_EQ(packet->GetCount(), 3);
    const auto* video = static_cast<const CVideoFormatItem*>(packet->GetItem(0));
    ASSERT_EQ(video->GetType(), kItemVideoFormat);
    // The mail's video choice 1 stands for type 2, and its audio choice 0 for type 5 below.
    EXPECT_EQ(video->m_videoType, 2);
    EXPECT_EQ(video->m_width, 176);
    EXPECT_EQ(video->m_height, static_cast<uint16_t>(-144));
    EXPECT_EQ(video->m_bitRate, kVMailVideoBitRate);
    const auto* audio = static_cast<const CAudioFormatItem*>(packet->GetItem(1));
    ASSERT_EQ(audio->GetType(), kItemAudioFormat);
    EXPECT_EQ(audio->m_audioType, 5);
    const auto* key = static_cast<const CMediaFrameItem*>(packet->GetItem(2));
    EXPECT_EQ(key->GetType(), kItemVideoFrame);
    EXPECT_TRUE(key->IsKeyFrame());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->GetData()), key->GetLength()), "key");

    std::vector<std::string> rest;
    // The loop stops at any result but 0, so the text and code below are needed to show that it
    // was the end of the message and no failure.
    while (session->GetFrame(packet, &stop) == 0) {
      ASSERT_EQ(packet->GetCount(), 1);
      const auto* frame = static_cast<const CMediaFrameItem*>(packet->GetItem(0));
      rest.push_back(std::string(reinterpret_cast<const char*>(frame->GetData()), frame->GetLength()));
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"sound", "delta"}));
    EXPECT_STREQ(session->GetError().GetText(), "End of message.");
    EXPECT_EQ(session->GetError().GetCode(), 1);
  }
  EXPECT_EQ(session->SendFrame(nullptr, &stop), 0);
  EXPECT_STREQ(session->GetError().GetText(), "SendFrame. VMail not implemented.");
}

// How long a test waits for a stopped frame wait to return; the frame it waits for is due far
// later, so only the stop can end the wait within it.
constexpr uint32_t kStopWaitMs = 20000;
constexpr uint32_t kFarAheadMs = 3 * kStopWaitMs;

// Checks three things on the real clock: a frame is held back, a pause adds to that, and the stop
// event ends a long wait.
TEST_F(VMailServiceTest, FramesArePacedAndAPauseDelaysThem) {
  service_.Keep("7", "paced",
                BuildMail({{true, true, 0, "a"}, {true, false, 200, "b"}, {true, false, kFarAheadMs, "c"}}));
  platform::Event stop;
  auto session = OpenMail(ServiceUrl(), nullptr, "7", "paced", &stop);
  ASSERT_TRUE(session->IsConnected());
  std::unique_ptr<CFramePacket> packet;
  ASSERT_EQ(session->GetFrame(packet, &stop), 0);
  const uint64_t start = platform::NowMs();
  // Pausing right after the first frame leaves nearly the whole 200 ms of the second one still to
  // run after the resume.
  session->Pause(1);
  platform::SleepMs(150);
  session->Pause(0);
  // Due at 200 ms, 150 ms later for the pause; the wait covers half of what is left.
  ASSERT_EQ(session->GetFrame(packet, &stop), 0);
  // The pause takes 150 ms, then half of the remaining 200 is waited, about 250 in all; 240 leaves
  // room for clock rounding. Were the pause ignored, only 50 ms would remain and the frame would
  // come after about 175.
  EXPECT_GE(platform::NowMs() - start, 240u);
  // A frame far ahead is waited for until the stop event.
  int result = 0;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kStopWaitMs, [&] { result = session->GetFrame(packet, &stop); }, [&] { stop.Set(); }))
      << "the stop did not end the wait for the frame";
  // This is kStopped, the result of a wait that the stop event ended.
  EXPECT_EQ(result, -5);
  // A stopped wait does not spoil the session: the message is still held and can be rewound.
  EXPECT_EQ(session->Restart(), 1);
}

// A pause that spans the 32-bit wrap of the tick count delays the schedule by one tick less
// than its modular length, as the service's players count a wrapped difference.
TEST_F(VMailServiceTest, APauseAcrossTheTickWrapCountsOneTickLess) {
  service_.Keep("7", "wrap", BuildMail({{true, true, 0, "a"}, {true, false, 300, "b"}}));
  platform::Event stop;
  auto session = OpenMail(ServiceUrl(), nullptr, "7", "wrap", &stop);
  ASSERT_TRUE(session->IsConnected());
  // The clock stands 100 ms before the tick count returns to 0.
  const uint64_t beforeWrap = (uint64_t{1} << 32) - 100;
  std::atomic<uint64_t> now{beforeWrap};
  // The clock is replaced only after the session was opened, so its start tick still comes from
  // the real one. Restart below takes a new start from the replaced clock.
  platform::ScopedClockForTesting clock([&] { return now.load(); });
  ASSERT_EQ(session->Restart(), 1);
  std::unique_ptr<CFramePacket> packet;
  ASSERT_EQ(session->GetFrame(packet, &stop), 0);  // "a", the clock starts at beforeWrap
  session->Pause(1);
  now = beforeWrap + 200;  // the tick count wrapped to 100: the pause counts 199
  session->Pause(0);
  // The resume moved the start to tick 99, and the tick is now 399, so exactly 300 ms have
  // elapsed. Had the pause counted 200, the start would be 100 and the elapsed time 299, one short
  // of the frame's time.
  now = beforeWrap + 499;  // 300 ms of play since the start: "b" is due, no wait
  stop.Set();              // a wait would end in -5
  ASSERT_EQ(session->GetFrame(packet, &stop), 0);
  // The frame is the last item of a packet, whether format items come before it or not.
  const auto* frame = static_cast<const CMediaFrameItem*>(packet->GetItem(packet->GetCount() - 1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->GetData()), frame->GetLength()), "b");
}

TEST_F(VMailServiceTest, MailsThatCannotBeOpenedSayWhy) {
  // The magic is changed from "VA" to "VB": the service delivers this mail, and the check of the
  // message refuses it.
  service_.Keep("7", "bad", "VB" + BuildMail({}).substr(2));
  const std::string service = ServiceUrl();
  // The cases cover the ways to fail in turn: an error text from the service, one from the message
  // check, a connection that yields no text, and null arguments, which are caught before anything
  // is fetched.
  const struct {
    std::string url;
    const char* uin;
    const char* uid;
    const char* text;
  } cases[] = {
      {service, "7", "missing", "Can't open message. Description: No such message."},
      {service, "7", "bad", "Can't open message. Description: Not a video message."},
      {"http://127.0.0.1:1/vmail", "7", "x", "Can't open message. No description."},
      {service, "7", nullptr, "Internal error 3."},
      {service, nullptr, "x", "Internal error 4."},
  };
  platform::Event stop;
  for (const auto& c : cases) {
    auto session = OpenMail(c.url, nullptr, c.uin, c.uid, &stop);
    EXPECT_FALSE(session->IsConnected()) << c.text;
    // The text has to be read before GetFrame, which replaces it with its own about the message
    // that was not opened.
    EXPECT_STREQ(session->GetError().GetText(), c.text);
    std::unique_ptr<CFramePacket> packet;
    // This is kNoMessage: the constructor dropped the message object when opening failed.
    EXPECT_EQ(session->GetFrame(packet, &stop), -2);
  }
  // Built directly, since OpenMail takes the address as a string and so cannot pass a null one.
  CVMailSession noServer(nullptr, nullptr, nullptr, "7", "x", &stop, nullptr);
  EXPECT_STREQ(noServer.GetError().GetText(), "Internal error 2.");
}

}  // namespace
