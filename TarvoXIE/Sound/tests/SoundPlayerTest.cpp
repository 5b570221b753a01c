// The sound player as a page drives it: a bundled sound played once, several times or until the
// next one, in chunks of at most 2048 bytes at the page's volume; module names that leave the
// sounds folder refused, and a module that is really a library never loaded; a closed output
// ends the playback at once instead of spinning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TarvoXIE/Sound/SoundContainer.h"
#include "TarvoXIE/Sound/SoundPlayer.h"
#include "platform/com/Runtime.h"
#include "platform/core/testing/Eventually.h"
#include "platform/sync/Worker.h"
#include "transport/WaveOut/RecordingAudioOutput.h"

namespace TarvoXIE {
namespace {

using namespace platform;
using Transport::CRecordingAudioOutput;
using Transport::CSharedRecordingOutput;

constexpr uint32_t kWaitMs = 5000;

// Byte i is (13i + 1) mod 256, so the data starts 1, 14, 27. As 13 is odd, no value recurs within
// 256 bytes, and a shift of a few bytes shows up in a comparison.
std::vector<uint8_t> Tone(size_t bytes) {
  std::vector<uint8_t> pcm(bytes);
  for (size_t i = 0; i < bytes; ++i) pcm[i] = static_cast<uint8_t>(i * 13 + 1);
  return pcm;
}

// Gives each test a sounds folder with one container and a recorder that stands in for the audio
// device. The recorder is held through a shared pointer, so what was played can still be read
// after the playback has destroyed its own output.
class SoundPlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // TARVO_ROOT has to be set before the tests run, as a path cannot be built from a null
    // pointer.
    folder = std::filesystem::path(std::getenv("TARVO_ROOT")) / "sounds";
    std::filesystem::create_directories(folder);
    SetSoundsFolderForTesting(folder.string());
    // The sizes are chosen for their edges: 5000 is no multiple of the 2048-byte chunk, 4097 is
    // odd, an empty resource has nothing to play, and 100000 bytes take 49 chunks, enough to be
    // interrupted. The last entry has another type, so lookups by type can be told apart.
    WriteFile("chimes.dat", MakeSoundContainer({{"WAVE", "ding", Tone(5000)},
                                                {"WAVE", "odd", Tone(4097)},
                                                {"WAVE", "empty", {}},
                                                {"RAW", "long", Tone(100000)}}));
  }
  void TearDown() override {
    SetSoundsFolderForTesting("");
    CoUninitialize();
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // a test opens the file.
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // The lambda reads the output member when it is called, not when it is made, so a test that puts
  // in a new recorder must do so before it creates the playback. With open false the playback gets
  // a closed output of its own.
  SoundOutputMaker Maker(bool open = true) {
    return [this, open](void*) -> std::unique_ptr<Transport::CAudioOutput> {
      if (!open) return std::make_unique<CRecordingAudioOutput>(false);
      return std::make_unique<CSharedRecordingOutput>(output);
    };
  }
  // Joins the blocks in the order they were written and checks on the way that none is larger than
  // a chunk.
  std::vector<uint8_t> Played() {
    std::vector<uint8_t> all;
    for (const auto& block : output->Blocks()) {
      EXPECT_LE(block.size(), static_cast<size_t>(CSoundPlayback::kChunkBytes));
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  }

  std::filesystem::path folder;
  std::shared_ptr<CRecordingAudioOutput> output = std::make_shared<CRecordingAudioOutput>();
};

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& data, int times) {
  std::vector<uint8_t> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), data.begin(), data.end());
  return all;
}

TEST_F(SoundPlayerTest, LoopCountsPlayTheDataThatManyTimesInChunksAtThePagesVolume) {
  struct Case {
    const char* name;
    int loops;
    size_t bytes;  // of the resource
    int times;
  };
  const Case cases[] = {
      {"ding", 1, 5000, 1}, {"ding", 3, 5000, 3}, {"odd", 1, 4097, 1}, {"ding", 2, 5000, 2}};
  for (const Case& c : cases) {
    // A new recorder for each case keeps the blocks and volumes of the case before out of the
    // comparison.
    output = std::make_shared<CRecordingAudioOutput>();
    // The type is given in lower case while the container holds WAVE: the lookup ignores case.
    auto playback = CSoundPlayback::Create("chimes.dat", "wave", c.name, c.loops, 9, nullptr, Maker());
    ASSERT_TRUE(playback) << c.name;
    ASSERT_TRUE(playback->WaitDone(kWaitMs)) << c.name << " x" << c.loops;
    // An odd resource loses its last byte.
    const std::vector<uint8_t> data = Tone(c.bytes / 2 * 2);
    EXPECT_EQ(Played(), Repeated(data, c.times)) << c.name << " x" << c.loops;
    // The same two calls are expected for one play and for three, so repeating the sound must not
    // set the volume again.
    EXPECT_EQ(output->Volumes(), (std::vector<int>{9, 9}))
        << "set before playing and again after the first chunk";
  }

  // Loop count 0 (and below) plays until stopped.
  for (const int loops : {0, -4}) {
    output = std::make_shared<CRecordingAudioOutput>();
    auto playback = CSoundPlayback::Create("chimes.dat", "WAVE", "DING", loops, 16, nullptr, Maker());
    ASSERT_TRUE(playback);
    // Rounds up: (5000 + 2047) / 2048 is 3. The wait below is then for 3 * 3 + 1 = 10 blocks,
    // which reach past three whole plays.
    const size_t chunksPerPlay = (5000 + CSoundPlayback::kChunkBytes - 1) / CSoundPlayback::kChunkBytes;
    ASSERT_TRUE(output->WaitForBlocks(3 * chunksPerPlay + 1, kWaitMs));
    // A wait of zero only asks for the state. After Stop it must be true at once, so Stop may not
    // return before the playback has ended.
    EXPECT_FALSE(playback->WaitDone(0));
    playback->Stop();
    EXPECT_TRUE(playback->WaitDone(0));
  }
}

