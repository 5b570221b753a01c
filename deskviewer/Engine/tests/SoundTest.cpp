// Sound in and out on the memory sound device, and Ogg Vorbis on the integer decoder: the
// recorder hands out whole blocks in order and ends its wait on the stop event; playback starts
// only once enough sound waits and fills the device's buffers whole; the volume steps reach the
// device; without devices everything goes on silently; and the build's Ogg frames decode to what
// the floating-point decoder made of them.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "deskviewer/Engine/AudioCodecs.h"
#include "deskviewer/Engine/MediaFilters.h"
#include "deskviewer/Engine/OggDecoder.h"
#include "deskviewer/Engine/WaveIn.h"
#include "deskviewer/Engine/WaveOut.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "platform/audio/MemoryWave.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ThreadAsleep.h"

namespace DeskViewer {
namespace {

using Testing::LoadOggTestFrames;
using Testing::ToneShare;

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetWaveOutDeviceName("memory");
    platform::SetWaveInDeviceName("memory");
    platform::memory_wave::Clear();
  }
  std::shared_ptr<platform::Event> m_stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
};

std::vector<uint8_t> Ramp(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 3);
  return v;
}

TEST_F(SoundTest, TheRecorderHandsOutWholeBlocksInOrderAndStopsWaitingOnItsStopEvent) {
  constexpr int kBlock = 400;
  CWaveInRecorder recorder(kBlock, m_stop, nullptr);
  ASSERT_TRUE(recorder.IsReady());
  // Two blocks recorded before the reader comes: both are delivered, one per read.
  const std::vector<uint8_t> sound = Ramp(2 * kBlock, 1);
  platform::memory_wave::FeedRecording(sound.data(), sound.size());
  std::vector<uint8_t> block(kBlock);
  for (int i = 0; i < 2; ++i) {
    int length = kBlock;
    ASSERT_EQ(recorder.Read(block.data(), &length), kRecorderRead);
    ASSERT_EQ(length, kBlock);
    EXPECT_EQ(block, std::vector<uint8_t>(sound.begin() + i * kBlock, sound.begin() + (i + 1) * kBlock));
  }
  int tooSmall = kBlock - 1;
  EXPECT_EQ(recorder.Read(block.data(), &tooSmall), kRecorderNotReady);
  EXPECT_EQ(tooSmall, 0);
  std::thread stopper = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { m_stop->Set(); });
  int length = kBlock;
  EXPECT_EQ(recorder.Read(block.data(), &length), kRecorderRead);
  EXPECT_EQ(length, 0);
  stopper.join();
}

TEST_F(SoundTest, WithoutSoundDevicesTheViewerGoesOnSilently) {
  platform::SetWaveOutDeviceName("none");
  platform::SetWaveInDeviceName("none");
  CWaveInRecorder recorder(6400, m_stop, nullptr);
  EXPECT_FALSE(recorder.IsReady());
  std::vector<uint8_t> block(6400);
  int length = 6400;
  EXPECT_EQ(recorder.Read(block.data(), &length), kRecorderNotReady);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(CWaveOutDevice::Create(nullptr), nullptr);
  CWaveOutThread playback;
  EXPECT_FALSE(playback.HasOutput());
  playback.Start();
  EXPECT_EQ(playback.Write(block.data(), 6400), 1);
}

TEST_F(SoundTest, PlaybackStartsOnce512BytesWait) {
  CWaveOutThread playback;
  ASSERT_TRUE(playback.HasOutput());
  playback.Start();
  const std::vector<uint8_t> first = Ramp(500, 0), second = Ramp(1500, 7);
  ASSERT_EQ(playback.Write(first.data(), 500), 1);
  // Longer than one of the thread's waits: still nothing played.
  platform::SleepMs(kPlaybackWaitMs + 100);
  EXPECT_EQ(platform::memory_wave::PlayedBytes(), 0u);
  ASSERT_EQ(playback.Write(second.data(), 1500), 1);
  // The device's 1000-byte buffers carry all 2000 bytes, in order.
  ASSERT_TRUE(platform::memory_wave::WaitPlayed(2000, 3000));
  std::vector<uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(platform::memory_wave::TakePlayed(), expected);
}

TEST_F(SoundTest, TheDevicePlaysWholeBuffersAndKeepsThePartialOneForTheNextWrite) {
  std::unique_ptr<CWaveOutDevice> device = CWaveOutDevice::Create(m_stop);
  ASSERT_TRUE(device);
  const std::vector<uint8_t> sound = Ramp(4500, 2);
  ASSERT_TRUE(device->Write(sound.data(), 4500));
  ASSERT_TRUE(platform::memory_wave::WaitPlayed(4000, 3000));
  platform::SleepMs(50);
  EXPECT_EQ(platform::memory_wave::PlayedBytes(), 4000u);
  ASSERT_TRUE(device->Write(sound.data(), 500));
  ASSERT_TRUE(platform::memory_wave::WaitPlayed(5000, 3000));
  const std::vector<uint8_t> played = platform::memory_wave::TakePlayed();
  EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + 4500), sound);
}

