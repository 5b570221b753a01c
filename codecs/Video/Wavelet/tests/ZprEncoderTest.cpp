// The ZPR encoder codes the golden key frames, its decoder matches the encoder's reference, and its
// rate control classifies differences and plans key and delta frames as the rate asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPictures.h"
#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wavelet/ZprFrameCoder.h"
#include "kernel/base/Log.h"
#include "kernel/base/tests/LogRecorder.h"

using namespace ZPRKernel::Testing;

namespace Codecs {
namespace {

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// First frames (key frames of budget 4m) of synthetic pictures, and the pictures they decode
// to. The values come from a separate model of the format (wavelet_model.py beside this file); a
// change here means frames no longer decode as stored clips and peers expect.
TEST(ZprFrameCoder, GoldenKeyFrames) {
  struct Golden {
    uint32_t w, h;
    bool colour;
    float fps;
    int32_t bitRate;
    size_t length;
    uint64_t frameHash, pictureHash;
  };
  const Golden goldens[] = {
      {16, 12, true, 10, 20000, 244, 0x93da8de19d79a8a1ull, 0xb4cae582850c0cccull},
      {8, 6, false, 10, 20000, 72, 0x5ac1b79fab17803dull, 0x6ecee54cdae8e655ull},
      {24, 10, true, 5, 9600, 296, 0xb279565c1ed043b5ull, 0x22a43051e7b7b16full},
      {40, 30, true, 10, 64000, 468, 0x54068afc9863927aull, 0xffd0fb65f970683dull},
      {40, 30, true, 10, 8000, 320, 0x16fd58a869d7becdull, 0xa149057c3aad682dull},   // cut by the budget
      {32, 16, true, 10, 30000, 368, 0xa6c66fdc34105d17ull, 0x5584f0c30deb2aaeull},  // no padding
  };
  for (const Golden& g : goldens) {
    auto coder = ZprFrameCoder::Create(g.w, g.h, g.fps, g.bitRate, g.colour);
    std::vector<uint8_t> picture = Testing::SyntheticPicture(g.w, g.h),
                         out(ZprFrameCoder::kLargestFrameBytes);
    size_t length = 0;
    bool key = false;
    ASSERT_TRUE(coder->Encode(picture.data(), out.data(), out.size(), length, key));
    EXPECT_TRUE(key);
    EXPECT_EQ(length, g.length) << g.w << "x" << g.h;
    EXPECT_EQ(Fnv1a(out.data(), length), g.frameHash) << g.w << "x" << g.h;
    auto decoder = WaveletFrameDecoder::Create(g.w, g.h, true);
    std::vector<uint8_t> decoded(g.w * g.h * 3);
    ASSERT_TRUE(decoder->Decode(out.data(), length, key, decoded.data()));
    EXPECT_EQ(Fnv1a(decoded.data(), decoded.size()), g.pictureHash) << g.w << "x" << g.h;
  }
}

// Over a moving sequence with drops, key and delta frames, the receiver's picture always equals
// the encoder's own reference turned into pixels.
TEST(ZprFrameCoder, DecoderMatchesTheEncoderReference) {
  for (bool colour : {true, false}) {
    const uint32_t w = 48, h = 36;
    auto coder = ZprFrameCoder::Create(w, h, 10, 24000, colour);
    auto decoder = WaveletFrameDecoder::Create(w, h, true);
    std::vector<uint8_t> out(ZprFrameCoder::kLargestFrameBytes), decoded(w * h * 3), expected(w * h * 3);
    int keys = 0, deltas = 0, drops = 0;
    for (uint32_t frame = 0; frame < 45; ++frame) {
      // Every eleventh frame jumps far, so the strong-difference path runs too.
      std::vector<uint8_t> picture = Testing::SyntheticPicture(w, h, frame % 11 == 10 ? frame * 7 : frame);
      if (frame % 11 == 10)
        for (uint8_t& b : picture) b = uint8_t(255 - b);
      size_t length = 0;
      bool key = false;
      ASSERT_TRUE(coder->Encode(picture.data(), out.data(), out.size(), length, key));
      if (length == 0) {
        ++drops;
        continue;
      }
      (key ? keys : deltas)++;
      EXPECT_EQ((out[0] & 0x80) != 0, key);
      EXPECT_EQ((out[0] & 0x40) != 0, colour);
      ASSERT_TRUE(decoder->Decode(out.data(), length, key, decoded.data()));
      PlanesToPicture(coder->Reference(), w, h, colour, expected.data());
      ASSERT_EQ(decoded, expected) << "frame " << frame;
    }
    EXPECT_GT(keys, 1);
    EXPECT_GT(deltas, 10);
    EXPECT_GT(drops, 0);
  }
}

TEST(ZprFrameCoder, FailsOnlyForMissingArguments) {
  EXPECT_FALSE(ZprFrameCoder::Create(17, 16, 10, 20000, true));
  auto coder = ZprFrameCoder::Create(16, 16, 10, 20000, true);
  std::vector<uint8_t> picture = Testing::SyntheticPicture(16, 16), out(ZprFrameCoder::kLargestFrameBytes);
  size_t length = 99;
  bool key = true;
  EXPECT_FALSE(coder->Encode(nullptr, out.data(), out.size(), length, key));
  EXPECT_FALSE(coder->Encode(picture.data(), out.data(), out.size() - 1, length, key));
  EXPECT_EQ(length, 0u);
}

// Tiny bit rates and frame rates at or below zero still give valid (shortest) frames; where even
// those run the stream more than four pictures over its rate, pictures are dropped instead.
TEST(ZprFrameCoder, ExtremeRatesGiveTheSmallestValidFrames) {
  struct Case {
    float fps;
    int32_t bitRate;
  };
  for (const Case& c : {Case{0, 64000}, Case{-5, 64000}, Case{0.25f, 1000}, Case{1000, 1}, Case{10, -400}}) {
    auto coder = ZprFrameCoder::Create(32, 16, c.fps, c.bitRate, true);
    std::vector<uint8_t> picture = Testing::SyntheticPicture(32, 16), out(ZprFrameCoder::kLargestFrameBytes);
    for (int frame = 0; frame < 3; ++frame) {
      size_t length = 0;
      bool key = false;
      ASSERT_TRUE(coder->Encode(picture.data(), out.data(), out.size(), length, key));
      if (frame == 0 || length > 0) {
        EXPECT_GE(length, 4u + 3 * 4 + 3 * 5 * 4) << c.fps << " " << c.bitRate;
      }
      EXPECT_LE(length, ZprFrameCoder::kLargestFrameBytes);
    }
  }
}

TEST(ZprRateControl, FrameBytesAndBudgets) {
  ZprRateControl rc(5, 64000);
  EXPECT_EQ(rc.FrameBytes(false), 1252);
  EXPECT_EQ(rc.FrameBytes(true), 1391);
  std::vector<int32_t> y(4, 0);
  FramePlan first = rc.Plan(y.data(), y.data(), y.size());
  EXPECT_EQ(first.kind, FrameKind::Key);
  EXPECT_EQ(first.budget, 5008);
  EXPECT_EQ(first.LumaBudget(), 4173);
  EXPECT_EQ(first.ChromaBudget(), 417);
  // Frame rates below 1 count as 1; negative bit rates as 0.
  EXPECT_EQ(ZprRateControl(0, 9200).FrameBytes(true), 1000);
  EXPECT_EQ(ZprRateControl(0.5f, 9200).FrameBytes(true), 1000);
  EXPECT_EQ(ZprRateControl(10, -1).FrameBytes(true), 0);
}

TEST(ZprRateControl, ClassifiesDifferences) {
  struct Case {
    int64_t sad, mse;
    DifferenceClass expected;
  };
  const Case cases[] = {
      {25, 30, DifferenceClass::Middle},  // MSE in 21..30
      {25, 31, DifferenceClass::Strong},  // MSE above 30
      {19, 30, DifferenceClass::Middle},  // fluctuation 11, but the middle rules come first
      {10, 19, DifferenceClass::Small},
      {15, 22, DifferenceClass::Middle},  // SAD 13..18 and fluctuation 6..10 (and MSE)
      {13, 19, DifferenceClass::Middle},  // SAD 13..18, fluctuation 6
      {12, 19, DifferenceClass::Small},   // SAD 12 is not above 12
      {18, 29, DifferenceClass::Middle},
      {18, 18, DifferenceClass::Small},
      {20, 9, DifferenceClass::Strong},  // SAD >= 18 and fluctuation 11
      {0, 0, DifferenceClass::Small},
  };
  for (const Case& c : cases) {
    PictureDifference d{c.sad, c.mse, c.mse > c.sad ? c.mse - c.sad : c.sad - c.mse};
    EXPECT_EQ(ClassifyDifference(d), c.expected) << c.sad << "/" << c.mse;
  }
}

TEST(ZprRateControl, MeasuresWithFlooredMeans) {
  const int32_t current[4] = {10, 10, 10, 10}, reference[4] = {0, 10, 13, 10};
  PictureDifference d = MeasureDifference(current, reference, 4);
  EXPECT_EQ(d.sad, 3);  // 13 / 4
  EXPECT_EQ(d.mse, 5);  // sqrt(109 / 4) = 5.2
  EXPECT_EQ(d.fluctuation, 2);
}

// Frame sequences: a plan per frame from luma pictures of chosen differences.
class RatePlanSequence : public ::testing::Test {
 protected:
  FramePlan Next(int32_t offset) {
    std::vector<int32_t> current(64, 100 + offset), reference(64, 100);
    return rc_.Plan(current.data(), reference.data(), current.size());
  }
  FramePlan NextCoded(int32_t offset) {
    FramePlan p = Next(offset);
    if (p.kind != FrameKind::Dropped) rc_.FrameCoded();
    return p;
  }
  ZprRateControl rc_{5, 64000};
  const int64_t m_ = 1252;
};

TEST_F(RatePlanSequence, StaticSceneIsDeltaFramesWithAKeyEveryTwenty) {
  for (int frame = 0; frame < 41; ++frame) {
    FramePlan p = NextCoded(0);
    const bool key = frame % 20 == 0;
    EXPECT_EQ(p.kind, key ? FrameKind::Key : FrameKind::Delta) << frame;
    EXPECT_EQ(p.budget, key ? 4 * m_ : m_) << frame;
  }
}

TEST_F(RatePlanSequence, MiddleDifferencesCarryTheirBudgetIntoAKeyFrame) {
  NextCoded(0);
  for (int frame = 1; frame <= 3; ++frame) {
    EXPECT_EQ(NextCoded(25).kind, FrameKind::Dropped) << frame;  // SAD 25, MSE 25: middle
    EXPECT_EQ(rc_.CarriedBudget(), frame * m_);
  }
  FramePlan fourth = NextCoded(0);
  EXPECT_EQ(fourth.kind, FrameKind::Key);
  EXPECT_EQ(fourth.path, PlanPath::CanKey);
  EXPECT_EQ(fourth.budget, 4 * m_);
  EXPECT_EQ(rc_.CarriedBudget(), 0);
  EXPECT_EQ(rc_.FramesSinceKey(), 1u);  // the counter restarted at that key frame
}

TEST_F(RatePlanSequence, StrongDifferenceMakesABoostedCandidate) {
  NextCoded(0);
  NextCoded(0);
  FramePlan strong = NextCoded(40);
  EXPECT_EQ(strong.kind, FrameKind::Dropped);
  EXPECT_EQ(rc_.FramesSinceKey(), 0u);
  EXPECT_EQ(rc_.CarriedBudget(), m_);
  // The candidate is boosted (factor 1.0): m = 1391 exceeds the 1252 carried, so the difference
  // is measured; a small one makes it a key frame with m + carried.
  FramePlan next = NextCoded(0);
  EXPECT_EQ(next.path, PlanPath::CheckDelta);
  EXPECT_EQ(next.frameBytes, 1391);
  EXPECT_EQ(next.kind, FrameKind::Key);
  EXPECT_EQ(next.budget, 1391 + m_);
}

TEST_F(RatePlanSequence, BoostedCandidateWithEnoughCarriedBecomesAKeyAtOnce) {
  NextCoded(0);
  NextCoded(25);  // middle: carries 1252
  NextCoded(25);  // carries 2504
  NextCoded(40);  // strong: carries 3756... and makes the next frame a candidate
  FramePlan next = NextCoded(40);
  EXPECT_EQ(next.path, PlanPath::CanKey);
  EXPECT_EQ(next.kind, FrameKind::Key);
  EXPECT_EQ(next.budget, 1391 + 3 * m_);
}

TEST(CZPREncoder, RefusesBadArgumentsAndSizes) {
  std::vector<uint8_t> picture = Testing::SyntheticPicture(16, 16);
  CZPREncoder encoder(16, 16, 10, 20000, 1);
  EXPECT_EQ(encoder.Encode(picture.data(), 1), 0);
  EXPECT_EQ(encoder.Encode(nullptr, 0), 0);
  ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
  EXPECT_EQ(encoder.IsKeyFrame(), 1);
  EXPECT_EQ(encoder.GetOutput()[0] & 0xC0, 0xC0);
  for (auto [w, h] : {std::pair{15, 16}, std::pair{16, -16}, std::pair{0, 0}}) {
    CZPREncoder bad(w, h, 10, 20000, 1);
    EXPECT_EQ(bad.Encode(picture.data(), 0), 0) << w << "x" << h;
  }
}

// Each frame logs the rate it was made for and how it was decided; operators read the drops and
// their reasons from these lines. Flat grey pictures: 125 against the reference of 100 is a middle
// difference (MSE about 25), 200 against 125 a strong one, 125 against 125 a small one. Flat
// pictures take about 120 of the 1,600 bytes a picture earns at this rate, so what they leave
// unspent soon pays for a key frame: the third middle difference and both strong ones are coded
// as key frames at once instead of being dropped.
TEST(CZPREncoder, LogsItsFrameDecisions) {
  ZPRKernel::Testing::LogRecorder recorder(FAKE_LOG_PATH);
  ASSERT_TRUE(recorder.IsLoaded());
  ZPRKernel::InitLogBridge("Capture", FAKE_LOG_PATH);
  const int w = 32, h = 32;
  auto flat = [&](uint8_t v) { return std::vector<uint8_t>(size_t(w) * h * 3, v); };
  CZPREncoder encoder(w, h, 5, 64000, 1);  // m = 1252
  for (uint8_t grey : {100, 125, 125, 125, 125, 200, 125}) ASSERT_EQ(encoder.Encode(flat(grey).data(), 0), 1);
  ZPRKernel::FreeLogBridge();

  const std::string rate = "Capture,CZPREncoder::Encode: bitrate: 64000, fps: 5.000000.\n";
  const std::string check = "Capture,CZPREncoder::Encode::CheckDelta: ";
  const std::string coded = "Capture,CZPREncoder::Encode::Encode: ";
  const std::string middle = check + "(.\\Video\\ZPREncoder.cpp:383) middle difference.\n";
  const std::string strong = check + "(.\\Video\\ZPREncoder.cpp:391) strong difference.\n";
  const std::vector<std::string> expected = {
      rate,
      coded + "Y = 4173, CbCr = 417, Over = ",  // the first key frame: 4m
      rate,
      check + "SAD = 26, MSE = 26, Fluctuation = 0.\n",
      middle,
      rate,
      check + "SAD = 26, MSE = 26, Fluctuation = 0.\n",
      middle,
      // 2m carried, and the rate bank adds half of the 4,676 bytes left unspent: 3756 + 2338.
      rate,
      check + "SAD = 26, MSE = 26, Fluctuation = 0.\n",
      middle,
      coded + "Y = 5078, CbCr = 507, Over = ",
      rate,
      check + "SAD = 1, MSE = 1, Fluctuation = 0.\n",
      check + "(.\\Video\\ZPREncoder.cpp:398) small difference.\n",
      coded + "Y = 3606, CbCr = 360, Over = ",
      rate,
      check + "SAD = ",
      strong,
      coded + "Y = 4221, CbCr = 422, Over = ",
      rate,
      check + "SAD = ",
      strong,
      coded + "Y = 4376, CbCr = 437, Over = ",
  };
  const std::vector<std::string> lines = recorder.Lines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
}

}  // namespace
}  // namespace Codecs
