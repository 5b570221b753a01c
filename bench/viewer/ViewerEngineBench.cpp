// The viewer engine's cost for one second of a 25 frames/s channel of 160 x 120 colour pictures
// with Ogg Vorbis sound, stage by stage: receiving (reading the frames off a loopback socket and
// through the frame queue), decoding the pictures (with the statistics overlay), scaling them to
// the large view, and sound (decoding the Ogg frames and handing the PCM to the sound device).
// BM_OneSecondOfChannel runs all four and reports each stage's milliseconds and share.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "deskviewer/Engine/AudioCodecs.h"
#include "deskviewer/Engine/FrameQueue.h"
#include "deskviewer/Engine/MediaFilters.h"
#include "deskviewer/Engine/NetworkLayer.h"
#include "deskviewer/Engine/PictureScaler.h"
#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "deskviewer/Engine/WaveOut.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "platform/audio/MemoryWave.h"
#include "platform/audio/WaveAudio.h"

namespace {

using namespace DeskViewer;

constexpr int kPicturesPerSecond = 25;
constexpr int kSoundFramesPerSecond = 4;  // 250 ms each, as the capture side sends them
// The picture frames' size: what the capture side's wavelet stream sends at a high bit rate.
constexpr int64_t kPictureBudget = 8000;

// One second of the channel in the relay's wire form, and its parts.
struct OneSecond {
  std::vector<Testing::CodedFrame> pictures;
  std::vector<std::vector<uint8_t>> sound;
  std::string wire;
  int frames = 0;

  OneSecond() {
    pictures = Testing::WaveletFrames(160, 120, kPicturesPerSecond, true, kPictureBudget);
    const auto ogg = Testing::LoadOggTestFrames();
    for (int i = 1; i <= kSoundFramesPerSecond && i < static_cast<int>(ogg.size()); ++i)
      sound.push_back(ogg[i].frame);
    for (int i = 0; i < kPicturesPerSecond; ++i) {
      wire += Testing::WireFrame(40 * i, pictures[i].bytes);
      ++frames;
      if (i % 6 == 0 && i / 6 < static_cast<int>(sound.size())) {
        wire += Testing::WireFrame(40 * i, Testing::SoundPayload(sound[i / 6]));
        ++frames;
      }
    }
  }
};

const OneSecond& Channel() {
  static const OneSecond second;
  return second;
}

// A media port on loopback that writes the channel's second over and over.
class RepeatingMediaPort {
 public:
  RepeatingMediaPort() {
    m_listener = ZPRKernel::CreateListener("127.0.0.1", 0, 60000, 60000, 60000, true);
    m_thread = std::thread([this] {
      auto connection = m_listener->AcceptTcp(&m_stop);
      if (!connection) return;
      char header[512];
      connection->ReceiveSome(header, sizeof header, &m_stop);
      const std::string& wire = Channel().wire;
      while (!m_stop.IsSet() && connection->Send(wire.data(), static_cast<int32_t>(wire.size()), &m_stop) ==
                                    static_cast<int>(wire.size())) {
      }
    });
  }
  ~RepeatingMediaPort() {
    m_stop.Set();
    m_thread.join();
  }
  uint16_t Port() { return m_listener->GetLocalPort(); }

 private:
  platform::Event m_stop{platform::EventKind::Manual};
  std::unique_ptr<ZPRKernel::TcpSocket> m_listener;
  std::thread m_thread;
};

// The four stages, each run over one second of the channel.
class Stages {
 public:
  Stages() {
    platform::SetWaveOutDeviceName("memory");
    CViewerConnectionParams params("127.0.0.1", "bench", "", "news", m_port.Port(), 213, 0, 0, 0, 100, 0);
    m_layer = std::make_shared<CTCPNetworkLayer>(100, 1, 1, &params, nullptr, m_stop);
    m_layer->Open();
    m_frame.resize(kLayerFrameBytes);
    m_device = CWaveOutDevice::Create(m_stop);
    m_pcm.resize(kCodecOutputBytes);
  }
  ~Stages() { m_stop->Set(); }