TEST_F(SoundTest, VolumeStepsReachTheDevice) {
  EXPECT_EQ(CWaveOutDevice::VolumeOfStep(0), 0u);
  EXPECT_EQ(CWaveOutDevice::VolumeOfStep(1), (4095u << 16) | 4095u);
  EXPECT_EQ(CWaveOutDevice::VolumeOfStep(16), 0xFFFFFFFFu);
  std::unique_ptr<CWaveOutDevice> device = CWaveOutDevice::Create(m_stop);
  ASSERT_TRUE(device);
  std::vector<uint8_t> loud(1000);
  for (size_t i = 0; i < loud.size(); i += 2) loud[i + 1] = 0x40;  // 16384
  // A buffer plays at the volume the device has when it plays it.
  device->SetVolume(0);
  ASSERT_TRUE(device->Write(loud.data(), 1000));
  ASSERT_TRUE(platform::memory_wave::WaitPlayed(1000, 3000));
  device->SetVolume(16);
  ASSERT_TRUE(device->Write(loud.data(), 1000));
  ASSERT_TRUE(platform::memory_wave::WaitPlayed(2000, 3000));
  const std::vector<uint8_t> played = platform::memory_wave::TakePlayed();
  EXPECT_TRUE(std::all_of(played.begin(), played.begin() + 1000, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::vector<uint8_t>(played.begin() + 1000, played.end()), loud);
}

// The integer decoder differs from the floating-point one by rounding: 2 steps of 32768 seen, 4 allowed.
constexpr int kReferenceTolerance = 4;

TEST(OggDecoderTest, TheBuildsFramesDecodeToTheReferenceWithinTolerance) {
  const std::vector<Testing::OggTestFrame> frames = LoadOggTestFrames();
  ASSERT_GE(frames.size(), 10u);
  COGGAudioDecompressor codec;
  ASSERT_TRUE(codec.IsReady());
  std::vector<uint8_t> out(kCodecOutputBytes);
  std::vector<uint8_t> all;
  for (size_t i = 0; i < frames.size(); ++i) {
    int length = kCodecOutputBytes;
    codec.Decompress(frames[i].frame.data(), static_cast<int>(frames[i].frame.size()), out.data(), length);
    ASSERT_EQ(static_cast<size_t>(length), frames[i].reference.size()) << "frame " << i;
    int worst = 0;
    for (int k = 0; k + 1 < length; k += 2) {
      const int got = static_cast<int16_t>(out[k] | (out[k + 1] << 8));
      const int want = static_cast<int16_t>(frames[i].reference[k] | (frames[i].reference[k + 1] << 8));
      worst = std::max(worst, std::abs(got - want));
    }
    EXPECT_LE(worst, kReferenceTolerance) << "frame " << i;
    all.insert(all.end(), out.begin(), out.begin() + length);
  }
  // 2 s of 440 Hz (after the encoder's start-up) then 1000 Hz.
  EXPECT_GT(ToneShare(std::vector<uint8_t>(all.begin() + 4000, all.begin() + 24000), 440.0), 0.8);
  EXPECT_GT(ToneShare(std::vector<uint8_t>(all.end() - 12000, all.end()), 1000.0), 0.8);
}

TEST(OggDecoderTest, OnlyTheCaptureSidesStreamDecodesAndSoundGoesOnAfterALostFrame) {
  const std::vector<Testing::OggTestFrame> frames = LoadOggTestFrames();
  ASSERT_GE(frames.size(), 10u);
  OggDecodeState* state = decode_init();
  ASSERT_NE(state, nullptr);
  std::vector<uint8_t> out(kCodecOutputBytes);
  int consumed = -1;
  for (size_t i = 0; i < 4; ++i) {
    decode_frame(state, frames[i].frame.data(), static_cast<int>(frames[i].frame.size()), out.data(),
                 kCodecOutputBytes, &consumed);
  }
  // Frame 4 is lost; frame 5 still gives sound of the tone.
  const int bytes = decode_frame(state, frames[5].frame.data(), static_cast<int>(frames[5].frame.size()),
                                 out.data(), kCodecOutputBytes, &consumed);
  EXPECT_GT(bytes, 2000);
  EXPECT_EQ(consumed, static_cast<int>(frames[5].frame.size()));
  EXPECT_GT(ToneShare(std::vector<uint8_t>(out.begin(), out.begin() + bytes), 440.0), 0.5);

  // The same page as stream 2: nothing.
  std::vector<uint8_t> other = frames[6].frame;
  other[14] = 2;  // the serial number, least significant byte first
  ogg_page page;
  page.header = other.data();
  page.header_len = 27 + other[26];
  page.body = other.data() + page.header_len;
  page.body_len = static_cast<long>(other.size()) - page.header_len;
  ogg_page_checksum_set(&page);
  EXPECT_EQ(decode_frame(state, other.data(), static_cast<int>(other.size()), out.data(), kCodecOutputBytes,
                         &consumed),
            0);
  EXPECT_EQ(consumed, 0);

  // Nothing for a frame without a page, a frame of 64 KiB or more, or sound that does not fit.
  const std::vector<uint8_t> noise(300, 0x5A);
  EXPECT_EQ(decode_frame(state, noise.data(), 300, out.data(), kCodecOutputBytes, &consumed), 0);
  std::vector<uint8_t> huge(kOggLargestFrame);
  std::copy(frames[7].frame.begin(), frames[7].frame.end(), huge.begin());
  EXPECT_EQ(decode_frame(state, huge.data(), kOggLargestFrame, out.data(), kCodecOutputBytes, &consumed), 0);
  EXPECT_EQ(decode_frame(state, frames[8].frame.data(), static_cast<int>(frames[8].frame.size()), out.data(),
                         100, &consumed),
            0);
  decode_clear(state);
  decode_clear(nullptr);

  // Headers that are not Vorbis: no decoder.
  const uint8_t broken[] = {0, 0, 0, 3, 1, 2, 3};
  EXPECT_EQ(decode_init(broken, sizeof broken), nullptr);
}

}  // namespace
}  // namespace DeskViewer
