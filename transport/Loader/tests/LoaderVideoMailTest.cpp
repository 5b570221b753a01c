// A loader playing a video mail from the video-mail service's loopback fake: a pause holds the
// message's clock, so the mail ends later by the time it stood; a stop ends the playback at once
// and the next play starts the mail over from its first frame.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/Clock.h"
#include "tests/fakes/http/FakeVideoMailService.h"
#include "tests/fakes/http/VideoMailBuilder.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/Packet/FixedItems.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 5000;
constexpr int kFrames = 10;
constexpr uint16_t kFrameStepMs = 100;
constexpr uint32_t kPauseMs = 800;

// Shows every frame as a picture filled with the frame's first byte.
class FirstByteDecoder : public Codecs::CVideoDecoder {
 public:
  FirstByteDecoder(int width, int height) : CVideoDecoder(width, height, 0) {}
  bool Decode(const uint8_t* data, uint8_t* picture, int, int, uint8_t) override {
    std::memset(picture, data[0], static_cast<size_t>(width_) * std::abs(height_) * 3);
    return true;
  }
};

class LoaderVideoMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");
    ASSERT_TRUE(server_.Running());
    std::vector<Fakes::MailFrame> frames;
    for (int i = 0; i < kFrames; ++i)
      frames.push_back(
          {true, i == 0, static_cast<uint16_t>(i == 0 ? 0 : kFrameStepMs), std::string(8, char('a' + i))});
    Fakes::MailLayout layout;
    layout.audio = false;
    service_.Keep("7", "m1", Fakes::BuildMail(frames, layout));

    LoaderFactories factories;
    factories.videoDecoder = [](int, int width, int height, int, Shared::CErrorText&) {
      return std::make_unique<FirstByteDecoder>(width, height);
    };
    factories.timeFontPath = "/nonexistent/rvchars.bmp";
    player_ = std::make_unique<CLoader>(&site_, kModeVideoMail, std::move(factories));
    site_.SetLoader(player_.get());
    ASSERT_EQ(player_->CreateThread(), 1);
    ASSERT_EQ(player_->Start(), 1);
    ASSERT_EQ(player_->SetVMail("7", "m1"), 1);
    auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
    packet->AddItem(new CEmptyItem(kItemKeepAlive));
    const std::string url = server_.Url(Fakes::FakeVideoMailService::kPath);
    ASSERT_EQ(player_->SetSrc(url.c_str(), 1, std::move(packet), 0), 1);
    ASSERT_TRUE(site_.WaitForEvent("OnConnected", kWaitMs)) << player_->GetErrorText();
  }
  void TearDown() override {
    site_.SetLoader(nullptr);
    player_.reset();
  }

  // The frame a picture shows: 0 for the first.
  static int FrameOf(const CRecordingPlayerSite::Picture& picture) { return picture.bits.at(0) - 'a'; }

  Fakes::FakeHttpServer server_;
  Fakes::FakeVideoMailService service_{server_};
  CRecordingPlayerSite site_{0};
  std::unique_ptr<CLoader> player_;
};

TEST_F(LoaderVideoMailTest, PauseHoldsTheMessageClock) {
  const uint64_t start = platform::NowMs();
  ASSERT_EQ(player_->Play(), 1);
  ASSERT_TRUE(site_.WaitForPictures(2, kWaitMs));
  ASSERT_EQ(player_->Pause(), 1);
  platform::SleepMs(kPauseMs);
  ASSERT_EQ(player_->Resume(), 1);
  ASSERT_TRUE(site_.WaitForEvent("OnEndOfStream", kWaitMs)) << player_->GetErrorText();
  // The last frame was due 900 ms after the start and the pause moved it 800 ms later; the
  // session hands a frame out half-way between the request and its due time, so no earlier
  // than about 1275 ms. Had the clock run on, every frame would be overdue at the resume.
  EXPECT_GE(platform::NowMs() - start, 1200u);
  const auto pictures = site_.Pictures();
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(FrameOf(pictures[i]), i);
  EXPECT_EQ(player_->GetErrorText(), "End of stream.");
}

TEST_F(LoaderVideoMailTest, StopEndsAtOnceAndPlayStartsTheMailOver) {
  ASSERT_EQ(player_->Play(), 1);
  ASSERT_TRUE(site_.WaitForPictures(3, kWaitMs));
  ASSERT_EQ(player_->Stop(), 1);
  ASSERT_TRUE(site_.WaitForEvent("OnEndOfStream", kWaitMs));
  EXPECT_EQ(player_->GetErrorText(), "User Stop");
  platform::SleepMs(150);
  const size_t stopped = site_.Pictures().size();
  ASSERT_LT(stopped, static_cast<size_t>(kFrames));
  platform::SleepMs(200);
  EXPECT_EQ(site_.Pictures().size(), stopped);

  ASSERT_EQ(player_->Play(), 1);
  ASSERT_TRUE(site_.WaitForPictures(stopped + 2, kWaitMs));
  const auto pictures = site_.Pictures();
  EXPECT_EQ(FrameOf(pictures[stopped]), 0);
  EXPECT_EQ(FrameOf(pictures[stopped + 1]), 1);
}

}  // namespace
}  // namespace Transport
