// Playing sound files as programs play their click sounds: the whole file reaches the device,
// a looping sound plays until stopped, a stop leaves the device silent, a missing device is no
// failure, and files that are no PCM WAVE are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/MemoryWave.h"
#include "platform/audio/PlaySound.h"
#include "platform/audio/WaveAudio.h"

using namespace platform;

namespace {

class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWaveOutDeviceName("memory");
    memory_wave::Clear();
  }
  void TearDown() override { PlaySound(nullptr, nullptr, 0); }

  // A mono 8-bit sound of n samples counting up from 1, written to a file of the test's own.
  std::string WriteSound(size_t n) {
    WavSound sound;
    sound.channels = 1;
    sound.samplesPerSecond = 8000;
    sound.bitsPerSample = 8;
    for (size_t i = 0; i < n; ++i) sound.samples.push_back(static_cast<uint8_t>(1 + i % 200));
    samples_ = sound.samples;
    const std::string path = ::testing::TempDir() + "/click.wav";
    const std::vector<uint8_t> bytes = MakeWav(sound);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::vector<uint8_t> samples_;
};

TEST_F(PlaySoundTest, SynchronousSoundPlaysWholeBeforeTheCallReturns) {
  const std::string path = WriteSound(40000);  // more than one block
  ASSERT_TRUE(PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_EQ(memory_wave::TakePlayed(), samples_);
}

TEST_F(PlaySoundTest, ALoopingSoundRepeatsUntilStoppedAndIsSilentAfterTheStop) {
  const std::string path = WriteSound(1000);
  ASSERT_TRUE(PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP));
  ASSERT_TRUE(memory_wave::WaitPlayed(3 * samples_.size(), 3000));
  ASSERT_TRUE(PlaySound(nullptr, nullptr, 0));
  const std::vector<uint8_t> played = memory_wave::TakePlayed();
  ASSERT_GE(played.size(), 3 * samples_.size());
  EXPECT_TRUE(
      std::equal(samples_.begin(), samples_.end(), played.begin() + static_cast<long>(samples_.size())));
  EXPECT_EQ(memory_wave::PlayedBytes(), 0u);  // nothing more once the stop returned
}

TEST_F(PlaySoundTest, NoDeviceIsNoFailureButUnreadableSoundsAre) {
  const std::string path = WriteSound(100);
  SetWaveOutDeviceName("none");
  EXPECT_TRUE(PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  SetWaveOutDeviceName("memory");

  const std::string bad = ::testing::TempDir() + "/bad.wav";
  std::ofstream(bad) << "RIFF....WAVEjunk";
  EXPECT_FALSE(PlaySound(bad.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_FALSE(PlaySound((path + ".missing").c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_FALSE(PlaySound("SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC));
}

TEST(ParseWav, AcceptsPcmOnlyAndPlaysWhatACutDataChunkHolds) {
  WavSound sound;
  sound.channels = 2;
  sound.samplesPerSecond = 22050;
  sound.bitsPerSample = 16;
  sound.samples = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> good = MakeWav(sound);
  WavSound out;
  ASSERT_TRUE(ParseWav(good, &out));
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.samplesPerSecond, 22050u);
  EXPECT_EQ(out.samples, sound.samples);

  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  ASSERT_TRUE(ParseWav(cut, &out));
  EXPECT_EQ(out.samples.size(), 5u);

  std::vector<uint8_t> compressed = good;
  compressed[20] = 2;  // not PCM
  std::vector<uint8_t> wideSamples = good;
  wideSamples[34] = 24;
  for (const auto& bytes : {compressed, wideSamples, std::vector<uint8_t>(good.begin(), good.begin() + 30)})
    EXPECT_FALSE(ParseWav(bytes, &out));
}

}  // namespace

// MessageBeep plays the kind's short tone in the background on the process's sound output; the
// kinds sound different, an unknown kind sounds as the simple beep, and sound off is silence
// without a failure.
TEST_F(PlaySoundTest, MessageBeepPlaysEachKindsToneAndIsSilentWithSoundOff) {
  constexpr uint32_t kHand = 0x10, kExclamation = 0x30, kSimple = 0xFFFFFFFFu;
  const WavSound error = MessageBeepSound(kHand);
  EXPECT_EQ(error.samples.size(), size_t{2} * error.samplesPerSecond * kMessageBeepMs / 1000);
  EXPECT_NE(error.samples, MessageBeepSound(kExclamation).samples);
  EXPECT_EQ(MessageBeepSound(0x70).samples, MessageBeepSound(kSimple).samples);
  // Starts and ends at rest, so the speaker does not click.
  EXPECT_EQ(error.samples.front(), 0);
  EXPECT_EQ(error.samples.back(), 0);

  ASSERT_TRUE(MessageBeep(kHand));
  ASSERT_TRUE(memory_wave::WaitPlayed(error.samples.size(), 3000));
  EXPECT_EQ(memory_wave::TakePlayed(), error.samples);

  SetWaveOutDeviceName("none");
  EXPECT_TRUE(MessageBeep(kExclamation));
  PlaySound(nullptr, nullptr, 0);  // waits until the beep's thread is done
  SetWaveOutDeviceName("memory");
  EXPECT_EQ(memory_wave::PlayedBytes(), 0u);
}
