// The difference codec's encoder and decoder keep the same reference after every frame, and the
// picture quality stays above a floor for every mode and sequence.
#include <gtest/gtest.h>

#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/FrameRateSetting.h"
#include "codecs/Video/Diff/tests/DiffCodecFixtures.h"

using namespace Codecs;
using namespace Codecs::Testing;

namespace {

constexpr uint32_t kW = 96, kH = 64;
constexpr int32_t kModes[] = {kDiffModeWave, kDiffModeObmc, kDiffModeBlockCopy};

}  // namespace

TEST(DiffCodec, EncoderAndDecoderKeepTheSameReferenceAfterEveryFrame) {
  for (int32_t mode : kModes) {
    for (const Sequence& seq : SyntheticSequences(kW, kH, 10)) {
      CDiffCodec enc, dec;
      PrepareEncoder(enc, mode, kW, kH);
      PrepareDecoder(dec, mode);
      Picture shown = Blank(kW, kH);
      int deltas = 0;
      for (size_t i = 0; i < seq.pictures.size(); ++i) {
        const std::string where = seq.name + " mode " + std::to_string(mode) + " frame " + std::to_string(i);
        const Coded c = EncodeOne(enc, seq.pictures[i]);
        ASSERT_GE(c.result, 0) << where;
        ASSERT_EQ(DecodeOne(dec, c.frame, shown), 0) << where;
        deltas += !c.frame.empty() && c.key == 0;
        EXPECT_TRUE(SameReference(enc.ReferenceForTesting(), dec.ReferenceForTesting())) << where;
      }
      if (seq.name == "pan" || seq.name == "bars") {
        EXPECT_GT(deltas, 0) << seq.name << " mode " << mode;
      }
    }
  }
}

TEST(DiffCodec, QualityStaysAboveAFloorPerModeAndSequence) {
  // Average PSNR of the decoded pictures; the floors sit a few dB below what the codec
  // reaches, so a broken colour form, prediction or reference shows at once. Block copy has
  // no residual: its pictures drift from the originals until the next key frame.
  struct Floor {
    int32_t mode;
    const char* sequence;
    double db;
  } floors[] = {
      {kDiffModeWave, "pan", 33},      {kDiffModeWave, "cut", 33},       {kDiffModeWave, "noise", 8},
      {kDiffModeWave, "bars", 20},     {kDiffModeObmc, "pan", 34},       {kDiffModeObmc, "cut", 34},
      {kDiffModeObmc, "noise", 8},     {kDiffModeObmc, "bars", 24},      {kDiffModeBlockCopy, "pan", 20},
      {kDiffModeBlockCopy, "cut", 20}, {kDiffModeBlockCopy, "noise", 8}, {kDiffModeBlockCopy, "bars", 11},
  };
  const auto sequences = SyntheticSequences(kW, kH, 12);
  for (const Floor& f : floors) {
    const Sequence* seq = nullptr;
    for (const auto& s : sequences)
      if (s.name == f.sequence) seq = &s;
    CDiffCodec enc, dec;
    PrepareEncoder(enc, f.mode, kW, kH);
    PrepareDecoder(dec, f.mode);
    Picture shown = Blank(kW, kH);
    double total = 0;
    int counted = 0;
    for (const Picture& p : seq->pictures) {
      const Coded c = EncodeOne(enc, p);
      ASSERT_GE(c.result, 0);
      ASSERT_EQ(DecodeOne(dec, c.frame, shown), 0);
      if (c.frame.empty()) continue;  // a skipped picture shows the last one again
      total += Psnr(p, shown, kW, kH);
      ++counted;
    }
    ASSERT_GT(counted, 0);
    const double average = total / counted;
    EXPECT_GE(average, f.db) << f.sequence << " mode " << f.mode;
    RecordProperty(std::string(f.sequence) + "_mode" + std::to_string(f.mode), std::to_string(average));
  }
}
