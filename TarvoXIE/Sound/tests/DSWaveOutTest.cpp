// The sound output as the player's wave-out thread and the sound player use it: the volume
// steps in hundredths of a decibel at the graph's renderer, long blocks delivered whole in
// samples of the pin's 32,000 bytes, a closed output when no renderer can be made, and a writer
// released at once when the output goes while it waits for the slot.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TarvoXIE/Sound/DSWaveOut.h"
#include "platform/audio/WaveAudio.h"
#include "platform/com/Runtime.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaClasses.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/testing/RecordingSink.h"

using namespace platform::Testing;

namespace TarvoXIE {
namespace {

using namespace platform;

constexpr uint32_t kWaitMs = 5000;

// How long a test waits for a released writer to return.
constexpr uint32_t kSafetyMs = 20000;
// A wait for the queue's slot that outlasts the test: a write that returns in time was released.
constexpr uint32_t kPutNeverMs = 60000;

class DSWaveOutTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    CRVSourceStream::SetWaitsForTesting(0, 0);
    SetWaveOutDeviceName("default");
    CoUninitialize();
  }
};

std::vector<uint8_t> Ramp(size_t bytes) {
  std::vector<uint8_t> pcm(bytes);
  for (size_t i = 0; i < bytes; ++i) pcm[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return pcm;
}

ComPtr<CRecordingSink> RendererOf(CDShowOutInstance& instance) {
  ComPtr<IBaseFilter> renderer;
  if (!instance.m_spGraph || FAILED(instance.m_spGraph->FindFilterByName(u"Audio Renderer", renderer.Out())))
    return {};
  return CRecordingSink::From(renderer.Get());
}

TEST_F(DSWaveOutTest, VolumeStepsFollowTheTableAndReachTheRenderer) {
  const LONG table[17] = {-10000, -5619, -3160, -1777, -999, -562, -316, -177, -99,
                          -56,    -31,   -17,   -9,    -5,   -3,   -1,   0};
  for (uint16_t step = 0; step <= 16; ++step) EXPECT_EQ(VolumeForStep(step), table[step]) << step;
  EXPECT_EQ(VolumeForStep(17), 0);
  EXPECT_EQ(VolumeForStep(0xFFFF), 0);

  ScopedClassRegistration sound(CLSID_DSoundRender, &CRecordingSink::CreateSoundSink);
  CDShowOutInstance instance;
  ASSERT_TRUE(instance.m_bInited);
  ComPtr<CRecordingSink> sink = RendererOf(instance);
  ASSERT_TRUE(sink);
  for (const uint16_t step : {uint16_t{3}, uint16_t{0}, uint16_t{16}, uint16_t{40}}) {
    instance.SetVolume(step);
    LONG volume = 1;
    ASSERT_EQ(sink->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, VolumeForStep(step)) << step;
  }
}

TEST_F(DSWaveOutTest, ALongWriteReachesTheRendererWholeInSamplesOfThePinsBuffer) {
  ScopedClassRegistration sound(CLSID_DSoundRender, &CRecordingSink::CreateSoundSink);
  CDShowOutInstance instance;
  ASSERT_TRUE(instance.m_bInited);
  ComPtr<CRecordingSink> sink = RendererOf(instance);
  ASSERT_TRUE(sink);

  const std::vector<uint8_t> pcm = Ramp(70000);
  EXPECT_EQ(instance.Write(pcm.data(), static_cast<int>(pcm.size())), CDShowOutInstance::kWriteDone);
  ASSERT_TRUE(sink->WaitForSamples(3, kWaitMs));
  std::vector<size_t> sizes;
  std::vector<uint8_t> played;
  for (const CRecordingSink::Sample& sample : sink->Samples()) {
    if (sample.data.empty()) continue;  // the pin delivers an empty sample when nothing came
    sizes.push_back(sample.data.size());
    played.insert(played.end(), sample.data.begin(), sample.data.end());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{32000, 32000, 6000}));
  EXPECT_EQ(played, pcm);

  EXPECT_EQ(instance.Write(nullptr, 10), CDShowOutInstance::kWriteNoData);
}

HRESULT RefuseToRender(IUnknown*, REFIID, void** out) {
  if (out) *out = nullptr;
  return E_FAIL;
}

TEST_F(DSWaveOutTest, WithoutARendererTheOutputIsClosedAndRefusesEverything) {
  ScopedClassRegistration sound(CLSID_DSoundRender, &RefuseToRender);
  CDSWaveOut output(nullptr);
  EXPECT_FALSE(output.IsOpen());
  const std::vector<uint8_t> pcm = Ramp(100);
  EXPECT_FALSE(output.Write(pcm.data(), 100));
  output.SetVolume(5);  // does nothing, and must not crash
}

TEST_F(DSWaveOutTest, DestroyingTheOutputReleasesAWriterWaitingForTheSlot) {
  // The null device plays in real time: 32,000 bytes hold the renderer for two seconds, the next
  // block takes the one slot, and a third write waits for it.
  // The writer waits for the slot past the test's bound, unless the output's end releases it
  // (or the renderer frees the slot, and the write is then accepted).
  CRVSourceStream::SetWaitsForTesting(kPutNeverMs, 0);
  SetWaveOutDeviceName("null");
  auto output = std::make_unique<CDSWaveOut>(nullptr);
  ASSERT_TRUE(output->IsOpen());
  const std::vector<uint8_t> pcm = Ramp(32000);
  std::atomic<bool> waiting{false}, returned{false};
  std::atomic<uint32_t> writerId{0};
  bool third = true;
  CDSWaveOut* const shared = output.get();
  std::thread writer([&] {
    writerId = platform::GetCurrentThreadId();
    shared->Write(pcm.data(), static_cast<int>(pcm.size()));
    shared->Write(pcm.data(), static_cast<int>(pcm.size()));
    waiting = true;
    third = shared->Write(pcm.data(), static_cast<int>(pcm.size()));
    returned = true;
  });
  while (!waiting) std::this_thread::yield();
  // The third write waits for the slot.
  platform::Testing::UntilThreadAsleep(writerId, platform::Testing::kAsleepWaitMs);
  output.reset();
  EXPECT_TRUE(platform::Testing::Eventually([&] { return returned.load(); }, kSafetyMs))
      << "the output's end did not release the waiting writer";
  writer.join();
  EXPECT_FALSE(third) << "a write released by the output's end is not accepted";
}

}  // namespace
}  // namespace TarvoXIE
