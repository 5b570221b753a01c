// The speech streams code the same however the input is cut into calls, carry partial frames,
// stop at the output's capacity and turn any random bit stream into finite, bounded sound.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodecState.h"

namespace Codecs::Lpc {
namespace {

// Speech-like test material: voiced stretches (pulses through a resonance, gliding pitch),
// noise bursts and digital silence, so every frame kind occurs.
std::vector<int16_t> TestSpeech(int samples, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0, 1);
  std::vector<int16_t> out(samples);
  double y1 = 0, y2 = 0, next = 0;
  for (int i = 0; i < samples; ++i) {
    const int segment = (i / 1700) % 4;
    double x = 0;
    if (segment == 0 || segment == 2) {
      const double period = 40 + 30 * std::sin(i / 900.0);
      if (i >= next) {
        x = 3000;
        next = i + period;
      }
    } else if (segment == 1) {
      x = 400 * noise(rng);
      next = i;
    } else {
      next = i;
    }
    const double y = x + 1.6 * y1 - 0.8 * y2;
    y2 = y1;
    y1 = y;
    out[i] = static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0));
  }
  return out;
}

std::vector<uint8_t> EncodeInChunks(const LpcVariant& v, const std::vector<int16_t>& pcm,
                                    const std::vector<int>& chunks) {
  LpcCodecState state(v);
  state.analysis.silenceThresholdDb = v.silenceFloorDb;
  std::vector<uint8_t> stream;
  size_t pos = 0;
  size_t c = 0;
  while (pos < pcm.size()) {
    const int count = static_cast<int>(std::min<size_t>(chunks[c++ % chunks.size()], pcm.size() - pos));
    std::vector<uint8_t> out(MaxEncodedBytes(v, count * 2));
    const int n = EncodeSamples(state, pcm.data() + pos, count, out.data(), static_cast<int>(out.size()));
    EXPECT_LE(n, static_cast<int>(out.size()));
    stream.insert(stream.end(), out.begin(), out.begin() + n);
    pos += count;
  }
  uint8_t flush[1];
  const int n = EncodeSamples(state, nullptr, 0, flush, MaxEncodedBytes(v, 0));
  stream.insert(stream.end(), flush, flush + n);
  return stream;
}

std::vector<int16_t> DecodeInChunks(const LpcVariant& v, const std::vector<uint8_t>& stream,
                                    const std::vector<int>& chunks) {
  LpcCodecState state(v);
  std::vector<int16_t> pcm;
  std::vector<int16_t> out(160000);
  size_t pos = 0, c = 0;
  while (pos < stream.size()) {
    const int count = static_cast<int>(std::min<size_t>(chunks[c++ % chunks.size()], stream.size() - pos));
    const int n = DecodeStream(state, stream.data() + pos, count, out.data(), static_cast<int>(out.size()));
    pcm.insert(pcm.end(), out.begin(), out.begin() + n);
    pos += count;
  }
  return pcm;
}

TEST(LpcStream, EncoderAndDecoderAreChunkingInvariant) {
  for (const LpcVariant* v : {&kVariantA, &kVariantB}) {
    const std::vector<int16_t> pcm = TestSpeech(16000, 5);
    const std::vector<uint8_t> whole = EncodeInChunks(*v, pcm, {16000});
    ASSERT_GT(whole.size(), 100u);
    for (const std::vector<int>& chunks :
         std::vector<std::vector<int>>{{1}, {3, 1000, 7}, {v->frameLength}, {v->frameLength * 3 + 1, 2}}) {
      EXPECT_EQ(EncodeInChunks(*v, pcm, chunks), whole) << chunks[0];
    }

    const std::vector<int16_t> decoded = DecodeInChunks(*v, whole, {static_cast<int>(whole.size())});
    // Frames 16000 / N, plus the flush padding, which decodes as silent frames.
    EXPECT_GE(decoded.size(), pcm.size());
    EXPECT_LE(decoded.size(), pcm.size() + 7 * v->frameLength);
    for (const std::vector<int>& chunks : std::vector<std::vector<int>>{{1}, {5, 2, 11}, {7}}) {
      EXPECT_EQ(DecodeInChunks(*v, whole, chunks), decoded) << chunks[0];
    }

    // The decoded sound follows the input's level over each second half of the test signal's
    // segments (voiced, noise, voiced, silence).
    for (int seg = 0; seg < 8; ++seg) {
      double in = 0, out = 0;
      const int from = seg * 1700 + 850, to = from + 800;
      for (int i = from; i < to; ++i) {
        in += double(pcm[i]) * pcm[i];
        out += double(decoded[i]) * decoded[i];
      }
      const double inDb = 10 * std::log10(in / 800 + 1), outDb = 10 * std::log10(out / 800 + 1);
      EXPECT_NEAR(outDb, inDb, 7.0) << "segment " << seg;
    }
  }
}

