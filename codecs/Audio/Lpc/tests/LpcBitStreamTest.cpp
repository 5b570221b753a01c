// The speech coder's frames hold to their bit layout: a worked example packs to known bytes, each
// kind and variant has its size, and short buffers write and read nothing.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/Audio/Lpc/LpcFrame.h"

namespace Codecs::Lpc {
namespace {

LpcFrameParams ExampleVoicedFrameA() {
  LpcFrameParams p;
  p.gainIndex[1] = 17;
  p.gainIndex[0] = 0;
  p.pitchIndex = 39;  // pitch code 40
  p.jitterIndex = 0;
  p.lsfStageCount = 2;
  p.lsfStageIndices[0] = 5;
  p.lsfStageIndices[1] = 9;
  p.voicingIndex = 14;
  p.harmonicIndex = 200;
  return p;
}

TEST(LpcBitStream, WorkedExamplePacksToKnownBytes) {
  uint8_t out[8] = {};
  BitCursor cursor(out, sizeof out);
  LpcFrameParams frame = ExampleVoicedFrameA();
  ASSERT_TRUE(PackFrame(frame, cursor));
  EXPECT_EQ(cursor.Used(), 42);
  const uint8_t expected[] = {0x22, 0x50, 0x0A, 0x89, 0x23, 0x03};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(expected, expected + 6));

  LpcFrameParams silent;
  silent.silent = 1;
  ASSERT_TRUE(PackFrame(silent, cursor));
  EXPECT_EQ(out[5], 0x07);  // bit 2 set by the silent frame
  EXPECT_EQ(cursor.Used(), 43);

  BitCursor reader(static_cast<const uint8_t*>(out), sizeof out);
  LpcFrameParams back;
  ASSERT_TRUE(UnpackFrame(reader, back, 2));
  EXPECT_EQ(back.silent, 0);
  EXPECT_EQ(back.unvoiced, 0);
  EXPECT_EQ(back.gainIndex[1], 17);
  EXPECT_EQ(back.pitchIndex, 39);
  EXPECT_EQ(back.lsfStageIndices[0], 5);
  EXPECT_EQ(back.lsfStageIndices[1], 9);
  EXPECT_EQ(back.voicingIndex, 14);
  EXPECT_EQ(back.harmonicIndex, 200);
  ASSERT_TRUE(UnpackFrame(reader, back, 2));
  EXPECT_EQ(back.silent, 1);
}

TEST(LpcBitStream, FrameSizesByKindAndVariant) {
  struct Case {
    int stages, silent, unvoiced, bits;
  } cases[] = {{2, 1, 0, 1}, {2, 0, 1, 30}, {2, 0, 0, 42}, {4, 1, 0, 1}, {4, 0, 1, 42}, {4, 0, 0, 54}};
  for (const Case& c : cases) {
    LpcFrameParams p;
    p.lsfStageCount = c.stages;
    p.silent = c.silent;
    p.unvoiced = c.unvoiced;
    p.gainIndex[1] = 31;
    p.gainIndex[0] = 7;
    p.pitchIndex = 125;
    p.jitterIndex = 1;
    p.lsfStageIndices[0] = 127;
    p.lsfStageIndices[1] = p.lsfStageIndices[2] = p.lsfStageIndices[3] = 63;
    p.voicingIndex = 15;
    p.harmonicIndex = 255;
    uint8_t out[8] = {};
    BitCursor w(out, sizeof out);
    ASSERT_TRUE(PackFrame(p, w));
    EXPECT_EQ(w.Used(), c.bits) << c.stages << c.silent << c.unvoiced;
    EXPECT_EQ(FrameBits(p), c.bits);

    // The frame read back leaves the cursor exactly at its end, and one bit less fails.
    BitCursor r(static_cast<const uint8_t*>(out), sizeof out);
    LpcFrameParams back;
    ASSERT_TRUE(UnpackFrame(r, back, c.stages));
    EXPECT_EQ(r.Used(), c.bits);
    EXPECT_EQ(back.unvoiced, c.silent ? 0 : c.unvoiced);
    BitCursor shortReader(static_cast<const uint8_t*>(out), sizeof out);
    shortReader.LimitTo(c.bits - 1);
    if (c.bits > 1) {
      EXPECT_FALSE(UnpackFrame(shortReader, back, c.stages));
    }
  }
}

TEST(LpcBitStream, UnvoicedFrameIsPitchCodeZeroAndNextFrameFollowsLsf) {
  LpcFrameParams p;
  p.unvoiced = 1;
  p.pitchIndex = 70;  // ignored: an unvoiced frame sends pitch code 0
  p.lsfStageCount = 2;
  uint8_t out[8] = {};
  BitCursor w(out, sizeof out);
  ASSERT_TRUE(PackFrame(p, w));
  LpcFrameParams silent;
  silent.silent = 1;
  ASSERT_TRUE(PackFrame(silent, w));
  BitCursor r(static_cast<const uint8_t*>(out), sizeof out);
  uint32_t v;
  ASSERT_TRUE(GetBits(r, 1 + 5 + 3, v));
  ASSERT_TRUE(GetBits(r, 7, v));
  EXPECT_EQ(v, 0u);
  ASSERT_TRUE(GetBits(r, 1 + 7 + 6, v));
  ASSERT_TRUE(GetBits(r, 1, v));
  EXPECT_EQ(v, 1u);  // the silent frame's bit, right behind the last LSF index
}

TEST(LpcBitStream, ShortBuffersWriteAndReadNothing) {
  uint8_t out[1] = {0xA5};
  BitCursor w(out, 1, 5);
  EXPECT_FALSE(PutBits(0, w, 4));
  EXPECT_EQ(out[0], 0xA5);
  EXPECT_EQ(w.Used(), 5);
  EXPECT_TRUE(PutBits(0, w, 3));
  EXPECT_EQ(out[0], 0x05);  // bits are cleared, not or-ed

  BitCursor r(static_cast<const uint8_t*>(out), 1, 6);
  uint32_t v = 99;
  EXPECT_FALSE(GetBits(r, 3, v));
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(r.Used(), 6);

  // A read-only cursor cannot be written.
  BitCursor ro(static_cast<const uint8_t*>(out), 1);
  EXPECT_FALSE(PutBits(1, ro, 1));

  // CopyBits stops at whichever cursor ends first.
  uint8_t src[2] = {0xFF, 0xFF}, dst[1] = {};
  BitCursor s(static_cast<const uint8_t*>(src), 2), d(dst, 1);
  EXPECT_FALSE(CopyBits(s, d, 12));
  EXPECT_EQ(d.Used(), 8);
  EXPECT_EQ(dst[0], 0xFF);
}

}  // namespace
}  // namespace Codecs::Lpc
