// The catalogue of capture sources: names made unique, devices found again by name, the clip
// pseudo device, and the DirectDraw object of the overlay mixer.
#include <gtest/gtest.h>

#include "Capture/Graph/DirectDrawDummyRenderer.h"
#include "Capture/Graph/MediaSources.h"
#include "platform/com/Runtime.h"
#include "platform/media/testing/TestDevices.h"

using namespace platform::Testing;

namespace Capture {
namespace {

using namespace platform;

// The catalogue is static, so each test drops its lists at the end, before COM goes, and the next
// one starts without them.
class MediaSourcesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    CMediaSources::Deinit();
    CoUninitialize();
  }
};

TEST_F(MediaSourcesTest, NamesAreMadeUniqueAndFindTheirDevicesAgain) {
  ScopedDeviceProvider cameras(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware, [] {
    return std::vector<DeviceEntry>{TestCameraEntry("Cam"), TestCameraEntry("Cam"),
                                    TestCameraEntry("Camera One"), UnnamedEntry(), TestCameraEntry("Cam")};
  });
  CMediaSources::Deinit();
  const std::vector<MediaSourceEntry>* entries = nullptr;
  ASSERT_EQ(CMediaSources::GetVideoDevices(&entries), 5);
  // The number added is the count of earlier names that begin with the same text, plus one: the
  // second "Cam" has one before it and becomes "Cam (2)".
  std::vector<std::string> names;
  for (const MediaSourceEntry& entry : *entries) names.push_back(entry.name);
  // "Cam" begins "Camera One" too, so the fifth counts three earlier names.
  EXPECT_EQ(names, (std::vector<std::string>{"Cam", "Cam (2)", "Camera One", "<Unnamed>", "Cam (4)"}));
  // Index 3 is left out because it is the unnamed entry, which is listed but cannot be opened.
  for (int i : {0, 1, 2, 4}) {
    ComPtr<IBaseFilter> device = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceVideo(i));
    EXPECT_TRUE(device) << i;
  }
  EXPECT_EQ(CMediaSources::GetMediaSourceVideo(3), nullptr) << "an unnamed device cannot be selected";
  EXPECT_EQ(CMediaSources::GetMediaSourceAudio(5), nullptr);
  // Asking for the lists again while they exist returns 0.
  EXPECT_EQ(CMediaSources::Init(10), 0) << "the lists exist";
}

TEST_F(MediaSourcesTest, ClipSourceLoadsOnlyWithAClipPath) {
  SetClipPath("");
  // A null source is refused with 0 and must not be used.
  EXPECT_EQ(LoadClipIntoSource(nullptr), 0);
  ComPtr<IBaseFilter> source = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceMulti(0));
  EXPECT_EQ(LoadClipIntoSource(source.Get()), 0);
  // The clip is the only source of its kind, so index 0 gives a filter and 1 gives null.
  EXPECT_EQ(CMediaSources::GetMediaSourceMulti(1), nullptr);
}

TEST_F(MediaSourcesTest, DummyRendererOpensAndReportsAMissingLibrary) {
  CDirectDrawDummyRenderer opened;
  EXPECT_EQ(opened.Open(), CDirectDrawDummyRenderer::kOpened);
  EXPECT_NE(opened.Surface(), nullptr);
  opened.Close();
  // Close must clear the pointer as well as release the object, so that nobody picks up a dead
  // one.
  EXPECT_EQ(opened.DirectDraw(), nullptr);

  SetDirectDrawMissingForTesting(true);
  CDirectDrawDummyRenderer missing;
  EXPECT_EQ(missing.Open(), CDirectDrawDummyRenderer::kNoLibrary);
  // A failed Open must leave nothing behind, neither the object nor the library.
  EXPECT_EQ(missing.DirectDraw(), nullptr);
  EXPECT_EQ(missing.Library(), nullptr);
  // The switch is global, so it is set back for the tests that follow.
  SetDirectDrawMissingForTesting(false);
  CDirectDrawDummyRenderer never;
  // Close has to cope with an object that was never opened.
  never.Close();
}

}  // namespace
}  // namespace Capture
