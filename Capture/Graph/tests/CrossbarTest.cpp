// Crossbar routing over the test cameras' analogue inputs: the paths found upstream of the capture
// filter, their names, the input chosen when none is saved and the routes set on every crossbar.
#include <gtest/gtest.h>

#include "Capture/Graph/Crossbar.h"
#include "Capture/Graph/MediaRenderer.h"
#include "Capture/Graph/MediaSources.h"
#include "platform/com/Runtime.h"
#include "platform/media/testing/TestDevices.h"

using namespace platform::Testing;

namespace Capture {
namespace {

using namespace platform;
using Transport::MediaTypeEntry;

// Settings kept in plain fields. The input starts at -1, meaning none is saved, and whatever the
// renderer stores through SetVideoInput can be read back from the field.
class NoSettings : public ICaptureSettings {
 public:
  int GetUseMulti() override { return 0; }
  int GetUseVideo() override { return useVideo; }
  int GetUseAudio() override { return 0; }
  void SetUseVideo(int use) override { useVideo = use; }
  void SetUseAudio(int) override {}
  int GetVideoInput() override { return input; }
  void SetVideoInput(int value) override { input = value; }
  int useVideo = 1;
  int input = -1;
};

class CrossbarTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    // The renderer is a member and outlives TearDown, so its graph has to be released here, while
    // COM is still initialised.
    renderer.Deinit();
    CMediaSources::Deinit();
    CoUninitialize();
  }

  // Lists one card with the given number of crossbars, builds the graph on it and returns the
  // input names. A non-zero result from GetVideoInputs comes back as an empty list, which is how a
  // card with no crossbar shows.
  std::vector<std::string> Build(int crossbars) {
    provider.emplace(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware, [this, crossbars] {
      return std::vector<DeviceEntry>{TestCameraEntry("Card", TestCameraOptions::Crossbars(crossbars, log))};
    });
    // Lists made before this provider was registered would lack the card.
    CMediaSources::Deinit();
    MediaTypeEntry video;
    video.VCT = 9;
    limits.UpdateFromChannels({video}, true, false);
    EXPECT_EQ(renderer.Init(nullptr, 160, 120, &limits, 0, 0, 1), 1);
    const std::vector<std::string>* names = nullptr;
    int count = 0;
    if (renderer.GetVideoInputs(&names, &count) != 0) return {};
    return *names;
  }

  // The card's options share this log, so the routes can be read here after the graph has set
  // them, under its lock.
  std::shared_ptr<CrossbarRouteLog> log = std::make_shared<CrossbarRouteLog>();
  std::optional<ScopedDeviceProvider> provider;
  NoSettings settings;
  CMediaRenderer renderer{&settings};
  CCaptureLimits limits;
};

TEST_F(CrossbarTest, OneCrossbarListsItsVideoInputsAndChoosesComposite) {
  EXPECT_EQ(Build(1), (std::vector<std::string>{"Video Tuner", "Video Composite", "Video SVideo"}));
  EXPECT_EQ(settings.input, 1) << "the composite input is chosen and stored";
  std::lock_guard<std::mutex> hold(log->lock);
  ASSERT_EQ(log->routes.size(), 2u) << "video, then the related audio pins";
  EXPECT_EQ(log->routes[0].input, 1);
  EXPECT_EQ(log->routes[1].input, 4);
}

TEST_F(CrossbarTest, ChainedCrossbarsRouteUpstreamFirst) {
  const std::vector<std::string> names = Build(2);
  ASSERT_EQ(names.size(), 3u);
  ASSERT_TRUE(renderer.Crossbar() != nullptr);
  {
    // Drops the routes that Init set. The block ends the hold before the lock is taken again
    // below; locking a std::mutex twice on one thread is undefined.
    std::lock_guard<std::mutex> hold(log->lock);
    log->routes.clear();
  }
  // A missing name would give 3, the size of the list, and not a valid index.
  const int composite =
      static_cast<int>(std::find(names.begin(), names.end(), "Video Composite") - names.begin());
  EXPECT_EQ(renderer.SetVideoInput(composite), 0);
  std::lock_guard<std::mutex> hold(log->lock);
  ASSERT_GE(log->routes.size(), 2u);
  EXPECT_EQ(log->routes.front().crossbar, 1) << "the upstream record first";
  EXPECT_EQ(log->routes.back().crossbar, 0);
}

TEST_F(CrossbarTest, SetVideoInputRefusesInputsOutsideThePaths) {
  Build(1);
  EXPECT_EQ(renderer.SetVideoInput(-1), CMediaRenderer::kInputsBadArgument);
  // Three names make 0 to 2 the valid range, so 3 is the first index past it and 2 the last one
  // accepted.
  EXPECT_EQ(renderer.SetVideoInput(3), CMediaRenderer::kInputsOutOfRange);
  EXPECT_EQ(renderer.SetVideoInput(2), 0);
}

TEST_F(CrossbarTest, CameraWithoutCrossbarHasNoInputs) {
  EXPECT_TRUE(Build(0).empty());
  // Without paths even index 0 is refused, with a result of its own and not the out-of-range one.
  EXPECT_EQ(renderer.SetVideoInput(0), CMediaRenderer::kNoInputs);
  EXPECT_STREQ(PhysicalTypeName(77), "Unknown");
  EXPECT_STREQ(PhysicalTypeName(4097), "Audio Line");
}

}  // namespace
}  // namespace Capture
