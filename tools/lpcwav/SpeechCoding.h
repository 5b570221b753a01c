#pragma once
// Coding sound through one of the speech codecs as the capture side and the player do, for the
// speech tools: the encoder is fed in 20 ms blocks, every output it delivers is one coded block,
// and the player decodes block by block. Variant B withholds calls that coded only silence; the
// coded stream records how many silent frames each block follows, so that decoding keeps the
// input's time line.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lpcwav/WavFile.h"

namespace LpcWav {

struct CodedBlock {
  uint32_t silentFramesBefore = 0;  // frames variant B left out just before this block
  std::vector<uint8_t> bytes;
};

struct CodedSpeech {
  char variant = 'B';  // 'A' or 'B'
  std::vector<CodedBlock> blocks;
  size_t Bytes() const;
};

// Samples per frame of a variant (200 for A, 160 for B).
int FrameSamples(char variant);

// Reads a WAV file, or raw sound when raw is set; refuses what is not mono at 8000 per second.
bool ReadSpeechInput(const std::string& path, bool raw, PcmSound& sound, std::string& error);

// encodeSeconds / decodeSeconds receive the codec's own time.
CodedSpeech EncodeSpeech(char variant, const std::vector<int16_t>& samples, double& encodeSeconds);
std::vector<int16_t> DecodeSpeech(const CodedSpeech& coded, double& decodeSeconds);

// The coded stream file: "ZLPC", version 1, the variant letter; then per block the silent frames
// before it and its length (32-bit big-endian each) followed by its bytes.
bool WriteCodedSpeech(const std::string& path, const CodedSpeech& coded, std::string& error);
bool ReadCodedSpeech(const std::string& path, CodedSpeech& coded, std::string& error);

}  // namespace LpcWav
