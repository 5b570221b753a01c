// WAV files as the speech codec tools read them (tools/lpcwav): the RIFF chunks, the format
// chunk and the 16-bit samples. The input is the file.
//
// Checks: a sound read has at least one channel and writes out to a file that reads back to the
// same rate, channels and samples.
#include <climits>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tools/lpcwav/WavFile.h"

using LpcWav::PcmSound;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PcmSound sound;
  std::string error;
  if (!LpcWav::ReadWav(Testing::WriteScratchFile("in.wav", Testing::AsText(data, size)), sound, error)) return 0;
  FUZZ_CHECK(sound.channels >= 1);
  // The writer counts bytes per second in an int: only sounds whose rate allows that go back.
  if (sound.rate <= 0 || int64_t{sound.rate} * sound.channels * 2 > INT32_MAX) return 0;
  const std::string path = Testing::ScratchPath() + "/out.wav";
  FUZZ_CHECK(LpcWav::WriteWav(path, sound, error));
  PcmSound back;
  FUZZ_CHECK(LpcWav::ReadWav(path, back, error));
  FUZZ_CHECK(back.rate == sound.rate && back.channels == sound.channels && back.samples == sound.samples);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Files the tools write: a short tone, a stereo one and an empty one.
  Seeds seeds;
  PcmSound tone;
  for (int i = 0; i < 64; ++i) tone.samples.push_back(static_cast<int16_t>((i % 16 - 8) * 1000));
  PcmSound stereo = tone;
  stereo.rate = 44100;
  stereo.channels = 2;
  for (const PcmSound& sound : {tone, stereo, PcmSound{}}) {
    const std::string path = ScratchPath() + "/seed.wav";
    std::string error;
    FUZZ_CHECK(LpcWav::WriteWav(path, sound, error));
    seeds.push_back(ReadWholeFile(path));
  }
  return seeds;
}