  // Reads the second's frames off the socket and passes each through its queue.
  void Receive() {
    for (int i = 0; i < Channel().frames; ++i) {
      uint32_t length = kLayerFrameBytes, time = 0;
      if (m_layer->InternalReceive(m_frame.data(), length, time) != 0) return;
      CFrameQueue& queue = (m_frame[0] & kFrameSoundBit) != 0 ? m_audioQueue : m_videoQueue;
      queue.Put(m_frame.data(), length, 1, time);
      int key = 0;
      queue.Get(m_frame.data(), kLayerFrameBytes, length, key, {m_stop.get()}, &time);
    }
  }
  void Decode() {
    for (const auto& picture : Channel().pictures) {
      CVideoSample sample;
      sample.width = 160;
      sample.height = 120;
      sample.data = const_cast<uint8_t*>(picture.bytes.data());
      sample.length = static_cast<int>(picture.bytes.size());
      sample.flag = 1;
      m_decoder->Process(&sample);
    }
  }
  void Scale() {
    for (int i = 0; i < kPicturesPerSecond; ++i) m_scaler.Fit(*m_decoded, 240, 180);
  }
  void Sound() {
    for (const auto& frame : Channel().sound) {
      int length = kCodecOutputBytes;
      m_codec.Decompress(frame.data(), static_cast<int>(frame.size()), m_pcm.data(), length);
      if (m_device) m_device->Write(m_pcm.data(), length);
    }
    platform::memory_wave::TakePlayed();
  }

 private:
  // The end of the decoder's chain keeps the last picture for the scaling stage.
  class KeepPicture : public CMediaFilter {
   public:
    explicit KeepPicture(Stages& owner) : CMediaFilter(nullptr), m_owner(owner) {}
    int Process(CMediaSample* sample) override {
      auto* video = static_cast<CVideoSample*>(sample);
      m_owner.m_picture.assign(sample->data, sample->data + sample->length);
      m_owner.m_decoded->width = video->width;
      m_owner.m_decoded->height = video->height;
      m_owner.m_decoded->data = m_owner.m_picture.data();
      m_owner.m_decoded->length = sample->length;
      return 0;
    }

   private:
    Stages& m_owner;
  };

  RepeatingMediaPort m_port;
  StopEventRef m_stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
  std::shared_ptr<CTCPNetworkLayer> m_layer;
  std::vector<uint8_t> m_frame;
  CFrameQueue m_videoQueue{kVideoQueueBytes};
  CFrameQueue m_audioQueue{kAudioQueueBytes};
  std::shared_ptr<CVideoDecoderFilter> m_decoder = [this] {
    auto decoder = std::make_shared<CVideoDecoderFilter>(nullptr);
    decoder->SetNext(std::make_shared<KeepPicture>(*this));
    return decoder;
  }();
  std::vector<uint8_t> m_picture;
  std::unique_ptr<CVideoSample> m_decoded = [] {
    auto sample = std::make_unique<CVideoSample>();
    sample->subtype = kSubtypePicture24;
    return sample;
  }();
  CPictureScaler m_scaler;
  COGGAudioDecompressor m_codec;
  std::unique_ptr<CWaveOutDevice> m_device;
  std::vector<uint8_t> m_pcm;
};

void BM_Receive(benchmark::State& state) {
  Stages stages;
  for (auto _ : state) stages.Receive();
}
BENCHMARK(BM_Receive)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  Stages stages;
  for (auto _ : state) stages.Decode();
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Scale(benchmark::State& state) {
  Stages stages;
  stages.Decode();
  for (auto _ : state) stages.Scale();
}
BENCHMARK(BM_Scale)->Unit(benchmark::kMillisecond);

void BM_Sound(benchmark::State& state) {
  Stages stages;
  for (auto _ : state) stages.Sound();
}
BENCHMARK(BM_Sound)->Unit(benchmark::kMillisecond);

// All four stages per iteration, each timed: milliseconds per second of channel and shares.
void BM_OneSecondOfChannel(benchmark::State& state) {
  Stages stages;
  using Clock = std::chrono::steady_clock;
  double spent[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    stages.Receive();
    const auto t1 = Clock::now();
    stages.Decode();
    const auto t2 = Clock::now();
    stages.Scale();
    const auto t3 = Clock::now();
    stages.Sound();
    const auto t4 = Clock::now();
    const Clock::time_point marks[5] = {t0, t1, t2, t3, t4};
    for (int i = 0; i < 4; ++i)
      spent[i] += std::chrono::duration<double, std::milli>(marks[i + 1] - marks[i]).count();
  }
  const double iterations = static_cast<double>(state.iterations());
  const double total = spent[0] + spent[1] + spent[2] + spent[3];
  const char* names[4] = {"receive", "decode", "scale", "sound"};
  for (int i = 0; i < 4; ++i) {
    state.counters[std::string(names[i]) + "_ms"] = spent[i] / iterations;
    state.counters[std::string(names[i]) + "_pct"] = total > 0 ? 100.0 * spent[i] / total : 0;
  }
  state.counters["cpu_pct_of_realtime"] = total / iterations / 10.0;  // ms per 1000 ms, in percent
}
BENCHMARK(BM_OneSecondOfChannel)->Unit(benchmark::kMillisecond);

}  // namespace
