#pragma once
// The two LPC speech codecs in the codec interfaces. Each object is at once a capture-side
// encoder (16-bit PCM at 8000 samples per second in, coded frames out) and a player-side
// decoder, though one object serves one direction.
//   CLpcCodecA: 200-sample frames, two LSF stages; audio codec id 5.
//   CLpcCodecB: 160-sample frames, four LSF stages; audio codec ids 1, 3 and 4. It delivers
//   nothing for calls that coded only silence.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodecState.h"
#include "codecs/Common/AudioDecoder.h"
#include "codecs/Common/MediaCodec.h"

namespace Codecs {

class LpcCodecBase : public CAudioDecoder, public CMediaCodec {
 public:
  static constexpr int kFramesPerFixedDecode = 20;

  ~LpcCodecBase() override;

  // Bytes of PCM now at the start of the PCM buffer; kInvalidInput without a codec state or PCM buffer, or
  // for an empty input. Streaming mode keeps a cut frame for the next call; fixed-count mode
  // (decode flag) decodes up to 20 frames from the start of the input.
  int Decode(const uint8_t* data, int length) override;
  // True when coded bytes are ready in GetOutput; false when there are none or on failure.
  bool Encode(const uint8_t* pcm, int length) override;
  int GetMaxOutputSize(int inputLength) override;

  // Limited to the variant's range (20..50 dB for A, 10..50 dB for B).
  void SetSilenceThreshold(float dB);
  float GetSilenceThreshold() const;
  bool HasState() const { return state_ != nullptr; }
  // Silent frames that the last Encode call coded but left out of the stream (variant B), so
  // that a caller can keep its time line.
  int WithheldFrames() const { return withheldFrames_; }

 protected:
  LpcCodecBase(const Lpc::LpcVariant& variant, bool gateSilence, int decodeFlag);

 private:
  int DeliverGated(int bytes, const Lpc::ByteCarry& before);

  const Lpc::LpcVariant& variant_;
  const bool gateSilence_;
  int framesPerDecode_;
  int withheldFrames_ = 0;
  std::unique_ptr<Lpc::LpcCodecState> state_;
  std::vector<int16_t> samples_;  // the PCM bytes of an Encode call as samples
};

class CLpcCodecA : public LpcCodecBase {
 public:
  CLpcCodecA(float threshold, int decodeFlag);
};

class CLpcCodecB : public LpcCodecBase {
 public:
  // The threshold argument is accepted and then replaced by 10 dB.
  CLpcCodecB(float threshold, int decodeFlag);
};

}  // namespace Codecs
