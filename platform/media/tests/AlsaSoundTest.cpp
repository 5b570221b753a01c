// Sound cards in the graph over ALSA's file plug-in, read from a configuration file of the test:
// the microphone gives exactly the samples of the file it reads, in buffers of the suggested
// size; the renderer's output file holds the played PCM with the volume's gain; the device list
// names a hinted test device and never "null"; a renderer whose device does not open stays closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/audio/AlsaDevices.h"
#include "platform/audio/WaveAudio.h"
#include "platform/media/AlsaSound.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/testing/ScriptedSource.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// At 8 kHz, mono, 16 bits, one second is 16000 bytes, so the 4000-byte blocks used below last
// exactly this long and adjoin without gaps.
constexpr REFERENCE_TIME kQuarter = kUnitsPerSecond / 4;

// Makes a 16-bit little-endian sawtooth, so that a lost, repeated or shifted block shows up in a
// byte comparison. A different step gives a different ramp. With an odd byte count the last byte
// stays zero.
std::vector<BYTE> Pattern(size_t bytes, int step) {
  std::vector<BYTE> pcm(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    // i / 2 is the sample's index and the result lies in -15000..14999, which fits int16_t. With
    // step 7 the samples run -15000, -14993 and so on; sample 4286 reaches 30002, which wraps to 2
    // and gives -14998.
    const auto sample = static_cast<int16_t>((static_cast<int>(i / 2) * step) % 30000 - 15000);
    pcm[i] = static_cast<BYTE>(sample & 0xFF);
    pcm[i + 1] = static_cast<BYTE>((sample >> 8) & 0xFF);
  }
  return pcm;
}

// A file that cannot be opened gives an empty vector, so a missing output file shows as a failed
// comparison in the caller.
std::vector<BYTE> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

class AlsaSoundTest : public CaptureGraphTest {
 protected:
  void SetUp() override {
    CaptureGraphTest::SetUp();
    folder = std::filesystem::path(std::getenv("TARVO_ROOT")) / "alsa";
    std::filesystem::create_directories(folder);
    input = Pattern(16000, 7);
    // The unnamed stream is destroyed at the end of the statement, which closes in.raw before a
    // device can read it.
    std::ofstream(folder / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), input.size());
    std::ofstream config(folder / "asound.conf");
    // Both devices wrap ALSA's null device, so no sound card is needed. Captured data comes from
    // infile, and played data goes to file. The hint blocks put the devices in ALSA's device list;
    // tarvoout is hinted for output alone, which is why the capture list must leave it out.
    config << "pcm.tarvomic {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \""
           << (folder / "in.raw").string() << "\"\n format \"raw\"\n"
           << " hint { show on description \"Tarvo Test Microphone\" }\n}\n"
           << "pcm.tarvoout {\n type file\n slave.pcm \"null\"\n file \"" << (folder / "out.raw").string()
           << "\"\n format \"raw\"\n hint { show on ioid Output description \"Tarvo Test Speaker\" }\n}\n";
    // Closing flushes the text to disk. Without it ALSA could be pointed at a file that is still
    // empty or cut short.
    config.close();
    SetAlsaConfigFile((folder / "asound.conf").string());
  }
  // The configuration file and the output device name are set through free functions and not held
  // by the fixture, so they outlast it. They are set again here so that the next test in the
  // process does not run with this test's devices.
  void TearDown() override {
    CaptureGraphTest::TearDown();
    SetAlsaConfigFile("");
    SetWaveOutDeviceName("default");
  }

  std::filesystem::path folder;
  std::vector<BYTE> input;
};

