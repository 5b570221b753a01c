#pragma once
// Minimal reading and writing of 16-bit PCM WAV files for the speech codec tools.
#include <cstdint>
#include <string>
#include <vector>

namespace LpcWav {

struct PcmSound {
  int rate = 8000;
  int channels = 1;
  std::vector<int16_t> samples;  // interleaved when channels > 1
};

// Reads a little-endian 16-bit PCM WAV file; false with a message in error otherwise (the path and
// the system's reason for a file that cannot be read).
bool ReadWav(const std::string& path, PcmSound& sound, std::string& error);
// Writes the file whole or leaves none; false with the path and the system's reason in error.
bool WriteWav(const std::string& path, const PcmSound& sound, std::string& error);
// Reads bare 16-bit little-endian samples (rate and channels left at their defaults).
bool ReadRawSamples(const std::string& path, PcmSound& sound, std::string& error);

}  // namespace LpcWav
