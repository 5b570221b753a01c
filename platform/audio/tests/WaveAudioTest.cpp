// The wave device behaviour the viewers rely on: buffers come back through the callback in the
// order they were queued, once played or filled; a reset hands back every queued buffer before it
// returns; a device with queued buffers refuses to close; the recorder may queue the next buffer
// from inside its callback; volume scales what is played; and a missing device is an ordinary
// failure of the open, never a crash.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/MemoryWave.h"
#include "platform/audio/WaveAudio.h"

namespace platform {
namespace {

WaveFormatEx Mono16(uint32_t rate = 8000) {
  WaveFormatEx f;
  f.wFormatTag = kWaveFormatPcm;
  f.nChannels = 1;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = rate * 2;
  return f;
}

// Records the callback messages of one device; optionally queues a header again on each
// recorded buffer, as the viewer's recorder does.
struct CallbackLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> messages;
  std::vector<WaveHeader*> headers;
  std::vector<std::vector<uint8_t>> recorded;
  HWAVEIN requeueOn = nullptr;

  static void Callback(void* handle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* self = reinterpret_cast<CallbackLog*>(instance);
    auto* header = reinterpret_cast<WaveHeader*>(param1);
    std::lock_guard<std::mutex> hold(self->lock);
    self->messages.push_back(message);
    if (header != nullptr) {
      self->headers.push_back(header);
      if (message == kWimData) {
        self->recorded.emplace_back(header->lpData, header->lpData + header->dwBytesRecorded);
        if (self->requeueOn == handle && header->dwBytesRecorded > 0) {
          waveInAddBuffer(static_cast<HWAVEIN>(handle), header, sizeof(WaveHeader));
        }
      }
    }
    self->changed.notify_all();
  }

  bool WaitFor(uint32_t message, size_t count, uint32_t ms = 3000) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
      size_t n = 0;
      for (uint32_t m : messages) n += m == message ? 1 : 0;
      return n >= count;
    });
  }
};

// Opens the configured device for 16-bit mono with the log's callback: the handle, or null.
HWAVEOUT OpenOut(CallbackLog& log, uint32_t device = kWaveMapper) {
  HWAVEOUT out = nullptr;
  const WaveFormatEx format = Mono16();
  if (waveOutOpen(&out, device, &format, &CallbackLog::Callback, reinterpret_cast<uintptr_t>(&log),
                  kCallbackFunction) != kMmNoError) {
    return nullptr;
  }
  return out;
}

HWAVEIN OpenIn(CallbackLog& log) {
  HWAVEIN in = nullptr;
  const WaveFormatEx format = Mono16();
  if (waveInOpen(&in, kWaveMapper, &format, &CallbackLog::Callback, reinterpret_cast<uintptr_t>(&log),
                 kCallbackFunction) != kMmNoError) {
    return nullptr;
  }
  return in;
}

class WaveAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWaveOutDeviceName("memory");
    SetWaveInDeviceName("memory");
    memory_wave::Clear();
  }
};

struct Block {
  explicit Block(size_t n, uint8_t fill = 0) : bytes(n, fill) {
    header.lpData = bytes.data();
    header.dwBufferLength = static_cast<uint32_t>(n);
  }
  std::vector<uint8_t> bytes;
  WaveHeader header;
};

TEST_F(WaveAudioTest, PlaybackReturnsEveryBufferInOrderBetweenOpenAndClose) {
  CallbackLog log;
  HWAVEOUT out = OpenOut(log);
  ASSERT_NE(out, nullptr);
  Block a(1000, 0x11), b(1000, 0x22), c(500, 0x33);
  for (Block* block : {&a, &b, &c}) {
    ASSERT_EQ(waveOutPrepareHeader(out, &block->header, sizeof(WaveHeader)), kMmNoError);
    ASSERT_EQ(waveOutWrite(out, &block->header, sizeof(WaveHeader)), kMmNoError);
  }
  ASSERT_TRUE(log.WaitFor(kWomDone, 3));
  for (Block* block : {&a, &b, &c}) {
    EXPECT_TRUE(block->header.dwFlags & kWhdrDone);
    EXPECT_FALSE(block->header.dwFlags & kWhdrInQueue);
    EXPECT_EQ(waveOutUnprepareHeader(out, &block->header, sizeof(WaveHeader)), kMmNoError);
  }
  ASSERT_EQ(waveOutClose(out), kMmNoError);
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_EQ(log.messages, (std::vector<uint32_t>{kWomOpen, kWomDone, kWomDone, kWomDone, kWomClose}));
  EXPECT_EQ(log.headers, (std::vector<WaveHeader*>{&a.header, &b.header, &c.header}));
  std::vector<uint8_t> expected;
  for (Block* block : {&a, &b, &c}) expected.insert(expected.end(), block->bytes.begin(), block->bytes.end());
  EXPECT_EQ(memory_wave::TakePlayed(), expected);
  EXPECT_EQ(waveOutWrite(out, &a.header, sizeof(WaveHeader)), kMmInvalidHandle);  // closed handle
}

