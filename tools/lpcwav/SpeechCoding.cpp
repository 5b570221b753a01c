/*
 * Runs 16-bit samples through a codec of the chosen variant and moves the result to and from a
 * stream file. Encoding turns each codec output into a block tagged with the count of withheld
 * frames before it. Decoding walks the blocks in order, laying down zeros for those frames and
 * then the decoded samples. Writing and reading the stream must agree on a 6-byte header and an
 * 8-byte prefix per block.
 */
#include "tools/lpcwav/SpeechCoding.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "platform/core/ByteOrder.h"
#include "platform/shell/WholeFile.h"

namespace LpcWav {

using Codecs::CLpcCodecA;
using Codecs::CLpcCodecB;
using Codecs::LpcCodecBase;

namespace {

using Clock = std::chrono::steady_clock;

// The capture side's sound blocks: 20 ms.
constexpr size_t kBlockSamples = 160;
// The array also holds a terminating zero, so writing and comparing both name the length 4.
constexpr char kMagic[] = "ZLPC";
constexpr uint8_t kVersion = 1;
// A block never holds more than one 20 ms input's frames; longer ones are damage.
constexpr uint32_t kLargestBlockBytes = 1u << 16;

// Anything but 'A' yields variant B, the same fallback FrameSamples uses, so codec and frame
// length stay matched.
std::unique_ptr<LpcCodecBase> MakeCodec(char variant) {
  if (variant == 'A') return std::make_unique<CLpcCodecA>(42.0f, 0);
  return std::make_unique<CLpcCodecB>(42.0f, 0);
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void PutBig32(std::string& s, uint32_t v) {
  uint8_t bytes[4];
  platform::StoreBE32(bytes, v);
  s.append(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace

// Counts coded payload only, so a bit rate worked out from it leaves out the stream header and the
// 8 bytes before each block.
size_t CodedSpeech::Bytes() const {
  size_t n = 0;
  for (const CodedBlock& b : blocks) n += b.bytes.size();
  return n;
}

// At 8000 samples per second these are 25 ms and 20 ms, so a variant A frame is longer than one
// 160-sample input block.
int FrameSamples(char variant) { return variant == 'A' ? 200 : 160; }

bool ReadSpeechInput(const std::string& path, bool raw, PcmSound& sound, std::string& error) {
  if (!(raw ? ReadRawSamples(path, sound, error) : ReadWav(path, sound, error))) return false;
  if (sound.rate != 8000 || sound.channels != 1) {
    error = path + ": need mono sound at 8000 samples per second";
    return false;
  }
  return true;
}

// One encoder serves the whole sound, so its state carries over from block to block. Only the
// Encode calls are timed, not the copying of their output.
CodedSpeech EncodeSpeech(char variant, const std::vector<int16_t>& samples, double& encodeSeconds) {
  encodeSeconds = 0;
  CodedSpeech coded;
  coded.variant = variant;
  std::unique_ptr<LpcCodecBase> encoder = MakeCodec(variant);
  uint32_t silent = 0;
  for (size_t pos = 0; pos <= samples.size(); pos += kBlockSamples) {
    const size_t count = std::min(kBlockSamples, samples.size() - pos);  // 0 at the end: flush
    const Clock::time_point start = Clock::now();
    const int ready = encoder->Encode(reinterpret_cast<const uint8_t*>(samples.data() + pos), int(count * 2));
    encodeSeconds += Since(start);
    if (ready && encoder->GetOutputLength() > 0) {
      coded.blocks.push_back(
          {silent, {encoder->GetOutput(), encoder->GetOutput() + encoder->GetOutputLength()}});
      silent = 0;
    }
    // Added after the push, so frames withheld during this call count towards the next block. If
    // three calls withhold one frame each and the fourth delivers output, that block carries 3.
    silent += uint32_t(encoder->WithheldFrames());
    if (count == 0) break;
  }
  // Silence at the end has no later block to carry it, so it gets one without bytes, which keeps
  // the decoded length.
  if (silent > 0) coded.blocks.push_back({silent, {}});
  return coded;
}

std::vector<int16_t> DecodeSpeech(const CodedSpeech& coded, double& decodeSeconds) {
  decodeSeconds = 0;
  std::unique_ptr<LpcCodecBase> decoder = MakeCodec(coded.variant);
  std::vector<int16_t> out;
  for (const CodedBlock& block : coded.blocks) {
    // Withheld silence is heard as silence, in its place on the time line.
    out.insert(out.end(), size_t(block.silentFramesBefore) * size_t(FrameSamples(coded.variant)), 0);
    // An empty block stands for silence alone, and the decoder is not called for it.
    if (block.bytes.empty()) continue;
    const Clock::time_point start = Clock::now();
    const int pcmBytes = decoder->Decode(block.bytes.data(), int(block.bytes.size()));
    decodeSeconds += Since(start);
    const int16_t* pcm = reinterpret_cast<const int16_t*>(decoder->GetPcmBuffer());
    // Decode reports bytes, so half that many samples are copied, before the next call can reuse
    // the buffer.
    if (pcmBytes > 0) out.insert(out.end(), pcm, pcm + pcmBytes / 2);
  }
  return out;
}

bool WriteCodedSpeech(const std::string& path, const CodedSpeech& coded, std::string& error) {
  std::string data(kMagic, 4);
  data.push_back(char(kVersion));
  data.push_back(coded.variant);
  for (const CodedBlock& b : coded.blocks) {
    PutBig32(data, b.silentFramesBefore);
    PutBig32(data, uint32_t(b.bytes.size()));
    data.append(b.bytes.begin(), b.bytes.end());
  }
  return platform::WriteWholeFile(path, data, &error);
}

// On a damaged block this returns false with the earlier blocks already in coded, so callers must
// check the result. A header with nothing after it is a valid stream of no blocks.
bool ReadCodedSpeech(const std::string& path, CodedSpeech& coded, std::string& error) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, &bytes, &error)) return false;
  const std::vector<uint8_t> data(bytes.begin(), bytes.end());
  if (data.size() < 6 || std::memcmp(data.data(), kMagic, 4) != 0 || data[4] != kVersion ||
      (data[5] != 'A' && data[5] != 'B')) {
    error = path + ": not a coded speech stream of this tool";
    return false;
  }
  coded = CodedSpeech{};
  coded.variant = char(data[5]);
  size_t at = 6;
  while (at < data.size()) {
    if (data.size() - at < 8) {
      error = path + ": the last block is cut short";
      return false;
    }
    CodedBlock b;
    b.silentFramesBefore = platform::LoadBE32(&data[at]);
    const uint32_t length = platform::LoadBE32(&data[at + 4]);
    at += 8;
    // Comparing with the bytes left, rather than adding length to at, cannot wrap around.
    if (length > kLargestBlockBytes || length > data.size() - at) {
      error = path + ": the last block is cut short";
      return false;
    }
    b.bytes.assign(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + length));
    at += length;
    coded.blocks.push_back(std::move(b));
  }
  return true;
}

}  // namespace LpcWav
