#pragma once
// Everything one speech codec object keeps from frame to frame, and the framing of arbitrary
// sample counts into coded frames and of arbitrary byte counts back into samples.
#include <cstdint>

#include "codecs/Audio/Lpc/LpcAnalysis.h"
#include "codecs/Audio/Lpc/LpcSynthesis.h"

namespace Codecs::Lpc {

constexpr int kDecodeCarryBytes = 7;  // enough for the longest frame
constexpr int kDecodeCarryBits = kDecodeCarryBytes * 8;

// The encoder's partial last byte, carried into the next call.
struct ByteCarry {
  uint8_t byte = 0;
  int bits = 0;  // 0..7
};

struct LpcCodecState {
  explicit LpcCodecState(const LpcVariant& variant);

  const LpcVariant& variant;
  // Encoder.
  LpcAnalysisState analysis;
  float pending[kMaxFrameLength] = {};  // samples waiting for a complete frame
  int pendingCount = 0;
  ByteCarry carry;
  // Clear after a call that coded at least one frame that is not silent; set again by the
  // codec after each call.
  int onlySilence = 1;
  int framesCoded = 0;  // frames the last call coded
  // Decoder.
  LpcSynthesisState synthesis;
  uint8_t decodeCarry[kDecodeCarryBytes] = {};
  int decodeCarryBits = 0;
};

// Output bytes that an encoder call with inputBytes of 16-bit samples may need, from the frame
// bit counts: never less than inputBytes, and enough for a flush.
int MaxEncodedBytes(const LpcVariant& variant, int inputBytes);

// Codes count samples into output (capacity bytes) and returns the bytes complete; the last
// partial byte is carried to the next call. count 0 flushes the carry, padding with 1-bits
// (which read as silent frames).
int EncodeSamples(LpcCodecState& state, const int16_t* samples, int count, uint8_t* output, int capacity);

// Live mode: decodes every complete frame of the carried bits and the input, keeping a cut frame
// for the next call. Stops when the output (capacity samples) cannot take another frame; the
// input left then is dropped. Returns the samples written.
int DecodeStream(LpcCodecState& state, const uint8_t* data, int length, int16_t* output, int capacity);

// Fixed-count mode: decodes up to `frames` frames from bit 0 of the input, stopping at the first
// frame that is cut short or does not fit the output. The carry is not used.
int DecodeFrames(LpcCodecState& state, const uint8_t* data, int length, int frames, int16_t* output,
                 int capacity);

// Float sample to 16 bits: truncation toward zero, saturating at the limits.
int16_t ToPcmSample(float x);

}  // namespace Codecs::Lpc
