#pragma once
// One coded speech frame: its parameter record and its bit layout. Fields follow one another
// without alignment, each least significant bit first, filling every byte from bit 0 upwards;
// a frame starts at whatever bit the previous one ended.
#include <cstddef>
#include <cstdint>

namespace Codecs::Lpc {

constexpr int kBands = 5;
constexpr int kHarmonics = 10;
constexpr int kMaxLsfStages = 4;
constexpr int kLsfStageBits[kMaxLsfStages] = {7, 6, 6, 6};
constexpr int kLsfStageLevels[kMaxLsfStages] = {128, 64, 64, 64};
constexpr int kMaxFrameBits = 54;  // a voiced frame with four LSF stages
constexpr int kUnvoicedPitchCode = 0;

struct LpcFrameParams {
  float pitch = 50.0f;  // samples; 50 for unvoiced frames after decoding
  float lsf[11] = {};   // lsf[1..10], fractions of the Nyquist frequency
  float gain[2] = {};   // dB at the middle of the first and second half
  float jitter = 0.0f;  // 0 or 0.25
  float bandVoicing[kBands] = {};
  int pitchIndex = 0;  // 0..125
  int jitterIndex = 0;
  int voicingIndex = 0;   // bit 3 = band 1 .. bit 0 = band 4
  int gainIndex[2] = {};  // [0]: 3-bit code, 0 = interpolated; [1]: 5-bit level
  int unvoiced = 0;
  int silent = 0;
  float harmonicMagnitudes[kHarmonics] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int harmonicIndex = 0;
  int lsfStageIndices[kMaxLsfStages] = {};
  int lsfStageCount = 2;
};

// Bits of the frame as packed: 1 for a silent frame, else 30 + 6 per extra LSF stage
// + 12 when voiced.
int FrameBits(const LpcFrameParams& params);

// A bit position over a byte buffer. A cursor made over const bytes can only be read.
class BitCursor {
 public:
  BitCursor(uint8_t* bytes, size_t length, int startBit = 0);
  BitCursor(const uint8_t* bytes, size_t length, int startBit = 0);

  int Used() const { return used_; }
  int Limit() const { return limit_; }
  int Remaining() const { return limit_ - used_; }
  // Narrows the limit to a bit count inside the buffer (a partly filled last byte).
  void LimitTo(int bits) { limit_ = bits < limit_ ? bits : limit_; }

 private:
  friend bool PutBits(uint32_t value, BitCursor& cursor, int count);
  friend bool GetBits(BitCursor& cursor, int count, uint32_t& value);

  const uint8_t* in_;
  uint8_t* out_;
  int used_;   // bits passed so far; the current byte is used_ / 8, its bit used_ % 8
  int limit_;  // length * 8
};

// Writes the low count bits of value; false, writing nothing, when they do not fit.
bool PutBits(uint32_t value, BitCursor& cursor, int count);
// Reads count bits (bit i of value = i-th bit read); false, reading nothing, when short.
bool GetBits(BitCursor& cursor, int count, uint32_t& value);
// Copies bit by bit; false as soon as either cursor is at its limit.
bool CopyBits(BitCursor& source, BitCursor& destination, int count);

// Writes the frame's fields in order; false when one does not fit (the frame stays partly
// written). The pitch code is pitchIndex + 1, or 0 for an unvoiced frame.
bool PackFrame(const LpcFrameParams& params, BitCursor& cursor);
// Reads a frame whose LSFs use lsfStageCount stages. Returns false on a short field; whatever was
// read before it is kept.
bool UnpackFrame(BitCursor& cursor, LpcFrameParams& params, int lsfStageCount);

}  // namespace Codecs::Lpc