TEST(LpcStream, EncoderCallsReturnWholeBytesAndCarryTheRest) {
  const LpcVariant& v = kVariantA;
  LpcCodecState state(v);
  state.analysis.silenceThresholdDb = 20;
  // Two voiced frames at most: 84 bits, 10 bytes with 4 bits carried.
  const std::vector<int16_t> pcm = TestSpeech(500, 1);
  std::vector<uint8_t> out(MaxEncodedBytes(v, 1000));
  const int n = EncodeSamples(state, pcm.data(), 500, out.data(), static_cast<int>(out.size()));
  EXPECT_LE(n, 10);
  EXPECT_EQ(state.pendingCount, 100);
  EXPECT_GT(state.carry.bits, 0);
  const int carried = state.carry.bits;
  const uint8_t carriedByte = state.carry.byte;
  EXPECT_EQ(n * 8 + carried <= 84, true);

  // A call that completes no frame changes nothing but the pending samples.
  EXPECT_EQ(EncodeSamples(state, pcm.data(), 50, out.data(), static_cast<int>(out.size())), 0);
  EXPECT_EQ(state.pendingCount, 150);
  EXPECT_EQ(state.carry.bits, carried);

  // Flush: the carried bits, the unused ones set to 1.
  uint8_t flush[1];
  ASSERT_EQ(EncodeSamples(state, nullptr, 0, flush, 1), 1);
  EXPECT_EQ(flush[0], static_cast<uint8_t>(carriedByte | (0xFF << carried)));
  EXPECT_EQ(state.carry.bits, 0);
  EXPECT_EQ(EncodeSamples(state, nullptr, 0, flush, 1), 0);
}

TEST(LpcStream, OutputSizeCoversFramesOfTinyInputs) {
  // Three samples complete a frame after 157 pending ones: 6 input bytes, up to 61 bits out.
  const LpcVariant& v = kVariantB;
  LpcCodecState state(v);
  state.analysis.silenceThresholdDb = 10;
  const std::vector<int16_t> pcm = TestSpeech(2000, 2);
  std::vector<uint8_t> out(MaxEncodedBytes(v, 2 * 317));
  EncodeSamples(state, pcm.data(), 317, out.data(), static_cast<int>(out.size()));
  ASSERT_EQ(state.pendingCount, 157);
  const int capacity = MaxEncodedBytes(v, 6);
  EXPECT_GE(capacity * 8, 7 + 54);
  std::vector<uint8_t> small(capacity);
  const int carriedBefore = state.carry.bits;
  const int n = EncodeSamples(state, pcm.data() + 317, 3, small.data(), capacity);
  EXPECT_GE(n * 8 + state.carry.bits - carriedBefore, 30);  // a whole frame, not cut
}

TEST(LpcStream, StreamingDecodeStopsAtOutputCapacity) {
  const LpcVariant& v = kVariantB;
  LpcCodecState state(v);
  const std::vector<uint8_t> ones(64000, 0xFF);  // 512,000 silent frames
  std::vector<int16_t> out(160000);
  EXPECT_EQ(DecodeStream(state, ones.data(), 64000, out.data(), 160000), 160000);
  // A smaller buffer that does not hold a whole number of frames.
  std::vector<int16_t> small(1000);
  EXPECT_EQ(DecodeStream(state, ones.data(), 64000, small.data(), 1000), 960);
}

