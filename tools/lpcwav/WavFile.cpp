/*
 * Converts between 16-bit PCM files and samples in memory, assembling each little-endian value
 * byte by byte so the host's byte order does not matter. Reading takes the whole file and walks
 * its chunks until the sound data, while writing builds a fixed header and then streams the
 * samples in blocks.
 */
#include "tools/lpcwav/WavFile.h"

#include <algorithm>

#include "platform/shell/WholeFile.h"

namespace LpcWav {

namespace {

// The top byte is widened before the shift, because 128 or more shifted by 24 would not fit a
// signed int.
uint32_t Load32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Store32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Store16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void StoreTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

// Channels and rate are passed on as found, so callers that need mono at a given rate must check
// them. Both may already be changed when a later chunk makes the read fail.
bool ReadWav(const std::string& path, PcmSound& sound, std::string& error) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, &bytes, &error)) return false;
  const std::vector<uint8_t> data(bytes.begin(), bytes.end());
  if (data.size() < 12 || std::string(data.begin(), data.begin() + 4) != "RIFF" ||
      std::string(data.begin() + 8, data.begin() + 12) != "WAVE") {
    error = path + " is not a WAV file";
    return false;
  }
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= data.size()) {
    const std::string tag(data.begin() + pos, data.begin() + pos + 4);
    const size_t size = Load32(&data[pos + 4]);
    const size_t body = pos + 8;
    // The loop condition keeps body within the file, so this subtraction cannot wrap, and later
    // reads inside the chunk stay in bounds.
    if (size > data.size() - body) {
      error = path + ": chunk runs past the end of the file";
      return false;
    }
    // The fields read below end at byte 16 of the chunk; a shorter one is skipped like an unknown
    // chunk.
    if (tag == "fmt " && size >= 16) {
      const uint16_t format = Load16(&data[body]);
      sound.channels = Load16(&data[body + 2]);
      sound.rate = static_cast<int>(Load32(&data[body + 4]));
      const uint16_t bits = Load16(&data[body + 14]);
      if ((format != 1 && format != 0xFFFE) || bits != 16 || sound.channels < 1) {
        error = path + ": only 16-bit PCM is supported";
        return false;
      }
      haveFormat = true;
    } else if (tag == "data") {
      // Samples cannot be interpreted before their format is known, so data ahead of the format
      // chunk ends in the error below.
      if (!haveFormat) break;
      // An odd last byte is dropped. Samples of several channels stay interleaved as stored.
      sound.samples.resize(size / 2);
      for (size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = static_cast<int16_t>(Load16(&data[body + 2 * i]));
      return true;
    }
    // Chunks are padded to an even length that the size field leaves out: a size of 5 advances 6
    // bytes past body.
    pos = body + size + (size & 1);
  }
  error = path + ": no PCM data";
  return false;
}

bool WriteWav(const std::string& path, const PcmSound& sound, std::string& error) {
  std::vector<uint8_t> out;
  const uint32_t dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
  StoreTag(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
  // data chunk's header make 36.
  Store32(out, 36 + dataBytes);
  StoreTag(out, "WAVE");
  StoreTag(out, "fmt ");
  Store32(out, 16);
  Store16(out, 1);
  Store16(out, static_cast<uint16_t>(sound.channels));
  Store32(out, static_cast<uint32_t>(sound.rate));
  // Bytes per second, then bytes per sample frame: 16000 and 2 for mono at 8000.
  Store32(out, static_cast<uint32_t>(sound.rate * sound.channels * 2));
  Store16(out, static_cast<uint16_t>(sound.channels * 2));
  Store16(out, 16);
  StoreTag(out, "data");
  Store32(out, dataBytes);
  // The samples go out a block at a time: an hour of speech is not held twice.
  platform::WholeFileWriter file;
  if (!file.Open(path, &error) ||
      !file.Write(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), &error))
    return false;
  constexpr size_t kSamplesPerBlock = 32768;
  for (size_t from = 0; from < sound.samples.size(); from += kSamplesPerBlock) {
    out.clear();
    const size_t to = std::min(sound.samples.size(), from + kSamplesPerBlock);
    for (size_t i = from; i < to; ++i) Store16(out, static_cast<uint16_t>(sound.samples[i]));
    if (!file.Write(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), &error)) return false;
  }
  // Reached only when every write succeeded; an empty sound commits the 44-byte header alone.
  return file.Commit(&error);
}

bool ReadRawSamples(const std::string& path, PcmSound& sound, std::string& error) {
  std::string data;
  if (!platform::ReadWholeFile(path, &data, &error)) return false;
  // Raw data states no format, so the reset gives the sound PcmSound's default rate and channels
  // instead of values left by the caller.
  sound = PcmSound{};
  sound.samples.resize(data.size() / 2);
  for (size_t i = 0; i < sound.samples.size(); ++i)
    sound.samples[i] = static_cast<int16_t>(Load16(reinterpret_cast<const uint8_t*>(&data[2 * i])));
  return true;
}

}  // namespace LpcWav