TEST_F(AlsaSoundTest, MicrophoneGivesTheDevicesSamplesInSuggestedBuffers) {
  ComPtr<IBaseFilter> microphone;
  ASSERT_EQ(CAlsaMicrophone::Create("tarvomic", IID_IBaseFilter, microphone.OutVoid()), S_OK);
  ASSERT_EQ(graph->AddFilter(microphone.Get(), u"Microphone"), S_OK);
  // The suggestion asks for two buffers of 4000 bytes, aligned to 2 with no prefix. It has to come
  // before RenderStream, because buffers are agreed while the pins connect.
  ComPtr<IAMBufferNegotiation> negotiation = SuggestCaptureBuffers(microphone.Get(), {2, 4000, 2, 0});
  ASSERT_TRUE(negotiation);
  ComPtr<CRecordingSink> sink = AddSink(IsPcm8000Mono);
  ASSERT_EQ(
      builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.Get(), nullptr, sink.Get()),
      S_OK);

  ASSERT_EQ(control->Run(), S_OK);
  // Time moves on by one quarter second, and the next step waits until that block has arrived, so
  // four ticks account for the 16000 bytes of input.
  for (int tick = 1; tick <= 4; ++tick) {
    Tick(kQuarter);
    ASSERT_TRUE(sink->WaitForSamples(static_cast<size_t>(tick), kTestWaitMs));
  }
  control->Stop();
  std::vector<BYTE> captured;
  const std::vector<CRecordingSink::Sample> blocks = sink->Samples();
  // More blocks than four may arrive before Stop takes effect. The first four hold the whole
  // input, so just those are compared.
  ASSERT_GE(blocks.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i].data.size(), 4000u);
    EXPECT_EQ(blocks[i].start, static_cast<REFERENCE_TIME>(i) * kQuarter);
    captured.insert(captured.end(), blocks[i].data.begin(), blocks[i].data.end());
  }
  EXPECT_EQ(captured, input);
}

TEST_F(AlsaSoundTest, MicrophoneThatCannotOpenFailsRun) {
  ComPtr<IBaseFilter> microphone;
  // Create succeeds even for a device name that does not exist, and so do adding and connecting
  // the filter. The device's absence shows up when the graph is run.
  ASSERT_EQ(CAlsaMicrophone::Create("tarvo_no_such_device", IID_IBaseFilter, microphone.OutVoid()), S_OK);
  ASSERT_EQ(graph->AddFilter(microphone.Get(), u"Microphone"), S_OK);
  ComPtr<CRecordingSink> sink = AddSink(IsPcm8000Mono);
  ASSERT_EQ(
      builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.Get(), nullptr, sink.Get()),
      S_OK);
  EXPECT_TRUE(FAILED(control->Run()));
}

TEST_F(AlsaSoundTest, HintedDeviceIsListedAndNullIsNot) {
  const std::vector<SoundCaptureDevice> devices = ListSoundCaptureDevices();
  bool test = false;
  for (const SoundCaptureDevice& device : devices) {
    EXPECT_NE(device.pcmName, "null");
    EXPECT_NE(device.pcmName, "tarvoout");
    // Both names must match on the same entry; a match spread over two devices does not count.
    test = test || (device.pcmName == "tarvomic" && device.friendlyName == "Tarvo Test Microphone");
  }
  EXPECT_TRUE(test);
  // The default device may stand at index 0 or be absent, but it may not appear further down, so
  // the loop starts at 1.
  for (size_t i = 1; i < devices.size(); ++i) EXPECT_NE(devices[i].pcmName, "default");

  // The microphone must also come through the general device list for the category, not just
  // through the ALSA listing.
  bool listed = false;
  for (const DeviceEntry& entry : ListDevices(CLSID_AudioInputDeviceCategory))
    listed = listed || entry.friendlyName == "Tarvo Test Microphone";
  EXPECT_TRUE(listed);
}

CMediaType Pcm8000Mono() { return CSyntheticSoundPin::MakeSoundType(PcmFormat(8000, 1, 16)); }

