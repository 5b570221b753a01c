// The channel setup and capture limits that the capture window builds from its options or the
// setup wizard, and the onstate value that follows from them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Capture/Options/CaptureState.h"
#include "Capture/Options/ChannelInfo.h"
#include "platform/registry/tests/TempRoot.h"

using namespace platform::Testing;

using namespace Capture;
using Transport::ChannelSetup;
using Transport::MediaTypeEntry;

namespace {

// One media type in the short form of the case tables. The field order matters, since the rows are
// filled by position.
struct Type {
  float fps;
  int bitRate, width, height, video, audio;
};

MediaTypeEntry Entry(const Type& t) {
  MediaTypeEntry entry;
  entry.FrameRate = t.fps;
  entry.BitRate = t.bitRate;
  entry.SizeX = t.width;
  entry.SizeY = t.height;
  entry.VCT = t.video;
  entry.ACT = t.audio;
  return entry;
}

// The limits a case expects. An empty {} stands in rows that end without limits, where it is not
// compared.
struct Limits {
  int width, height;
  float fps;
  bool video, audio;
};

// The null test ends only this helper, not the calling test: it keeps the lines below from reading
// through null, and the caller goes on with its next check.
void ExpectLimits(const CCaptureLimits* limits, const Limits& expected) {
  ASSERT_NE(limits, nullptr);
  EXPECT_EQ(limits->GetMaxWidth(), expected.width);
  EXPECT_EQ(limits->GetMaxHeight(), expected.height);
  EXPECT_FLOAT_EQ(limits->GetMaxFrameRate(), expected.fps);
  EXPECT_EQ(limits->GetVideo(), expected.video);
  EXPECT_EQ(limits->GetAudio(), expected.audio);
}

// Records its calls, answers as told, and fills the setup as a user's choice would.
class ScriptedWizard : public IPresetsWizard {
 public:
  // Set before the load to play a user who cancels.
  int answer = kChosen;
  std::vector<std::string> calls;
  platform::HKEY root = nullptr;
  platform::HWND owner = nullptr;  // the window the last call's pages were to belong to

  // The setup is filled whatever the answer is, so the cases with a closed wizard can show that
  // its changes stay in the setup while no limits are made.
  int RunSetupWizard(platform::HWND parent, ChannelSetup& setup, platform::HKEY rootKey) override {
    Record("setup", parent, rootKey);
    setup.ChannelName = "Chosen";
    setup.HostAddress = "chosen.example:80";
    setup.MediaTypes = {Entry({10.0f, 60000, 352, 288, 3, 0})};
    return answer;
  }
  // Leaves the host address alone and writes a channel name of its own, so a test can see that the
  // options' name and address are put in afterwards.
  int RunMediaTypesWizard(platform::HWND parent, ChannelSetup& setup, platform::HKEY rootKey) override {
    Record("media types", parent, rootKey);
    setup.ChannelName = "FromWizard";
    setup.MediaTypes = {Entry({5.0f, 20000, 176, 144, 0, 1})};
    return answer;
  }

