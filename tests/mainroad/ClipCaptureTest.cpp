// Capturing from a clip into a clip file: the capture engine plays an AVI clip (written here with
// numbered pictures and a tone, read through the file source and the AVI splitter) into its
// renderers, codes it and writes it through the clip-file session; the clip ends, the engine stops
// and closes the file, and a clip-file player plays it back: the pictures in order and the tone as
// sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Graph/testing/TestClip.h"
#include "Capture/Options/CaptureProfile.h"
#include "Capture/Window/testing/HeadlessCaptureHost.h"
#include "platform/com/Runtime.h"
#include "tests/mainroad/PictureOrder.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"

using namespace Capture::Testing;
using namespace Transport::Testing;

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 10000;
// Four seconds of clip: the clip runs in real time from the moment the graph runs, and a slow or
// loaded machine loses its first pictures while the session connects.
constexpr int kPictures = 40;
constexpr int kPictureMs = 100;

TEST(ClipCaptureTest, ClipIsCapturedIntoAClipFileAndPlaysBack) {
  ASSERT_TRUE(platform::SUCCEEDED(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED)));
  std::string folder = ::testing::TempDir() + "clipcaptureXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string source = folder + "/source.avi";
  const std::string recorded = "rvvp:" + folder + "/recorded.rvv";

  Capture::Testing::TestClip clip;
  clip.pictures = kPictures;
  clip.frameIntervalMs = kPictureMs;
  ASSERT_TRUE(Capture::Testing::WriteTestClip(source, clip));
  Capture::WriteProfileInt(Capture::kProfileUseMulti, 1);
  Capture::WriteProfileText(Capture::kProfileAviFile, source);
  {
    Capture::Testing::HeadlessCaptureHost capture;
    ASSERT_EQ(capture->GetUseMulti(), 1);
    capture->SetSettleWait(0);
    capture->SetParams(("fixmedia=\"y\" stype=\"3\" loop=\"0\" a=\"" + recorded +
                        "\" ch=\"clip\" video=\"9\" audio=\"2\" width=\"160\" height=\"120\" fps=\"10\" "
                        "bandwidth=\"2000000\" b=\"2000000\"")
                           .c_str());
    capture->Start();
    ASSERT_TRUE(capture->Online());
    // At the clip's end the engine stops it and goes offline, which closes the clip file.
    ASSERT_TRUE(
        capture.PumpUntil([&] { return !capture->Online() && capture->Renderer().IsStopped(); }, kWaitMs));
  }
  Capture::WriteProfileInt(Capture::kProfileUseMulti, 0);

  CRecordingPlayerSite site;
  {
    CLoader player(&site, kModeClipFile);
    player.SetSoundOutput(0);
    site.SetLoader(&player);
    ASSERT_EQ(player.CreateThread(), 1);
    ASSERT_EQ(player.Start(), 1);
    ASSERT_EQ(player.SetSrc(recorded.c_str(), 1, nullptr, 0), 1);
    ASSERT_TRUE(site.WaitForEvent("OnEndOfStream", kWaitMs)) << player.GetErrorText();
    site.SetLoader(nullptr);
  }
  const auto pictures = site.Pictures();
  // The clip plays from the moment the graph runs, before the session is connected, and the wavelet
  // encoder drops the pictures its rate control cannot carry (the synthetic pattern is costly), so
  // some of the clip's pictures arrive, not all (on a loaded machine the session may connect near
  // the clip's end); those that do arrive in order.
  ASSERT_FALSE(pictures.empty());
  std::vector<int> rows;
  for (const auto& picture : pictures) rows.push_back(::Testing::BrightestRow(picture));
  EXPECT_TRUE(::Testing::PicturesInOrder(rows, 120, kPictures)) << testing::PrintToString(rows);
  const auto sounds = site.Sounds();
  ASSERT_FALSE(sounds.empty());
  int peak = 0;
  for (const auto& pcm : sounds) peak = std::max(peak, ::Testing::SoundPeak(pcm));
  EXPECT_GT(peak, 500) << "the tone, not silence";

  std::remove(source.c_str());
  std::remove((folder + "/recorded.rvv").c_str());
  rmdir(folder.c_str());
  Capture::CMediaSources::Deinit();
  platform::CoUninitialize();
}

}  // namespace
}  // namespace Transport
