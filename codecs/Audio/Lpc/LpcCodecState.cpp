/*
 * Turns sample runs of arbitrary length into a continuous bit stream of coded frames, and such a
 * stream back into samples. When encoding, samples wait in pending until a frame is full, each
 * frame is analysed and packed, and the bits of an unfinished last byte reach the next call
 * through carry. In live decoding, bits collect in decodeCarry until a whole frame can be unpacked
 * and synthesised. Calls must arrive in stream order, since this state runs on from one to the
 * next.
 */
#include "codecs/Audio/Lpc/LpcCodecState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Codecs::Lpc {

namespace {

// A default record is neither silent nor unvoiced, so this counts the longest frame: 42 bits with
// two LSF stages, 54 with four.
int MaxFrameBits(const LpcVariant& v) {
  LpcFrameParams voiced;
  voiced.lsfStageCount = v.lsfStages;
  return FrameBits(voiced);
}

// Analyses and packs one frame; a frame that would not fit whole is left out rather than cut,
// so the receiver's stream stays aligned.
void CodeFrame(LpcCodecState& s, const float* frame, BitCursor& cursor) {
  LpcFrameParams params;
  AnalyseFrame(s.analysis, frame, params);
  if (!params.silent) s.onlySilence = 0;
  if (FrameBits(params) <= cursor.Remaining()) PackFrame(params, cursor);
}

// Moves the decoder carry's bits from `from` on to its front.
void DropCarryBits(LpcCodecState& s, int from) {
  // Unpacking starts at bit 0 of the carry, so the unread bits are rebuilt from there in a scratch
  // buffer.
  uint8_t rest[kDecodeCarryBytes] = {};
  BitCursor source(s.decodeCarry, kDecodeCarryBytes, from);
  source.LimitTo(s.decodeCarryBits);
  BitCursor target(rest, kDecodeCarryBytes);
  CopyBits(source, target, s.decodeCarryBits - from);
  std::memcpy(s.decodeCarry, rest, kDecodeCarryBytes);
  s.decodeCarryBits -= from;
}

void SynthesiseInto(LpcCodecState& s, LpcFrameParams& params, int16_t* output) {
  float frame[kMaxFrameLength];
  SynthesiseFrame(s.synthesis, params, frame);
  for (int i = 0; i < s.variant.frameLength; ++i) output[i] = ToPcmSample(frame[i]);
}

}  // namespace

LpcCodecState::LpcCodecState(const LpcVariant& v) : variant(v), analysis(v), synthesis(v) {}

int16_t ToPcmSample(float x) {
  // clamp lets NaN through, and converting NaN to an integer is undefined. Other values: 40000.7
  // gives 32767, -1.9 gives -1.
  if (!(x == x)) return 0;  // NaN
  const float t = std::trunc(x);
  return static_cast<int16_t>(std::clamp(t, -32768.0f, 32767.0f));
}

int MaxEncodedBytes(const LpcVariant& v, int inputBytes) {
  const long samples = std::max(inputBytes, 0) / 2;
  // Up to frameLength - 1 samples may already be pending. With 160-sample frames of 54 bits, 320
  // bytes give (159 + 160) / 160 = 1 frame and 61 bits including a 7-bit carry.
  const long frames = (v.frameLength - 1 + samples) / v.frameLength;
  const long bits = 7 + frames * MaxFrameBits(v);
  return static_cast<int>(std::max<long>({inputBytes, (bits + 7) / 8, 1}));
}

int EncodeSamples(LpcCodecState& s, const int16_t* samples, int count, uint8_t* output, int capacity) {
  const int n = s.variant.frameLength;
  s.framesCoded = 0;
  if (count <= 0) {
    if (s.carry.bits == 0 || capacity < 1) return 0;
    // With 3 carried bits, bits 3 to 7 become ones. Pending samples are not coded by a flush.
    output[0] = static_cast<uint8_t>(s.carry.byte | (0xFF << s.carry.bits));
    s.carry = ByteCarry{};
    return 1;
  }
  const int frames = (s.pendingCount + count) / n;
  if (frames == 0) {
    for (int i = 0; i < count; ++i) s.pending[s.pendingCount + i] = samples[i];
    s.pendingCount += count;
    return 0;
  }

  BitCursor cursor(output, static_cast<size_t>(std::max(capacity, 0)), 0);
  if (s.carry.bits > 0 && capacity > 0) {
    output[0] = s.carry.byte;
    cursor = BitCursor(output, static_cast<size_t>(capacity), s.carry.bits);
  }
  float frame[kMaxFrameLength];
  int next = 0;  // first input sample not yet framed
  // With 100 samples pending, 300 new and 160 per frame, the first frame takes 60 new samples, the
  // second 160, and 80 stay pending.
  for (int f = 0; f < frames; ++f) {
    int filled = 0;
    if (f == 0) {
      std::copy(s.pending, s.pending + s.pendingCount, frame);
      filled = s.pendingCount;
    }
    for (; filled < n; ++filled) frame[filled] = samples[next++];
    CodeFrame(s, frame, cursor);
    ++s.framesCoded;
  }
  s.pendingCount = count - next;
  for (int i = 0; i < s.pendingCount; ++i) s.pending[i] = samples[next + i];

  const int used = cursor.Used();
  s.carry = ByteCarry{};
  // 45 used bits return 5 bytes and carry 5 bits of output[5]. On a byte boundary output[used / 8]
  // is not read, as it may lie past the buffer.
  if (used % 8) s.carry = ByteCarry{output[used / 8], used % 8};
  return used / 8;
}

int DecodeStream(LpcCodecState& s, const uint8_t* data, int length, int16_t* output, int capacity) {
  const int n = s.variant.frameLength;
  BitCursor reader(data, static_cast<size_t>(std::max(length, 0)));
  int produced = 0;
  while (produced + n <= capacity) {
    BitCursor writer(s.decodeCarry, kDecodeCarryBytes, s.decodeCarryBits);
    // Topped up to 56 bits, the carry can hold any whole frame, so a failed unpack means that the
    // input has run out.
    CopyBits(reader, writer, std::min(kDecodeCarryBits - s.decodeCarryBits, reader.Remaining()));
    s.decodeCarryBits = writer.Used();
    if (s.decodeCarryBits == 0) break;

    BitCursor carried(static_cast<const uint8_t*>(s.decodeCarry), kDecodeCarryBytes);
    carried.LimitTo(s.decodeCarryBits);
    LpcFrameParams params;
    if (!UnpackFrame(carried, params, s.variant.lsfStages)) break;  // cut frame: wait for the rest
    DropCarryBits(s, carried.Used());
    SynthesiseInto(s, params, output + produced);
    produced += n;
  }
  return produced;
}

int DecodeFrames(LpcCodecState& s, const uint8_t* data, int length, int frames, int16_t* output,
                 int capacity) {
  const int n = s.variant.frameLength;
  BitCursor reader(data, static_cast<size_t>(std::max(length, 0)));
  int produced = 0;
  for (int f = 0; f < frames && produced + n <= capacity; ++f) {
    LpcFrameParams params;
    if (!UnpackFrame(reader, params, s.variant.lsfStages)) break;
    SynthesiseInto(s, params, output + produced);
    produced += n;
  }
  return produced;
}

}  // namespace Codecs::Lpc
