#pragma once
// The sound of call tests: a synthetic voice written as the WAV file a client records from, and
// the pitch and level of the WAV file a client's speaker wrote. Link lpc_wav.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/mvqcore/testing/SpeechSignals.h"
#include "tools/lpcwav/WavFile.h"

namespace PocketLite::Testing {

inline void WriteVoice(const std::string& path, double pitch, int seconds) {
  Mvq::Testing::SyntheticVoice voice(pitch);
  const std::vector<uint8_t> pcm = voice.Next(seconds * Mvq::Testing::kSampleRate);
  LpcWav::PcmSound sound;
  sound.samples.resize(pcm.size() / 2);
  std::memcpy(sound.samples.data(), pcm.data(), pcm.size());
  std::string error;
  ASSERT_TRUE(LpcWav::WriteWav(path, sound, error)) << error;
}

// The pitch and level of the middle of a WAV file the speaker wrote.
inline void Heard(const std::string& path, double& pitch, double& rms) {
  LpcWav::PcmSound sound;
  std::string error;
  pitch = rms = 0;
  ASSERT_TRUE(LpcWav::ReadWav(path, sound, error)) << error;
  const auto* bytes = reinterpret_cast<const uint8_t*>(sound.samples.data());
  const size_t length = sound.samples.size() * 2;
  ASSERT_GE(length, 12800u) << path;
  pitch = Mvq::Testing::EstimatePitchHz(bytes + length / 2 - 6400, 12800);
  rms = Mvq::Testing::RmsOf(bytes, length);
}

}  // namespace PocketLite::Testing