TEST(LpcStream, CutFrameWaitsInTheCarry) {
  const LpcVariant& v = kVariantA;
  const std::vector<uint8_t> stream = EncodeInChunks(v, TestSpeech(4000, 3), {4000});
  const std::vector<int16_t> whole = DecodeInChunks(v, stream, {static_cast<int>(stream.size())});
  LpcCodecState state(v);
  std::vector<int16_t> out(160000);
  const int first = DecodeStream(state, stream.data(), 3, out.data(), 160000);  // 24 bits: no frame yet
  EXPECT_EQ(first, 0);
  EXPECT_EQ(state.decodeCarryBits, 24);
  const int rest =
      DecodeStream(state, stream.data() + 3, static_cast<int>(stream.size()) - 3, out.data(), 160000);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + rest), whole);
}

TEST(LpcStream, FixedCountDecodeStopsAtFirstCutFrame) {
  for (const LpcVariant* v : {&kVariantA, &kVariantB}) {
    const std::vector<uint8_t> stream =
        EncodeInChunks(*v, TestSpeech(20 * v->frameLength, 4), {20 * v->frameLength});
    LpcCodecState state(*v);
    std::vector<int16_t> out(160000);
    EXPECT_EQ(DecodeFrames(state, stream.data(), static_cast<int>(stream.size()), 20, out.data(), 160000),
              20 * v->frameLength);
    EXPECT_EQ(state.decodeCarryBits, 0);
    // Two bytes hold a silent frame's single bit, but never a whole coded one.
    LpcCodecState cut(*v);
    const uint8_t partial[2] = {0x00, 0x00};
    EXPECT_EQ(DecodeFrames(cut, partial, 2, 20, out.data(), 160000), 0);
    const uint8_t silentThenCut[2] = {0x01, 0x00};
    EXPECT_EQ(DecodeFrames(cut, silentThenCut, 2, 20, out.data(), 160000), v->frameLength);
  }
}

TEST(LpcStream, RandomBitStreamsGiveFiniteBoundedSound) {
  for (const LpcVariant* v : {&kVariantA, &kVariantB}) {
    std::mt19937 rng(21);
    LpcSynthesisState synthesis(*v);
    std::vector<uint8_t> bits(2000);
    for (uint8_t& b : bits) b = static_cast<uint8_t>(rng());
    BitCursor reader(static_cast<const uint8_t*>(bits.data()), bits.size());
    float frame[kMaxFrameLength];
    int frames = 0;
    LpcFrameParams p;
    while (UnpackFrame(reader, p, v->lsfStages)) {
      SynthesiseFrame(synthesis, p, frame);
      for (int i = 0; i < v->frameLength; ++i) {
        ASSERT_TRUE(std::isfinite(frame[i])) << frames;
        ASSERT_LT(std::fabs(frame[i]), 1e6f) << frames;
      }
      ++frames;
      p = LpcFrameParams{};
    }
    EXPECT_GT(frames, 200);
  }
}

TEST(LpcStream, SamplesSaturate) {
  struct Case {
    float in;
    int16_t out;
  } cases[] = {{0.9f, 0},         {-0.9f, 0},          {1234.7f, 1234}, {-1234.7f, -1234}, {32767.9f, 32767},
               {40000.0f, 32767}, {-40000.0f, -32768}, {1e30f, 32767},  {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(ToPcmSample(c.in), c.out) << c.in;
}

TEST(LpcStream, EachStateHasItsOwnNoise) {
  // Two decoders fed the same frames produce the same sound whatever a third one does.
  const LpcVariant& v = kVariantB;
  const std::vector<uint8_t> stream = EncodeInChunks(v, TestSpeech(3200, 6), {3200});
  LpcCodecState a(v), b(v), other(v);
  std::vector<int16_t> outA(160000), outB(160000), outOther(160000);
  const int half = static_cast<int>(stream.size()) / 2;
  const int na = DecodeStream(a, stream.data(), static_cast<int>(stream.size()), outA.data(), 160000);
  DecodeStream(other, stream.data(), half, outOther.data(), 160000);
  const int nb = DecodeStream(b, stream.data(), static_cast<int>(stream.size()), outB.data(), 160000);
  ASSERT_EQ(na, nb);
  EXPECT_EQ(outA, outB);
}

}  // namespace
}  // namespace Codecs::Lpc
