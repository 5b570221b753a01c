/*
 * Adapts the plain coding functions of the two speech libraries to the graph's compressor and
 * decompressor classes. A wrapper's rate picks the library, and its constructor and destructor
 * reset that library's state for its own direction. Compress and Decompress both go through Code,
 * which guards the arguments and turns the library's written count into the caller's output
 * length.
 */
#include "pocketlite/Media/SpeechCodec.h"

#include "outside/mvqhi/MvqHi.h"
#include "outside/mvqlo/MvqLo.h"

namespace PocketLite {
namespace {

using Coder = uint32_t (*)(int, const void*, uint32_t, void*, uint32_t);

// One call of a coding function under the wrappers' rules.
void Code(Coder coder, int mode, const uint8_t* input, int length, uint8_t* output, int* outputLength) {
  if (input == nullptr || length <= 0 || output == nullptr || outputLength == nullptr || *outputLength < 0)
    return;
  // Read before the call because the same variable later carries the result; the check above keeps
  // a negative value from becoming a huge unsigned capacity.
  const uint32_t capacity = static_cast<uint32_t>(*outputLength);
  const uint32_t written = coder(mode, input, static_cast<uint32_t>(length), output, capacity);
  *outputLength = written <= capacity ? static_cast<int>(written) : 0;
}

void ResetEncoder(bool highRate) { highRate ? EncodeInitHi() : EncodeInitLo(); }
void ResetDecoder(bool highRate) { highRate ? DecodeInitHi() : DecodeInitLo(); }

}  // namespace

int SpeechSubtype(SpeechKind kind) {
  if (kind.highRate) return kind.mode ? kSubtypeSpeechHighMode20 : kSubtypeSpeechHigh;
  return kind.mode ? kSubtypeSpeechLowMode20 : kSubtypeSpeechLow;
}

bool SpeechKindOfSubtype(int subtype, SpeechKind& kind) {
  if (subtype < kSubtypeSpeechHigh || subtype > kSubtypeSpeechLowMode20) return false;
  kind.highRate = subtype == kSubtypeSpeechHigh || subtype == kSubtypeSpeechHighMode20;
  // Relies on both mode 20 subtypes numbering above both mode 0 ones: 8 gives high rate with mode
  // 20, 7 gives low rate with mode 0.
  kind.mode = subtype >= kSubtypeSpeechHighMode20 ? 20 : 0;
  return true;
}

// Any non-zero mode is stored as 20, matching the subtype: high rate with mode 5 becomes subtype 8
// and codes with 20.
CSpeechEncoder::CSpeechEncoder(bool highRate, int mode)
    : CAudioCompressor(SpeechSubtype({highRate, mode})), m_Kind{highRate, mode ? 20 : 0} {
  ResetEncoder(highRate);
}

CSpeechEncoder::~CSpeechEncoder() { ResetEncoder(m_Kind.highRate); }

void CSpeechEncoder::Compress(const uint8_t* pcm, int length, uint8_t* output, int* outputLength) {
  Code(m_Kind.highRate ? EncodeHi : EncodeLo, m_Kind.mode, pcm, length, output, outputLength);
}

CSpeechDecoder::CSpeechDecoder(bool highRate, int mode)
    : CAudioDecompressor(SpeechSubtype({highRate, mode})), m_Kind{highRate, mode ? 20 : 0} {
  ResetDecoder(highRate);
}

CSpeechDecoder::~CSpeechDecoder() { ResetDecoder(m_Kind.highRate); }

void CSpeechDecoder::Decompress(const uint8_t* coded, int length, uint8_t* output, int* outputLength) {
  Code(m_Kind.highRate ? DecodeHi : DecodeLo, m_Kind.mode, coded, length, output, outputLength);
}

}  // namespace PocketLite
