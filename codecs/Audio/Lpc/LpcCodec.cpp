#include "codecs/Audio/Lpc/LpcCodec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/Audio/Lpc/LpcQuantise.h"

namespace Codecs {

LpcCodecBase::LpcCodecBase(const Lpc::LpcVariant& variant, bool gateSilence, int decodeFlag)
    : variant_(variant), gateSilence_(gateSilence), framesPerDecode_(decodeFlag ? kFramesPerFixedDecode : 0) {
  Lpc::PreparedCodebooks();  // once per process, before the first frame
  state_.reset(new (std::nothrow) Lpc::LpcCodecState(variant));
}

LpcCodecBase::~LpcCodecBase() = default;

void LpcCodecBase::SetSilenceThreshold(float dB) {
  if (!state_) return;
  state_->analysis.silenceThresholdDb = std::clamp(dB, variant_.silenceFloorDb, variant_.silenceCeilingDb);
}

float LpcCodecBase::GetSilenceThreshold() const {
  return state_ ? state_->analysis.silenceThresholdDb : 0.0f;
}

int LpcCodecBase::GetMaxOutputSize(int inputLength) { return Lpc::MaxEncodedBytes(variant_, inputLength); }

bool LpcCodecBase::Encode(const uint8_t* pcm, int length) {
  keyFlag_ = 0;
  if (length < 0 || !EnsureOutput(length)) return false;
  if (!state_ || !pcm || !output_) return false;
  const int count = length / 2;  // an odd last byte is ignored
  if (count > 0) {
    samples_.resize(std::max<size_t>(samples_.size(), count));
    std::memcpy(samples_.data(), pcm, static_cast<size_t>(count) * 2);
  }

  withheldFrames_ = 0;
  const Lpc::ByteCarry before = state_->carry;
  const int bytes = Lpc::EncodeSamples(*state_, samples_.data(), count, output_.get(), outputCapacity_);
  const int delivered = gateSilence_ ? DeliverGated(bytes, before) : bytes;
  state_->onlySilence = 1;
  outputLength_ = delivered;
  keyFlag_ = delivered > 0 ? 1 : 0;
  return keyFlag_ != 0;
}

// Variant B sends nothing for calls that coded only silent frames. Dropping their bytes outright
// would cut the bit stream that the receiver reassembles, so such a call takes its silent frames
// back out of the stream instead: from an empty carry entirely; after the tail of an earlier
// frame, all but the silent frames that complete the carried byte, which is then sent so that
// the end of the speech is not held back.
int LpcCodecBase::DeliverGated(int bytes, const Lpc::ByteCarry& before) {
  if (!state_->onlySilence || state_->framesCoded == 0) return bytes;  // speech, or a flush
  const int usedBits = before.bits + state_->framesCoded;              // silent frames are one bit each
  if (before.bits == 0) {
    state_->carry = before;
    withheldFrames_ = state_->framesCoded;
    return 0;
  }
  if (usedBits < 8) return 0;  // the silent bits wait in the carry behind the earlier frame
  state_->carry = Lpc::ByteCarry{};
  withheldFrames_ = usedBits - 8;
  return 1;
}

int LpcCodecBase::Decode(const uint8_t* data, int length) {
  if (!state_ || !data || length <= 0 || !pcm_) return kInvalidInput;
  // The PCM buffer comes from new[], so it is suitably aligned for 16-bit samples.
  int16_t* out = reinterpret_cast<int16_t*>(pcm_.get());
  const int capacity = pcmCapacity_ / 2;
  const int samples = framesPerDecode_ > 0
                          ? Lpc::DecodeFrames(*state_, data, length, framesPerDecode_, out, capacity)
                          : Lpc::DecodeStream(*state_, data, length, out, capacity);
  return samples * 2;
}

CLpcCodecA::CLpcCodecA(float threshold, int decodeFlag) : LpcCodecBase(Lpc::kVariantA, false, decodeFlag) {
  SetSilenceThreshold(threshold);
}

CLpcCodecB::CLpcCodecB(float threshold, int decodeFlag) : LpcCodecBase(Lpc::kVariantB, true, decodeFlag) {
  SetSilenceThreshold(threshold);
  SetSilenceThreshold(0);
}

}  // namespace Codecs
