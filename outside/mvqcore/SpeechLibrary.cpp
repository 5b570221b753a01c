#include "outside/mvqcore/SpeechLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "codecs/Audio/Lpc/LpcQuantise.h"

namespace Mvq {

using Codecs::Lpc::LpcCodecState;

namespace {

// The largest input a call takes: its samples and coded bytes must fit the codec's int counts.
constexpr uint32_t kMaxInputBytes = INT_MAX / 2;

bool KnownMode(int mode) { return mode == kModeWholeBlock || mode == kModeTwentyFrames; }

}  // namespace

SpeechLibrary::SpeechLibrary(const Codecs::Lpc::LpcVariant& variant, float thresholdDb)
    : m_Variant(variant),
      m_fThresholdDb(std::clamp(thresholdDb, variant.silenceFloorDb, variant.silenceCeilingDb)) {}

std::unique_ptr<LpcCodecState> SpeechLibrary::FreshState(bool encoder) const {
  Codecs::Lpc::PreparedCodebooks();  // once per process, before the first frame
  std::unique_ptr<LpcCodecState> state(new (std::nothrow) LpcCodecState(m_Variant));
  if (state && encoder) {
    state->analysis.silenceThresholdDb = m_fThresholdDb;
    // A block starts as if silence came before it, so a quiet first frame is coded as silence
    // and a silent block stays empty even from a fresh encoder.
    state->analysis.silenceRun = 1;
  }
  return state;
}

void SpeechLibrary::ResetEncoder() {
  std::lock_guard<std::mutex> hold(m_EncodeLock);
  m_pEncoder = FreshState(true);
}

void SpeechLibrary::ResetDecoder() {
  std::lock_guard<std::mutex> hold(m_DecodeLock);
  m_pDecoder = FreshState(false);
}

uint32_t SpeechLibrary::Encode(int mode, const void* input, uint32_t inputLength, void* output,
                               uint32_t outputCapacity) {
  const int count = static_cast<int>(std::min(inputLength, kMaxInputBytes) / 2);
  if (!KnownMode(mode) || input == nullptr || output == nullptr || inputLength > kMaxInputBytes || count == 0)
    return 0;
  std::lock_guard<std::mutex> hold(m_EncodeLock);
  if (!m_pEncoder) m_pEncoder = FreshState(true);
  if (!m_pEncoder) return 0;
  LpcCodecState& state = *m_pEncoder;
  const int capacity = Codecs::Lpc::MaxEncodedBytes(m_Variant, count * 2);
  try {
    m_Samples.resize(count);
    m_Coded.assign(capacity, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(m_Samples.data(), input, static_cast<size_t>(count) * 2);

  state.onlySilence = 1;
  int bytes = Codecs::Lpc::EncodeSamples(state, m_Samples.data(), count, m_Coded.data(), capacity);
  // The partial last byte ends this block (zero bits cannot start a complete frame), so the
  // next block starts on a byte of its own.
  if (state.carry.bits > 0) {
    m_Coded[bytes] = static_cast<uint8_t>(state.carry.byte & ((1u << state.carry.bits) - 1));
    ++bytes;
  }
  state.carry = Codecs::Lpc::ByteCarry{};
  const bool silent = state.onlySilence != 0;
  state.onlySilence = 1;
  if (state.framesCoded == 0 || silent || bytes <= 0 || static_cast<uint32_t>(bytes) > outputCapacity)
    return 0;
  std::memcpy(output, m_Coded.data(), static_cast<size_t>(bytes));
  return static_cast<uint32_t>(bytes);
}

uint32_t SpeechLibrary::Decode(int mode, const void* input, uint32_t inputLength, void* output,
                               uint32_t outputCapacity) {
  if (!KnownMode(mode) || input == nullptr || output == nullptr || inputLength == 0 ||
      inputLength > kMaxInputBytes)
    return 0;
  std::lock_guard<std::mutex> hold(m_DecodeLock);
  if (!m_pDecoder) m_pDecoder = FreshState(false);
  if (!m_pDecoder) return 0;
  try {
    m_Pcm.resize(kMaxDecodedBytes / 2);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const int frames = mode == kModeTwentyFrames ? kFramesInFixedMode : INT_MAX;
  const int samples = Codecs::Lpc::DecodeFrames(*m_pDecoder, static_cast<const uint8_t*>(input),
                                                static_cast<int>(inputLength), frames, m_Pcm.data(),
                                                static_cast<int>(m_Pcm.size()));
  const uint32_t bytes = static_cast<uint32_t>(samples) * 2;
  if (bytes == 0 || bytes > outputCapacity) return 0;
  std::memcpy(output, m_Pcm.data(), bytes);
  return bytes;
}

}  // namespace Mvq
