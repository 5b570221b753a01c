// A clip recorded by the capture engine through its uploader plays back into a player site: the
// synthetic camera's pictures come back decoded and in order with the elapsed play time drawn in
// their bottom-right corner, the synthetic microphone's tone comes back as PCM, and the owner's
// pause, resume, stop, seek and volume act on the playback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TarvoXIE/Sound/DSWaveOut.h"
#include "codecs/Image/DibHeader.h"
#include "codecs/Image/GlyphFont.h"
#include "platform/audio/MemoryWave.h"
#include "platform/audio/WaveAudio.h"
#include "platform/com/Runtime.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "tests/mainroad/PictureOrder.h"
#include "tests/mainroad/RecordedClip.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/WaveOut/RecordingAudioOutput.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 10000;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint64_t kRecordMs = 3000;
constexpr int kTimeTextCells = 8;  // "hh:mm:ss"
// Longer than the gap between two picture packets of the recorded clip: a refresh that was under
// way at a pause, sleeping until its packet is due, has delivered by then.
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

// How many times the player has told the site that the clip ended.
size_t EndsOfStream(const CRecordingPlayerSite& site) {
  const auto events = site.Events();
  return static_cast<size_t>(std::count(events.begin(), events.end(), "OnEndOfStream"));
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
    ::Testing::RecordSyntheticClip(s_clip, kRecordMs, kWaitMs);
  }
  static void TearDownTestSuite() {
    std::remove((s_folder + "/recorded.rvv").c_str());
    rmdir(s_folder.c_str());
  }

  // A clip-file player with a recording sound output; fontPath empty: no time overlay.
  std::unique_ptr<CLoader> Player(CRecordingPlayerSite& site, const std::string& fontPath) {
    LoaderFactories factories;
    factories.waveOut = [this](void*) {
      return std::make_unique<CWaveOutThread>(std::make_unique<CSharedRecordingOutput>(output));
    };
    factories.timeFontPath = fontPath.empty() ? s_folder + "/nofont.bmp" : fontPath;
    auto player = std::make_unique<CLoader>(&site, kModeClipFile, std::move(factories));
    site.SetLoader(player.get());
    EXPECT_EQ(player->CreateThread(), 1);
    EXPECT_EQ(player->Start(), 1);
    EXPECT_EQ(player->SetSrc(s_clip.c_str(), 1, nullptr, 0), 1);
    return player;
  }

  // The camera's white row: it moves on by one or a few rows a picture, always the same way round.
  // The capture side sends the newest camera picture at each of its ticks, so a tick that came
  // late on a loaded machine skips the pictures between: a step may reach a quarter picture.
  static ::testing::AssertionResult InOrder(const std::vector<CRecordingPlayerSite::Picture>& pictures,
                                            size_t from) {
    std::vector<int> rows;
    for (size_t i = from; i < pictures.size(); ++i) rows.push_back(::Testing::BrightestRow(pictures[i]));
    if (::Testing::PicturesInOrder(rows, kHeight, kHeight / 4)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rows " << ::testing::PrintToString(rows);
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
  int lastTime = -1;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto& picture = pictures[i];
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    // The clip keeps the capture side's stamps.
    EXPECT_GT(picture.time, lastTime);
    lastTime = static_cast<int>(picture.time);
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

  // The rows are read from the pictures without the time, which would outshine the white row.
  EXPECT_TRUE(InOrder(references, 0));

  // Both players play the clip's PCM, the same blocks, and they hold the tone.
  const auto sounds = timed.Sounds();
  ASSERT_GE(sounds.size(), 5u);
  EXPECT_EQ(sounds, plain.Sounds());
  for (const auto& pcm : sounds) {
    EXPECT_GT(::Testing::SoundPeak(pcm), 500);
  }
}

TEST_F(ClipFilePlaybackTest, PauseResumeStopSeekAndVolume) {
  CRecordingPlayerSite site(0);
  // Without the time, whose text would outshine the camera's white row.
  auto player = Player(site, "");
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

  // A stop holds them too and says why. The loader thread takes the stop between two refreshes,
  // so once its text is there the refresh that was under way has delivered, and none follows:
  // the pictures up to here are all there are from before the seek, however long the thread
  // had to wait for the processor.
  ASSERT_EQ(player->Stop(), 1);
  ASSERT_TRUE(platform::Testing::Eventually([&] { return player->GetErrorText() == "User Stop"; },
                                                     kWaitMs))
      << player->GetErrorText();
  const size_t stopped = site.Pictures().size();
  platform::SleepMs(300);
  EXPECT_EQ(site.Pictures().size(), stopped);

  // Play goes on from the place sought: back at the start, the clip's first picture comes again
  // and the rest follow in order to the end. The end is the one reached after the seek: on a busy
  // machine the first pass may already have reached the clip's end before the stop.
  const size_t endsBefore = EndsOfStream(site);
  int64_t actual = -1;
  ASSERT_EQ(player->SeekToTime(0, &actual), 0);
  EXPECT_GE(actual, 0);
  ASSERT_EQ(player->Play(), 1);
  ASSERT_TRUE(platform::Testing::Eventually([&] { return EndsOfStream(site) > endsBefore; }, kWaitMs))
      << player->GetErrorText();
  site.SetLoader(nullptr);
  const auto pictures = site.Pictures();
  ASSERT_GE(pictures.size(), 2 * stopped);
  EXPECT_LE(actual, pictures[0].time);
  EXPECT_EQ(pictures[stopped].time, pictures[0].time);
  EXPECT_EQ(::Testing::BrightestRow(pictures[stopped]), ::Testing::BrightestRow(pictures[0]));
  for (size_t i = stopped + 1; i < pictures.size(); ++i) EXPECT_GT(pictures[i].time, pictures[i - 1].time);
  EXPECT_TRUE(InOrder(pictures, stopped));
}

// How many of blocks are missing from played, when played is the rest of them, each whole and in
// order; -1 when it is anything else (a block cut, changed or out of place).
int MissingWholeBlocks(const std::vector<uint8_t>& played, const std::vector<std::vector<uint8_t>>& blocks) {
  size_t at = 0;
  int missing = 0;
  for (const auto& block : blocks) {
    if (played.size() - at >= block.size() && std::equal(block.begin(), block.end(), played.begin() + at))
      at += block.size();
    else
      ++missing;
  }
  return at == played.size() ? missing : -1;
}

// The browser library's sound output, installed as every player's output the way the library
// does when it loads, plays the clip through its media graph: the sound device receives exactly
// the PCM the decoder gave the player, block after block. Playing stays real-time: on a machine
// too busy to keep up, a block the output could not take in time is dropped whole, so the test
// asks for whole blocks in order, and at least three quarters of them.
TEST_F(ClipFilePlaybackTest, TheLibrarysSoundOutputPlaysTheDecodersExactPcm) {
  platform::SetWaveOutDeviceName("memory");
  platform::memory_wave::Clear();
  TarvoXIE::InstallDSWaveOutMaker();
  CRecordingPlayerSite site;
  LoaderFactories factories;  // the default wave-out thread, over MakeAudioOutput
  factories.timeFontPath = s_folder + "/nofont.bmp";
  auto player = std::make_unique<CLoader>(&site, kModeClipFile, std::move(factories));
  site.SetLoader(player.get());
  ASSERT_EQ(player->CreateThread(), 1);
  ASSERT_EQ(player->Start(), 1);
  ASSERT_EQ(player->SetSrc(s_clip.c_str(), 1, nullptr, 0), 1);
  ASSERT_TRUE(site.WaitForEvent("OnEndOfStream", kWaitMs)) << player->GetErrorText();
  const auto blocks = site.Sounds();
  size_t decoded = 0;
  for (const auto& block : blocks) decoded += block.size();
  ASSERT_GT(decoded, 8000u);
  // Normally every byte comes; a dropped block leaves this wait to its bound.
  platform::memory_wave::WaitPlayed(decoded, kWaitMs);
  site.SetLoader(nullptr);
  player.reset();
  const int missing = MissingWholeBlocks(platform::memory_wave::TakePlayed(), blocks);
  EXPECT_GE(missing, 0) << "the device played something other than the decoder's blocks";
  EXPECT_LE(missing * 4, static_cast<int>(blocks.size())) << missing << " of " << blocks.size() << " blocks";
  SetAudioOutputMaker(nullptr);
  platform::SetWaveOutDeviceName("default");
}

}  // namespace
}  // namespace Transport