 private:
  // The key is tried out during the call because LoadChannelInfo closes it when it returns; a test
  // could not use it later. The sub-key made here is also what the wizard test looks for at its
  // end.
  void Record(const char* which, platform::HWND parent, platform::HKEY rootKey) {
    calls.push_back(which);
    owner = parent;
    root = rootKey;
    // The presets' root is open for reading, writing and making sub-keys.
    platform::ScopedKey channels;
    EXPECT_EQ(platform::RegCreateKeyEx(rootKey, "Channels", platform::KEY_READ, channels.Out()),
              platform::ERROR_SUCCESS);
  }
};

// Runs the path that needs neither registry nor wizard, which is why a plain TEST without the
// temporary root is enough. Each case checks the types built from the keys and then the limits
// made from those types.
TEST(ChannelInfo, FixedMediaTypesComeFromTheOptionKeys) {
  // Limits start at 160 x 120 and 1 frame a second and grow field by field: of two types, one can
  // give the size (320 x 240) and the other the rate (25). Sizes count as 16-bit unsigned values,
  // so -1 becomes 65535 and 70000 becomes 70000 - 65536 = 4464. The count 258 keeps 258 - 256 = 2
  // types.
  const struct {
    const char* what;
    const char* options;
    std::vector<Type> types;
    Limits limits;
  } cases[] = {
      {"defaults", "", {{1.0f, 7000, 160, 120, 3, 1}}, {160, 120, 1.0f, true, true}},
      {"no media types", "channelscount=\"0\"", {}, {160, 120, 1.0f, false, false}},
      {"one type ignores the indexed keys",
       "channelscount=\"1\" bandwidth=\"20000\" fps=\"7.5\" bandwidth0=\"99\" width0=\"999\" audio=\"0\"",
       {{7.5f, 20000, 160, 120, 3, 0}},
       {160, 120, 7.5f, true, false}},
      {"largest of two types",
       "channelscount=\"2\" width0=\"320\" height0=\"240\" fps0=\"15.0\" audio0=\"0\" fps1=\"25\" "
       "bandwidth1=\"37000\" video1=\"7\"",
       {{15.0f, 7000, 320, 240, 3, 0}, {25.0f, 37000, 160, 120, 7, 1}},
       {320, 240, 25.0f, true, true}},
      {"sound only",
       "channelscount=\"2\" video0=\"0\" video1=\"0\" audio1=\"7\"",
       {{1.0f, 7000, 160, 120, 0, 1}, {1.0f, 7000, 160, 120, 0, 7}},
       {160, 120, 1.0f, false, true}},
      {"count keeps its low 8 bits",
       "channelscount=\"258\" video0=\"0\" video1=\"0\"",
       {{1.0f, 7000, 160, 120, 0, 1}, {1.0f, 7000, 160, 120, 0, 1}},
       {160, 120, 1.0f, false, true}},
      {"sizes compare as 16-bit unsigned",
       "width=\"-1\" height=\"70000\"",
       {{1.0f, 7000, -1, 70000, 3, 1}},
       {65535, 4464, 1.0f, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCaptureChannelInfo info;
    info.SetParams((std::string("fixmedia=\"y\" ") + c.options).c_str());
    ScriptedWizard wizard;
    ASSERT_EQ(info.LoadChannelInfo(wizard, nullptr, true, true), CCaptureChannelInfo::kLoaded);
    EXPECT_TRUE(wizard.calls.empty());
    // Stops the test on a wrong count, as the loop below indexes by the expected types.
    ASSERT_EQ(info.Setup().MediaTypes.size(), c.types.size());
    for (size_t i = 0; i < c.types.size(); ++i) {
      const MediaTypeEntry& got = info.Setup().MediaTypes[i];
      const MediaTypeEntry want = Entry(c.types[i]);
      EXPECT_EQ(got.Name, "");
      EXPECT_FLOAT_EQ(got.FrameRate, want.FrameRate) << i;
      // Compared as one list, so a failure prints the five integers together; they are the raw
      // values, before the limits narrow the sizes to 16 bits.
      EXPECT_EQ(std::vector<int>({got.BitRate, got.SizeX, got.SizeY, got.VCT, got.ACT}),
                std::vector<int>({want.BitRate, want.SizeX, want.SizeY, want.VCT, want.ACT}))
          << i;
    }
    EXPECT_TRUE(info.LimitsReady());
    ExpectLimits(info.Limits(), c.limits);
  }
}

TEST(ChannelInfo, LimitsFollowWhatTheWindowWants) {
  CCaptureChannelInfo info;
  EXPECT_EQ(info.Limits(), nullptr);
  // The limits made on demand start at 240 x 180 and 30 frames with both media allowed, unlike the
  // 160 x 120 and 1 frame that a rebuild starts from.
  ExpectLimits(&info.EnsureLimits(), {240, 180, 30.0f, true, true});
  info.Setup().MediaTypes = {Entry({12.0f, 7000, 320, 240, 3, 1})};
  // With video unwanted, the type's 320 x 240 and 12 frames are passed over and the starting
  // values remain; only sound is allowed.
  ASSERT_EQ(info.RebuildLimits(false, true), CCaptureChannelInfo::kLimitsBuilt);
  ExpectLimits(info.Limits(), {160, 120, 1.0f, false, true});
  // The setup still holds the type, so the same data gives its full size again once video is
  // wanted. A rebuild does not build on the limits before it.
  ASSERT_EQ(info.RebuildLimits(true, false), CCaptureChannelInfo::kLimitsBuilt);
  ExpectLimits(info.Limits(), {320, 240, 12.0f, true, false});
}

TEST(ChannelInfo, FixedFlagsAreSetButNeverCleared) {
  const struct {
    std::vector<const char*> texts;
    bool media, address;
  } cases[] = {
      {{"fixmedia=\"y\"", ""}, true, false},
      {{"fixaddress=\"y\""}, false, true},
      {{"fixmedia=\"y\" fixaddress=\"y\""}, true, false},
      {{"fixaddress=\"y\"", "fixmedia=\"y\""}, true, true},
      {{"fixmedia=\"yes\" fixaddress=\"on\""}, false, false},
  };
  for (const auto& c : cases) {
    CCaptureChannelInfo info;
    for (const char* text : c.texts) info.SetParams(text);
    EXPECT_EQ(info.FixedMedia(), c.media) << c.texts.front();
    EXPECT_EQ(info.FixedAddress(), c.address) << c.texts.front();
  }
}

TEST(ChannelInfo, CopyOptionsFillsFieldsAndLogin) {
  CCaptureChannelInfo info;
  // Filled in first so that the empty password below is proven to come from CopyOptions and not
  // from a fresh object.
  info.Login() = {"window user", "window password", "Public"};
  const std::string longName(300, 'c');
  // The name is longer than its field: 300 characters go in and 255 stay.
  info.SetParams(("ch=\"" + longName + "\" a=\"relay.example:8554\" u=\"owner\" rk=\"key1\"").c_str());
  info.CopyOptions();
  EXPECT_EQ(info.Setup().ChannelName, longName.substr(0, 255));
  EXPECT_EQ(info.Setup().HostAddress, "relay.example:8554");
  EXPECT_EQ(info.Login().User, "owner");
  EXPECT_EQ(info.Login().Password, "");  // absent: empty
  EXPECT_EQ(info.Login().RefKey, "key1");
}

using ChannelInfoWizard = TempRootTest;

// Runs both wizard paths against a registry below the temporary root. The options must be passed
// over by the full wizard, but must win over the media-types page when the address is fixed, even
// when the user cancels.
TEST_F(ChannelInfoWizard, TheWizardChoosesUnlessTheOptionsFixTheChannel) {
  const struct {
    const char* what;
    const char* options;
    int answer;
    const char* call;
    int result;
    const char* channel;
    const char* host;
    Limits limits;
  } cases[] = {
      {"full wizard",
       "ch=\"Ignored\" a=\"ignored:1\"",
       IPresetsWizard::kChosen,
       "setup",
       CCaptureChannelInfo::kLoaded,
       "Chosen",
       "chosen.example:80",
       {352, 288, 10.0f, true, false}},
      {"full wizard closed",
       "",
       IPresetsWizard::kNotChosen,
       "setup",
       CCaptureChannelInfo::kNotLoaded,
       "Chosen",
       "chosen.example:80",
       {}},
      {"fixed address",
       "fixaddress=\"y\" ch=\"Cam\" a=\"relay.example:8554\" u=\"owner\"",
       IPresetsWizard::kChosen,
       "media types",
       CCaptureChannelInfo::kLoaded,
       "Cam",
       "relay.example:8554",
       {160, 120, 1.0f, false, true}},
      {"fixed address cancelled",
       "fixaddress=\"y\" ch=\"Cam\"",
       IPresetsWizard::kNotChosen,
       "media types",
       CCaptureChannelInfo::kNotLoaded,
       "Cam",
       "",
       {}},
  };
  // Only handed on: the wizard is what shows pages over it.
  const auto window = reinterpret_cast<platform::HWND>(0x5150);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCaptureChannelInfo info;
    info.SetParams(c.options);
    ScriptedWizard wizard;
    wizard.answer = c.answer;
    EXPECT_EQ(info.LoadChannelInfo(wizard, window, true, true), c.result);
    // Exactly one wizard runs, and it is the one that the flags select.
    EXPECT_EQ(wizard.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(wizard.owner, window);
    EXPECT_EQ(info.Setup().ChannelName, c.channel);
    EXPECT_EQ(info.Setup().HostAddress, c.host);
    // A fresh object becomes ready only through a successful load, so a cancelled wizard must
    // leave it without ready limits.
    EXPECT_EQ(info.LimitsReady(), c.result == CCaptureChannelInfo::kLoaded);
    if (info.LimitsReady()) ExpectLimits(info.Limits(), c.limits);
  }
  // The presets' key was made below the user's software key.
  platform::ScopedKey presets;
  // The scripted wizard made "Channels" below the key it was given, so finding it under this full
  // path shows that the key was the right one.
  EXPECT_EQ(platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, "Software\\PgCapture21\\Wizard\\Channels",
                                   platform::KEY_READ, presets.Out()),
            platform::ERROR_SUCCESS);
}

TEST_F(ChannelInfoWizard, NoWizardWithoutThePresetsKey) {
  // A root folder that cannot hold the registry: the presets key cannot be opened.
  const std::string blocked = root_ + "/file";
  // An ordinary file takes the place of a folder. A root path that runs through it cannot be
  // created, so opening the presets key has to fail.
  FILE* file = fopen(blocked.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  setenv(platform::kUserRootVariable, (blocked + "/root").c_str(), 1);
  CCaptureChannelInfo info;
  ScriptedWizard wizard;
  EXPECT_EQ(info.LoadChannelInfo(wizard, nullptr, true, true), CCaptureChannelInfo::kNotLoaded);
  // The key is opened before the wizard runs, so the user is not asked for a choice that could not
  // be stored.
  EXPECT_TRUE(wizard.calls.empty());
  EXPECT_FALSE(info.LimitsReady());
}

// The expected values add up bits: 1 and 2 for sending video and sound, 4 and 8 for capturing
// them, 16 for a clip and 32 for the preview. The inputs are given by position, in the order of
// CaptureStateInputs.
TEST(CaptureState, BitsFollowFlagsAndLimits) {
  // Left with its initial values, which allow both media.
  CCaptureLimits both;
  CCaptureLimits soundOnly;
  // The type has video 0 and sound 1, so these limits refuse video although the window wants it.
  soundOnly.UpdateFromChannels({Entry({1.0f, 7000, 160, 120, 0, 1})}, true, true);
  const struct {
    const char* what;
    CaptureStateInputs in;
    int32_t state;
  } cases[] = {
      {"sending both", {true, true, true, true, true, &both, true, true, false}, 1 | 2 | 4 | 8 | 32},
      {"offline", {true, true, false, true, true, &both, true, false, false}, 4 | 8},
      {"no uploader", {true, false, true, true, true, &both, false, false, false}, 4 | 8},
      {"graph stopped", {false, true, true, true, true, &both, true, true, true}, 16 | 32},
      {"sound only by the limits", {true, true, true, true, true, &soundOnly, false, true, false}, 2 | 8},
      {"video not wanted", {true, true, true, false, true, &both, false, true, false}, 2 | 8},
      {"no limits", {true, true, true, true, true, nullptr, true, false, false}, 0},
      {"from a clip", {true, true, true, true, true, &both, true, false, true}, 1 | 2 | 4 | 8 | 16},
  };
  // A stopped graph clears the sending and capturing bits but keeps 16 | 32, since clip and
  // preview do not depend on it. The "sound only" case asks for the preview and does not get it,
  // because its graph captures no video.
  for (const auto& c : cases) EXPECT_EQ(CaptureStateValue(c.in), c.state) << c.what;
}

}  // namespace