TEST_F(WaveAudioTest, ResetHandsBackQueuedBuffersAndCloseRefusesWhileQueued) {
  // The null device plays in real time, so a second of sound is still queued when we reset.
  SetWaveOutDeviceName("null");
  CallbackLog log;
  HWAVEOUT out = OpenOut(log, 0);
  ASSERT_NE(out, nullptr);
  Block a(16000), b(16000);
  for (Block* block : {&a, &b}) {
    waveOutPrepareHeader(out, &block->header, sizeof(WaveHeader));
    ASSERT_EQ(waveOutWrite(out, &block->header, sizeof(WaveHeader)), kMmNoError);
  }
  EXPECT_EQ(waveOutUnprepareHeader(out, &b.header, sizeof(WaveHeader)), kWaveStillPlaying);
  EXPECT_EQ(waveOutClose(out), kWaveStillPlaying);
  ASSERT_EQ(waveOutReset(out), kMmNoError);
  // Both came back before the reset returned.
  {
    std::lock_guard<std::mutex> hold(log.lock);
    EXPECT_EQ(log.headers, (std::vector<WaveHeader*>{&a.header, &b.header}));
  }
  EXPECT_TRUE(b.header.dwFlags & kWhdrDone);
  EXPECT_EQ(waveOutUnprepareHeader(out, &b.header, sizeof(WaveHeader)), kMmNoError);
  EXPECT_EQ(waveOutClose(out), kMmNoError);
}

TEST_F(WaveAudioTest, VolumeScalesWhatIsPlayed) {
  struct Case {
    uint32_t volume;
    int16_t expected;
  };
  for (const Case& c : {Case{0xFFFFFFFF, 10000}, Case{0x80008000, 5000}, Case{0, 0}}) {
    HWAVEOUT out = nullptr;
    const WaveFormatEx format = Mono16();
    ASSERT_EQ(waveOutOpen(&out, kWaveMapper, &format, nullptr, 0, 0), kMmNoError);
    ASSERT_EQ(waveOutSetVolume(out, c.volume), kMmNoError);
    const int16_t sample = 10000;
    Block block(2);
    std::memcpy(block.bytes.data(), &sample, 2);
    waveOutPrepareHeader(out, &block.header, sizeof(WaveHeader));
    waveOutWrite(out, &block.header, sizeof(WaveHeader));
    ASSERT_TRUE(memory_wave::WaitPlayed(2, 3000));
    const std::vector<uint8_t> played = memory_wave::TakePlayed();
    int16_t got = 0;
    std::memcpy(&got, played.data(), 2);
    EXPECT_NEAR(got, c.expected, 1) << std::hex << c.volume;
    waveOutReset(out);
    waveOutUnprepareHeader(out, &block.header, sizeof(WaveHeader));
    EXPECT_EQ(waveOutClose(out), kMmNoError);
  }
}

TEST_F(WaveAudioTest, RecordingFillsBuffersInTurnAndTheCallbackMayQueueTheNext) {
  CallbackLog log;
  HWAVEIN in = OpenIn(log);
  ASSERT_NE(in, nullptr);
  log.requeueOn = in;
  Block a(400), b(400);
  for (Block* block : {&a, &b}) {
    ASSERT_EQ(waveInPrepareHeader(in, &block->header, sizeof(WaveHeader)), kMmNoError);
    ASSERT_EQ(waveInAddBuffer(in, &block->header, sizeof(WaveHeader)), kMmNoError);
  }
  // Nothing is recorded before the start.
  std::vector<uint8_t> sound(1600);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 7);
  memory_wave::FeedRecording(sound.data(), sound.size());
  EXPECT_FALSE(log.WaitFor(kWimData, 1, 50));
  ASSERT_EQ(waveInStart(in), kMmNoError);
  // Four blocks from two buffers: each came back and was queued again by the callback.
  ASSERT_TRUE(log.WaitFor(kWimData, 4));
  {
    std::lock_guard<std::mutex> hold(log.lock);
    std::vector<uint8_t> joined;
    for (const auto& block : log.recorded) joined.insert(joined.end(), block.begin(), block.end());
    EXPECT_EQ(joined, sound);
    EXPECT_EQ(log.headers, (std::vector<WaveHeader*>{&a.header, &b.header, &a.header, &b.header}));
  }
  // Reset hands back the two buffers waiting for more sound, empty.
  log.requeueOn = nullptr;
  ASSERT_EQ(waveInReset(in), kMmNoError);
  ASSERT_TRUE(log.WaitFor(kWimData, 6, 0));
  EXPECT_EQ(a.header.dwBytesRecorded, 0u);
  for (Block* block : {&a, &b})
    EXPECT_EQ(waveInUnprepareHeader(in, &block->header, sizeof(WaveHeader)), kMmNoError);
  EXPECT_EQ(waveInClose(in), kMmNoError);
  ASSERT_TRUE(log.WaitFor(kWimClose, 1, 0));
}

