// A clip recorded by the capture side through its uploader plays back into a player site: the
// synthetic camera's pictures come back decoded and in order with the elapsed play time drawn in
// their bottom-right corner, the synthetic microphone's tone comes back as the same PCM, and the
// owner's pause, resume, stop, seek and volume act on the playback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Image/DibHeader.h"
#include "codecs/Image/GlyphFont.h"
#include "codecs/MediaStreams/testing/SyntheticSource.h"
#include "platform/core/Clock.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/Uploader/testing/SyntheticCaptureWindow.h"
#include "transport/WaveOut/RecordingAudioOutput.h"

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 10000;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kPcmBlockBytes = CSyntheticCaptureWindow::kSampleRate / 4 * 2;
constexpr int kTimeTextCells = 8;  // "hh:mm:ss"
// Longer than the gap between two picture packets of the recorded clip: a refresh that was under
// way at a pause or stop, sleeping until its packet is due, has delivered by then.
constexpr uint32_t kSettleMs = 500;

// The number of pictures once none has come for kSettleMs.
size_t SettledPictures(const CRecordingPlayerSite& site) {
  size_t count = site.Pictures().size();
  for (const uint64_t end = platform::NowMs() + kWaitMs; platform::NowMs() < end;) {
    if (!site.WaitForPictures(count + 1, kSettleMs)) break;
    count = site.Pictures().size();
  }
  return count;
}

// Records about three seconds of wavelet pictures and PCM sound into a clip file, once for all
// tests of this file.
class ClipFilePlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string folder = ::testing::TempDir() + "clipplayXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    s_folder = folder;
    s_clip = "rvvp:" + s_folder + "/recorded.rvv";
    CSyntheticCaptureWindow::Settings settings =
        CSyntheticCaptureWindow::Settings::Wavelet(kWidth, kHeight, 10.0f, 200000, 2, kUploadClipFile);
    CSyntheticCaptureWindow capture(settings);
    ASSERT_EQ(capture.Connect(s_clip.c_str(), "", "", "clip"), 1);
    const uint64_t end = platform::NowMs() + kWaitMs;
    while ((capture.PicturesTaken() < 30 || capture.SoundsQueued() < 8) && platform::NowMs() < end)
      platform::SleepMs(10);
    ASSERT_GE(capture.PicturesTaken(), 30);
    // Leaving closes the uploader, whose send thread finishes the clip with its duration.
  }
  static void TearDownTestSuite() {
    std::remove((s_folder + "/recorded.rvv").c_str());
    rmdir(s_folder.c_str());
  }

  // A clip-file player with a recording sound output; fontPath empty: no time overlay.
  std::unique_ptr<CLoader> Player(CRecordingPlayerSite& site, const std::string& fontPath) {
    LoaderFactories factories;
    factories.waveOut = [this](void*) { return std::make_unique<CWaveOutThread>(std::make_unique<CSharedRecordingOutput>(output)); };
    factories.timeFontPath = fontPath.empty() ? s_folder + "/nofont.bmp" : fontPath;
    auto player = std::make_unique<CLoader>(&site, kModeClipFile, std::move(factories));
    site.SetLoader(player.get());
    EXPECT_EQ(player->CreateThread(), 1);
    EXPECT_EQ(player->Start(), 1);
    EXPECT_EQ(player->SetSrc(s_clip.c_str(), 1, nullptr, 0), 1);
    return player;
  }

  // The encoder may drop a few pictures, never many in a row.
  static bool Follows(int before, int after) {
    const int step = (after - before + 16) % 16;
    return step >= 1 && step <= 8;
  }

  static int NumberOf(const CRecordingPlayerSite::Picture& picture) {
    return Codecs::SyntheticPictureSource::ReadNumber(picture.bits.data(), picture.width, picture.height,
                                                      Codecs::DibStride24(picture.width), true);
  }

  static std::string s_folder;
  static std::string s_clip;
  std::shared_ptr<CRecordingAudioOutput> output = std::make_shared<CRecordingAudioOutput>();
};

std::string ClipFilePlaybackTest::s_folder;
std::string ClipFilePlaybackTest::s_clip;