TEST_F(SoundPlayerTest, NamesThatLeaveTheSoundsFolderAndMissingOrEmptySoundsPlayNothing) {
  // A library under a plausible name in the sounds folder is data like any file: it is not a
  // container, and it is never mapped into the process.
  std::filesystem::copy_file(SAMPLE_SERVER_PATH, folder / "sounds.dll");
  // A real file at this place makes the first two cases tell a refused name from a file that was
  // not found.
  std::filesystem::create_directories(folder.parent_path() / "outside");
  std::ofstream(folder.parent_path() / "outside" / "x.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(MakeSoundContainer({{"WAVE", "ding", Tone(10)}}).data()), 28);

  struct Case {
    const char* module;
    const char* type;
    const char* name;
    int expected;
  };
  // A bad name is refused before it matters whether the file exists; a good name may still lack a
  // container, or the container a resource with both that type and that name. The last row shows
  // that the same call succeeds when everything fits.
  const Case cases[] = {{"../outside/x.dat", "WAVE", "ding", kSoundBadModuleName},
                        {"..\\outside\\x.dat", "WAVE", "ding", kSoundBadModuleName},
                        {"sub/chimes.dat", "WAVE", "ding", kSoundBadModuleName},
                        {"..", "WAVE", "ding", kSoundBadModuleName},
                        {"", "WAVE", "ding", kSoundBadModuleName},
                        {"missing.dat", "WAVE", "ding", kSoundNoModule},
                        {"sounds.dll", "WAVE", "ding", kSoundNoModule},
                        {"chimes.dat", "WAVE", "nothere", kSoundNoResource},
                        {"chimes.dat", "RAW", "ding", kSoundNoResource},
                        {"chimes.dat", "WAVE", "empty", kSoundNoResource},
                        {"chimes.dat", "WAVE", "ding", kSoundLoaded}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(LoadSoundResource(c.module, c.type, c.name, &bytes), c.expected) << c.module << " " << c.name;
    EXPECT_EQ(CSoundPlayback::Create(c.module, c.type, c.name, 1, 16, nullptr, Maker()) != nullptr,
              c.expected == kSoundLoaded)
        << c.module;
  }
  std::ifstream maps("/proc/self/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), {});
  EXPECT_EQ(mapped.find((folder / "sounds.dll").string()), std::string::npos);
}

TEST_F(SoundPlayerTest, APageCallsPlaySoundByNameAndASecondSoundStopsTheFirst) {
  // Counted before the first sound starts, so workers that were already running do not spoil the
  // check at the end.
  const int workersBefore = platform::Worker::Running();
  ComPtr<IDispatch> player;
  ASSERT_EQ(MakeComObject<CPgSoundPlayer>(IID_IDispatch, player.OutVoid(), nullptr, nullptr, Maker()), S_OK);
  auto* object = static_cast<CPgSoundPlayer*>(player.Get());
  const Variant module("chimes.dat");
  const Variant type("RAW");
  const Variant endless(0);
  const Variant volume(12);
  const Variant window(0);
  EXPECT_EQ(DispatchMethodByName(
                player.Get(), "playsound",
                {module.Get(), type.Get(), Variant("long").Get(), endless.Get(), volume.Get(), window.Get()}),
            S_OK);
  CSoundPlayback* first = object->Playback();
  ASSERT_NE(first, nullptr);
  // Two blocks prove that the first sound is really playing when the second call comes.
  ASSERT_TRUE(output->WaitForBlocks(2, kWaitMs));

  // A missing sound still answers S_OK, after stopping the first.
  EXPECT_EQ(DispatchMethodByName(
                player.Get(), "PlaySound",
                {module.Get(), type.Get(), Variant("gone").Get(), endless.Get(), volume.Get(), window.Get()}),
            S_OK);
  EXPECT_EQ(object->Playback(), nullptr);
  const size_t blocks = output->Blocks().size();
  // Its thread has returned (one left running would play the long sound to its end first).
  EXPECT_TRUE(
      platform::Testing::Eventually([&] { return platform::Worker::Running() <= workersBefore; }, kWaitMs));
  EXPECT_EQ(output->Blocks().size(), blocks) << "the first sound went on after the second PlaySound";
}

TEST_F(SoundPlayerTest, AClosedOutputEndsThePlaybackAtOnceWithoutWriting) {
  // Loop count 0 would play until stopped, so only the closed output can end this playback.
  auto playback = CSoundPlayback::Create("chimes.dat", "WAVE", "ding", 0, 16, nullptr, Maker(false));
  ASSERT_TRUE(playback);
  EXPECT_TRUE(playback->WaitDone(kWaitMs));
  EXPECT_TRUE(output->Blocks().empty());
}

}  // namespace
}  // namespace TarvoXIE