// Plays the blocks through the graph's own sound renderer and waits for the end of the stream.
void PlayThroughRender(IGraphBuilder* graph, IMediaControl* control,
                       const std::vector<std::vector<BYTE>>& blocks, LONG volume) {
  std::vector<ScriptedSample> script;
  for (size_t i = 0; i < blocks.size(); ++i)
    script.push_back({blocks[i], static_cast<REFERENCE_TIME>(i) * kQuarter, {}, {}});
  ComPtr<CScriptedSource> source = CScriptedSource::Make(Pcm8000Mono(), script);
  // A failed ASSERT here leaves this helper and not the test that called it.
  ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
  ASSERT_EQ(graph->Render(source->Output()), S_OK);
  ComPtr<IBasicAudio> audio;
  ASSERT_EQ(ComPtr<IGraphBuilder>(graph).As(&audio), S_OK);
  // The volume is set once Render has built the sound path and before Run, so that the gain
  // already applies to the first block.
  ASSERT_EQ(audio->put_Volume(volume), S_OK);
  ComPtr<IMediaFilter> filter;
  ComPtr<IGraphBuilder>(graph).As(&filter);
  filter->SetSyncSource(nullptr);  // played as fast as the device takes it
  ComPtr<IMediaEvent> events;
  ComPtr<IGraphBuilder>(graph).As(&events);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // Reads events until EC_COMPLETE or until GetEvent gives nothing within the wait, in which case
  // the check below fails. The wait applies to each event, not to the whole playback.
  while (code != EC_COMPLETE && events->GetEvent(&code, &p1, &p2, kTestWaitMs) == S_OK)
    events->FreeEventParams(code, p1, p2);
  EXPECT_EQ(code, EC_COMPLETE);
  control->Stop();
}

TEST_F(AlsaSoundTest, RendererWritesThePcmWithTheVolumesGain) {
  SetWaveOutDeviceName("tarvoout");
  const std::vector<std::vector<BYTE>> blocks = {Pattern(4000, 11), Pattern(4000, 13)};
  PlayThroughRender(graph.Get(), control.Get(), blocks, -2000);
  std::vector<BYTE> expected;
  for (const auto& block : blocks) expected.insert(expected.end(), block.begin(), block.end());
  // The expected bytes go through the renderer's own gain function, so this test checks the path
  // to the file: order, completeness and the volume being passed on. The arithmetic itself is
  // checked in SoundGainTest.
  CAlsaSoundRenderer::ApplyGain(expected.data(), expected.size(), 16, -2000);
  EXPECT_EQ(ReadAll(folder / "out.raw"), expected);
}

TEST_F(AlsaSoundTest, RendererWhoseDeviceDoesNotOpenStaysClosed) {
  SetWaveOutDeviceName("tarvo_no_such_device");
  // The helper still expects Run to succeed and EC_COMPLETE to arrive, so a missing output device
  // must not fail the graph or leave it hanging.
  PlayThroughRender(graph.Get(), control.Get(), {Pattern(4000, 3)}, 0);
}

TEST(SoundGainTest, VolumeIsAGainOfTenToTheVolumeOverTwoThousand) {
  struct Case {
    LONG volume;
    int16_t in;
    int16_t out;
  };
  // The volume is in hundredths of a decibel, and results are rounded to the nearest integer. For
  // -600 the gain is 10^-0.3, about 0.5012, so 10000 becomes 5012. For -2000 it is 0.1, so -32768
  // gives -3276.8 and then -3277. At -10000 it is 0.00001, and even 32767 rounds to 0.
  for (const Case& c : {Case{0, 12345, 12345}, Case{-2000, 10000, 1000}, Case{-600, 10000, 5012},
                        Case{-10000, 32767, 0}, Case{-2000, -32768, -3277}}) {
    BYTE pcm[2] = {static_cast<BYTE>(c.in & 0xFF), static_cast<BYTE>((c.in >> 8) & 0xFF)};
    CAlsaSoundRenderer::ApplyGain(pcm, 2, 16, c.volume);
    // The bytes are joined as an int and then narrowed to int16_t, which brings back the sign of
    // negative samples.
    EXPECT_EQ(static_cast<int16_t>(pcm[0] | (pcm[1] << 8)), c.out) << c.volume << " " << c.in;
  }
  // 228 lies 100 above the middle and 28 lies 100 below it. A gain of 0.1 leaves 10 on either
  // side, hence 138 and 118. Scaling the raw byte instead would turn 228 into about 23.
  BYTE eight[2] = {228, 28};  // 8-bit samples are unsigned around 128
  CAlsaSoundRenderer::ApplyGain(eight, 2, 8, -2000);
  EXPECT_EQ(eight[0], 138);
  EXPECT_EQ(eight[1], 118);
}

}  // namespace