// Two players of the one clip, one drawing the time and one without a font: their pictures
// differ exactly in the bottom-right corner, where the time stands.
TEST_F(ClipFilePlaybackTest, PlaysToTheEndWithTheTimeInTheCornerAndTheSamePcm) {
  CRecordingPlayerSite timed;
  CRecordingPlayerSite plain;
  auto timedPlayer = Player(timed, TIME_FONT_FILE);
  auto plainPlayer = Player(plain, "");
  ASSERT_TRUE(timed.WaitForEvent("OnEndOfStream", kWaitMs)) << timedPlayer->GetErrorText();
  ASSERT_TRUE(plain.WaitForEvent("OnEndOfStream", kWaitMs)) << plainPlayer->GetErrorText();
  EXPECT_EQ(timedPlayer->GetErrorText(), "End of stream.");
  timed.SetLoader(nullptr);
  plain.SetLoader(nullptr);

  const auto pictures = timed.Pictures();
  const auto references = plain.Pictures();
  ASSERT_GE(pictures.size(), 6u);
  ASSERT_EQ(pictures.size(), references.size());
  const Codecs::CGlyphFont font(TIME_FONT_FILE);
  ASSERT_TRUE(font.IsLoaded());
  const int boxLeft = kWidth - kTimeTextCells * font.GetCellWidth();
  const int stride = Codecs::DibStride24(kWidth);
  int lastNumber = -1;
  int lastTime = -1;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto& picture = pictures[i];
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    // The clip keeps the capture side's stamps.
    EXPECT_GT(picture.time, lastTime);
    lastTime = static_cast<int>(picture.time);
    const int number = NumberOf(picture);
    ASSERT_GE(number, 0) << "picture " << i;
    if (lastNumber >= 0) {
      EXPECT_TRUE(Follows(lastNumber, number)) << lastNumber << " then " << number;
    }
    lastNumber = number;
    // Bottom-up rows: the displayed bottom rows come first.
    int insideChanges = 0;
    for (int row = 0; row < kHeight; ++row) {
      for (int column = 0; column < kWidth; ++column) {
        const size_t at = static_cast<size_t>(row) * stride + column * 3;
        const bool differs = std::memcmp(&picture.bits[at], &references[i].bits[at], 3) != 0;
        const bool inBox = row < font.GetGlyphHeight() && column >= boxLeft;
        if (inBox) {
          insideChanges += differs;
        } else {
          ASSERT_FALSE(differs) << "picture " << i << " row " << row << " column " << column;
        }
      }
    }
    EXPECT_GT(insideChanges, kTimeTextCells * font.GetGlyphHeight()) << "picture " << i;
  }

  // PCM comes back as the microphone made it, block after block.
  Codecs::SyntheticSoundSource microphone;
  std::vector<std::vector<uint8_t>> made;
  for (int i = 0; i < 64; ++i) made.push_back(microphone.Next(kPcmBlockBytes / 2));
  const auto sounds = timed.Sounds();
  ASSERT_GE(sounds.size(), 5u);
  size_t next = 0;
  for (const auto& pcm : sounds) {
    while (next < made.size() && made[next] != pcm) ++next;
    ASSERT_LT(next, made.size()) << "a sound block that the microphone did not make";
    ++next;
  }
}

TEST_F(ClipFilePlaybackTest, PauseResumeStopSeekAndVolume) {
  CRecordingPlayerSite site(0);
  auto player = Player(site, TIME_FONT_FILE);
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs)) << player->GetErrorText();
  ASSERT_EQ(player->Play(), 1);
  ASSERT_TRUE(site.WaitForPictures(3, kWaitMs));
  ASSERT_TRUE(output->WaitForBlocks(1, kWaitMs));

  // Volume steps move within 0..16 and reach the sound output.
  for (int i = 0; i < 20; ++i) player->VolumeDown();
  EXPECT_EQ(player->GetVolumeStep(), 0);
  player->VolumeUp();
  EXPECT_EQ(player->GetVolumeStep(), 1);
  for (int i = 0; i < 20; ++i) player->VolumeUp();
  EXPECT_EQ(player->GetVolumeStep(), CLoader::kMaxVolumeStep);
  const auto volumes = output->Volumes();
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes.back(), CLoader::kMaxVolumeStep);

  // A pause holds the pictures; the refresh under way may still finish its packet.
  ASSERT_EQ(player->Pause(), 1);
  const size_t paused = SettledPictures(site);
  platform::SleepMs(300);
  EXPECT_EQ(site.Pictures().size(), paused);
  ASSERT_EQ(player->Resume(), 1);
  ASSERT_TRUE(site.WaitForPictures(paused + 2, kWaitMs));

  // A stop holds them too and says why.
  ASSERT_EQ(player->Stop(), 1);
  const size_t stopped = SettledPictures(site);
  EXPECT_EQ(player->GetErrorText(), "User Stop");
  platform::SleepMs(300);
  EXPECT_EQ(site.Pictures().size(), stopped);

  // Play goes on from the place sought: back at the start, the clip's first picture comes again
  // and the rest follow in order to the end.
  int64_t actual = -1;
  ASSERT_EQ(player->SeekToTime(0, &actual), 0);
  EXPECT_GE(actual, 0);
  ASSERT_EQ(player->Play(), 1);
  ASSERT_TRUE(site.WaitForEvent("OnEndOfStream", kWaitMs)) << player->GetErrorText();
  site.SetLoader(nullptr);
  const auto pictures = site.Pictures();
  ASSERT_GE(pictures.size(), 2 * stopped);
  EXPECT_LE(actual, pictures[0].time);
  EXPECT_EQ(pictures[stopped].time, pictures[0].time);
  EXPECT_EQ(NumberOf(pictures[stopped]), NumberOf(pictures[0]));
  for (size_t i = stopped + 1; i < pictures.size(); ++i) {
    EXPECT_GT(pictures[i].time, pictures[i - 1].time);
    EXPECT_TRUE(Follows(NumberOf(pictures[i - 1]), NumberOf(pictures[i]))) << "picture " << i;
  }
}

}  // namespace
}  // namespace Transport
