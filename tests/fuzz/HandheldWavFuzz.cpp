// The handheld shell's PlaySound reading a WAVE file: the input is the file, played to the end on
// the in-process memory sound device, which completes each buffer at once.
//
// Checks: a file that is played plays at most the bytes the file holds; one refused plays
// nothing.
#include <string>

#include "platform/audio/MemoryWave.h"
#include "platform/audio/PlaySound.h"
#include "platform/audio/WaveAudio.h"
#include "platform/ce/Sound.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct MemoryDevice {
  MemoryDevice() { platform::SetWaveOutDeviceName("memory"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryDevice device;
  const std::string path = Testing::WriteScratchFile("sound.wav", Testing::AsText(data, size));
  platform::memory_wave::Clear();
  const platform::BOOL played = platform::ce::PlaySound(path.c_str(), nullptr, platform::ce::SND_FILENAME);
  const size_t bytes = platform::memory_wave::PlayedBytes();
  if (played) {
    FUZZ_CHECK(bytes <= size);
  } else {
    FUZZ_CHECK(bytes == 0);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Sounds as the platform writes them: 8-bit mono, 16-bit stereo, and one without samples.
  Testing::Seeds seeds;
  platform::WavSound click;
  click.channels = 1;
  click.samplesPerSecond = 8000;
  click.bitsPerSample = 8;
  click.samples.assign(800, 0x90);
  platform::WavSound stereo;
  stereo.channels = 2;
  stereo.samplesPerSecond = 22050;
  stereo.bitsPerSample = 16;
  for (int i = 0; i < 400; ++i) stereo.samples.push_back(static_cast<uint8_t>(i * 7));
  platform::WavSound silent = click;
  silent.samples.clear();
  for (const platform::WavSound* sound : {&click, &stereo, &silent}) seeds.push_back(Testing::AsString(platform::MakeWav(*sound)));
  return seeds;
}
