/*
 * Packs a parameter record into a bit stream and reads it back, through a cursor that counts
 * single bits. PackFrame and UnpackFrame walk the same field order and FrameBits counts the same
 * fields, so a layout change has to be made in all three. A reader learns a frame's length only
 * from its silent flag, its pitch code and the stage count given by the caller.
 */
#include "codecs/Audio/Lpc/LpcFrame.h"

#include <climits>

namespace Codecs::Lpc {

namespace {

// Caps the length at INT_MAX / 8 bytes so that the bit count fits an int.
int LimitBits(size_t length) {
  return length > static_cast<size_t>(INT_MAX / 8) ? INT_MAX / 8 * 8 : static_cast<int>(length) * 8;
}

}  // namespace

int FrameBits(const LpcFrameParams& params) {
  if (params.silent) return 1;
  // Silent flag, second gain, first gain, pitch code and jitter: 17 bits. Stages of 7 and 6 bits
  // bring a two-stage unvoiced frame to 30.
  int bits = 1 + 5 + 3 + 7 + 1;
  for (int s = 0; s < params.lsfStageCount; ++s) bits += kLsfStageBits[s];
  if (!params.unvoiced) bits += 4 + 8;
  return bits;
}

BitCursor::BitCursor(uint8_t* bytes, size_t length, int startBit)
    : in_(bytes), out_(bytes), used_(startBit), limit_(LimitBits(length)) {}

// The null out_ is what makes PutBits refuse this cursor.
BitCursor::BitCursor(const uint8_t* bytes, size_t length, int startBit)
    : in_(bytes), out_(nullptr), used_(startBit), limit_(LimitBits(length)) {}

bool PutBits(uint32_t value, BitCursor& cursor, int count) {
  if (!cursor.out_ || count > cursor.Remaining()) return false;
  for (int i = 0; i < count; ++i, ++cursor.used_) {
    uint8_t& byte = cursor.out_[cursor.used_ >> 3];
    const uint8_t mask = static_cast<uint8_t>(1u << (cursor.used_ & 7));
    // Clearing the bit first allows old data in the buffer, and the neighbouring bits are kept.
    // Writing 5 in 3 bits from bit 6 puts 1 and 0 at the top of one byte and 1 in bit 0 of the
    // next.
    byte = static_cast<uint8_t>((byte & ~mask) | (((value >> i) & 1u) ? mask : 0));
  }
  return true;
}

bool GetBits(BitCursor& cursor, int count, uint32_t& value) {
  if (count > cursor.Remaining()) return false;
  uint32_t v = 0;
  for (int i = 0; i < count; ++i, ++cursor.used_)
    v |= static_cast<uint32_t>((cursor.in_[cursor.used_ >> 3] >> (cursor.used_ & 7)) & 1u) << i;
  value = v;
  return true;
}

bool CopyBits(BitCursor& source, BitCursor& destination, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t bit;
    // On failure the bits copied so far stay written and the cursors stay advanced.
    if (source.Remaining() < 1 || destination.Remaining() < 1) return false;
    GetBits(source, 1, bit);
    if (!PutBits(bit, destination, 1)) return false;
  }
  return true;
}

bool PackFrame(const LpcFrameParams& p, BitCursor& c) {
  if (!PutBits(p.silent ? 1 : 0, c, 1)) return false;
  if (p.silent) return true;
  const uint32_t pitchCode = p.unvoiced ? kUnvoicedPitchCode : static_cast<uint32_t>(p.pitchIndex + 1);
  if (!PutBits(p.gainIndex[1], c, 5) || !PutBits(p.gainIndex[0], c, 3) || !PutBits(pitchCode, c, 7) ||
      !PutBits(p.jitterIndex, c, 1))
    return false;
  for (int s = 0; s < p.lsfStageCount; ++s)
    if (!PutBits(p.lsfStageIndices[s], c, kLsfStageBits[s])) return false;
  if (p.unvoiced) return true;
  return PutBits(p.voicingIndex, c, 4) && PutBits(p.harmonicIndex, c, 8);
}

bool UnpackFrame(BitCursor& c, LpcFrameParams& p, int lsfStageCount) {
  p.lsfStageCount = lsfStageCount;
  uint32_t v;
  if (!GetBits(c, 1, v)) return false;
  p.silent = static_cast<int>(v);
  // The remaining fields keep whatever the caller's record held.
  if (p.silent) return true;
  if (!GetBits(c, 5, v)) return false;
  p.gainIndex[1] = static_cast<int>(v);
  if (!GetBits(c, 3, v)) return false;
  p.gainIndex[0] = static_cast<int>(v);
  if (!GetBits(c, 7, v)) return false;
  p.unvoiced = v == kUnvoicedPitchCode ? 1 : 0;
  if (!p.unvoiced) p.pitchIndex = static_cast<int>(v) - 1;
  if (!GetBits(c, 1, v)) return false;
  p.jitterIndex = static_cast<int>(v);
  for (int s = 0; s < lsfStageCount; ++s) {
    if (!GetBits(c, kLsfStageBits[s], v)) return false;
    p.lsfStageIndices[s] = static_cast<int>(v);
  }
  if (p.unvoiced) return true;
  if (!GetBits(c, 4, v)) return false;
  p.voicingIndex = static_cast<int>(v);
  if (!GetBits(c, 8, v)) return false;
  p.harmonicIndex = static_cast<int>(v);
  return true;
}

}  // namespace Codecs::Lpc