TEST_F(WaveAudioTest, MissingDevicesAndBadFormatsFailTheOpen) {
  SetWaveOutDeviceName("none");
  SetWaveInDeviceName("none");
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  WaveFormatEx format = Mono16();
  EXPECT_EQ(waveOutOpen(&out, kWaveMapper, &format, nullptr, 0, 0), kMmBadDeviceId);
  EXPECT_EQ(waveInOpen(&in, kWaveMapper, &format, nullptr, 0, 0), kMmBadDeviceId);

  // An ALSA device that does not exist is a driver failure, reported without noise.
  SetWaveOutDeviceName("hw:97,3");
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  EXPECT_EQ(waveOutOpen(&out, kWaveMapper, &format, nullptr, 0, kWaveFormatQuery), kMmNoDriver);

  SetWaveOutDeviceName("memory");
  EXPECT_EQ(waveOutOpen(&out, 1, &format, nullptr, 0, 0), kMmBadDeviceId);
  format.nBlockAlign = 4;  // does not match one channel of 16 bits
  EXPECT_EQ(waveOutOpen(&out, kWaveMapper, &format, nullptr, 0, kWaveFormatQuery), kWaveBadFormat);
  format = Mono16();
  // A query makes no handle.
  EXPECT_EQ(waveOutOpen(nullptr, kWaveMapper, &format, nullptr, 0, kWaveFormatQuery), kMmNoError);
  EXPECT_EQ(waveOutClose(reinterpret_cast<HWAVEOUT>(0x1)), kMmInvalidHandle);
}

// Plays one block on the named device and closes it.
void PlayThrough(const std::string& device, Block& block) {
  SetWaveOutDeviceName(device);
  CallbackLog log;
  HWAVEOUT out = OpenOut(log);
  ASSERT_NE(out, nullptr);
  waveOutPrepareHeader(out, &block.header, sizeof(WaveHeader));
  ASSERT_EQ(waveOutWrite(out, &block.header, sizeof(WaveHeader)), kMmNoError);
  ASSERT_TRUE(log.WaitFor(kWomDone, 1));
  waveOutUnprepareHeader(out, &block.header, sizeof(WaveHeader));
  ASSERT_EQ(waveOutClose(out), kMmNoError);
}

TEST_F(WaveAudioTest, AnAlsaFileDeviceReceivesWhatIsPlayed) {
  const std::string path = ::testing::TempDir() + "played.raw";
  Block block(8000);
  for (size_t i = 0; i < block.bytes.size(); ++i) block.bytes[i] = static_cast<uint8_t>(i % 251);
  PlayThrough("file:FILE=" + path + ",FORMAT=raw", block);
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
  EXPECT_EQ(written, block.bytes);
}

// A WAV file as speaker and microphone: what was played is a complete WAV file once the device
// closes, and recording from it delivers its sound over and over, so a short file keeps talking.
TEST_F(WaveAudioTest, AWavFileDeviceKeepsWhatIsPlayedAndRecordsItInALoop) {
  const std::string path = ::testing::TempDir() + "voice.wav";
  Block played(1000);
  for (size_t i = 0; i < played.bytes.size(); ++i) played.bytes[i] = static_cast<uint8_t>(i % 199);
  PlayThrough("wavfile:" + path, played);
  {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
    ASSERT_EQ(written.size(), 44u + 1000u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "RIFF");
    EXPECT_EQ(written[40] | written[41] << 8, 1000);  // the data chunk's length, filled in at the close
  }

  SetWaveInDeviceName("wavfile:" + path);
  CallbackLog recordLog;
  HWAVEIN in = OpenIn(recordLog);
  ASSERT_NE(in, nullptr);
  Block recorded(1600);
  ASSERT_EQ(waveInPrepareHeader(in, &recorded.header, sizeof(WaveHeader)), kMmNoError);
  ASSERT_EQ(waveInAddBuffer(in, &recorded.header, sizeof(WaveHeader)), kMmNoError);
  ASSERT_EQ(waveInStart(in), kMmNoError);
  ASSERT_TRUE(recordLog.WaitFor(kWimData, 1));
  std::vector<uint8_t> expected = played.bytes;
  expected.insert(expected.end(), played.bytes.begin(), played.bytes.begin() + 600);
  EXPECT_EQ(recorded.bytes, expected);
  waveInReset(in);
  waveInUnprepareHeader(in, &recorded.header, sizeof(WaveHeader));
  EXPECT_EQ(waveInClose(in), kMmNoError);

  // A file that is no WAV file is no microphone.
  std::ofstream(::testing::TempDir() + "plain.txt") << "not a wave file";
  SetWaveInDeviceName("wavfile:" + ::testing::TempDir() + "plain.txt");
  HWAVEIN none = nullptr;
  const WaveFormatEx format = Mono16();
  EXPECT_EQ(waveInOpen(&none, kWaveMapper, &format, nullptr, 0, 0), kMmNoDriver);
}

}  // namespace
}  // namespace platform
