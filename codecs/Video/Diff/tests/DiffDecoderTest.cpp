// The difference decoder waits for a key frame, repeats the last picture for an empty frame,
// refuses out-of-range vectors before reading a pixel and survives damaged frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/VectorSection.h"
#include "codecs/Video/Diff/tests/DiffCodecFixtures.h"

using namespace Codecs;
using namespace Codecs::Testing;

namespace {

constexpr uint32_t kW = 32, kH = 32;
constexpr int32_t kModes[] = {kDiffModeWave, kDiffModeObmc, kDiffModeBlockCopy};

// Key frames followed by delta frames of a slowly moving scene, kept small so that a test can
// try every cut of every frame.
std::vector<std::vector<uint8_t>> CodedSequence(int32_t mode, uint32_t w, uint32_t h, int frames) {
  CDiffCodec enc;
  PrepareEncoder(enc, mode, w, h, true, 600, 300);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < frames; ++i) {
    const Coded c = EncodeOne(enc, TextureScene(w, h, i, i / 2));
    EXPECT_EQ(c.result, 0);
    out.push_back(c.frame);
  }
  return out;
}

}  // namespace

TEST(DiffDecoder, DeltaFrameBeforeAnyKeyFrameIsDropped) {
  for (int32_t mode : kModes) {
    const auto frames = CodedSequence(mode, kW, kH, 3);
    ASSERT_EQ(frames[2][0], kDiffDeltaHeader);
    CDiffCodec dec;
    PrepareDecoder(dec, mode);
    Picture shown = Blank(kW, kH, 0x5A);
    const Picture before = shown;
    int32_t length = -7;
    EXPECT_EQ(DecodeOne(dec, frames[2], shown, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(shown.bytes, before.bytes);
  }
}

// A player sets its decoder up for the stream's picture size before the first frame arrives, so
// that the first picture costs no more than the others; the frames must then decode exactly as
// they do when the first frame sets the decoder up, and a delta frame first is still dropped.
TEST(DiffDecoder, SetUpAheadDecodesAsSetUpByTheFirstFrame) {
  const uint32_t w = 37, h = 35;  // coded smaller in every mode, rows padded
  for (int32_t mode : kModes) {
    const auto frames = CodedSequence(mode, w, h, 6);
    CDiffCodec ahead, onDemand;
    PrepareDecoder(ahead, mode);
    PrepareDecoder(onDemand, mode);
    ASSERT_EQ(ahead.Prepare(kPackedPixelFormat, w, h, false), 0);
    EXPECT_EQ(ahead.CodedWidth(), CodedDimension(w, mode));
    EXPECT_EQ(ahead.CodedHeight(), CodedDimension(h, mode));
    Picture a = Blank(w, h, 0x33), b = Blank(w, h, 0x33);
    int32_t length = -7;
    EXPECT_EQ(DecodeOne(ahead, frames[3], a, &length), 0);
    EXPECT_EQ(length, 0) << "a delta frame before any key frame";
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(DecodeOne(ahead, frames[i], a), 0) << mode << " frame " << i;
      ASSERT_EQ(DecodeOne(onDemand, frames[i], b), 0) << mode << " frame " << i;
      ASSERT_EQ(a.bytes, b.bytes) << mode << " frame " << i;
    }
  }
  CDiffCodec refused;
  PrepareDecoder(refused, kDiffModeObmc);
  EXPECT_NE(refused.Prepare(kPackedPixelFormat, 12, 40, false), 0);
}

TEST(DiffDecoder, EmptyFrameShowsTheLastPictureAgain) {
  const uint32_t w = 34, h = 33;  // rows of 104 bytes, coded 32 x 32
  CDiffCodec enc, dec;
  PrepareEncoder(enc, kDiffModeObmc, w, h);
  PrepareDecoder(dec, kDiffModeObmc);
  Picture shown = Blank(w, h, 0xEE);
  ASSERT_EQ(DecodeOne(dec, EncodeOne(enc, TextureScene(w, h, 0, 0)).frame, shown), 0);
  const Picture first = shown;
  // Only the coded part of each row is written; the two extra pixels and the filler stay.
  EXPECT_EQ(first.Pixel(32, 0)[0], 0xEE);
  EXPECT_EQ(first.bytes[103], 0xEE);
  EXPECT_EQ(first.Pixel(0, 32)[0], 0xEE);
  Picture again = Blank(w, h, 0xEE);
  int32_t length = 0;
  EXPECT_EQ(DecodeOne(dec, {}, again, &length), 0);
  EXPECT_EQ(again.bytes, first.bytes);
}

TEST(DiffDecoder, FailureOrNewSizeWaitsForTheNextKeyFrame) {
  for (int32_t mode : kModes) {
    const auto frames = CodedSequence(mode, kW, kH, 4);
    CDiffCodec dec;
    PrepareDecoder(dec, mode);
    Picture shown = Blank(kW, kH);
    int32_t length = 0;
    ASSERT_EQ(DecodeOne(dec, frames[0], shown), 0);
    // A delta frame cut right after its header byte cannot be decoded.
    EXPECT_NE(DecodeOne(dec, std::vector<uint8_t>(frames[2].begin(), frames[2].begin() + 2), shown), 0)
        << mode;
    EXPECT_EQ(DecodeOne(dec, frames[3], shown, &length), 0);
    EXPECT_EQ(length, 0) << "mode " << mode << ": delta after a failure must be dropped";
    ASSERT_EQ(DecodeOne(dec, frames[1], shown, &length), 0);
    EXPECT_GT(length, 0);
    // A different picture size sets the decoder up anew: its references are empty.
    Picture larger = Blank(kW + 16, kH);
    EXPECT_EQ(DecodeOne(dec, frames[2], larger, &length), 0);
    EXPECT_EQ(length, 0);
  }
}

TEST(DiffDecoder, PostFilterSmoothsOnlyThePictureShown) {
  // Mode 0 filters delta frames, mode 1 every frame, mode 2 none; the references the next
  // frames build on never see the filter.
  for (int32_t mode : kModes) {
    const auto frames = CodedSequence(mode, kW, kH, 4);
    CDiffCodec plain, filtered;
    PrepareDecoder(plain, mode);
    PrepareDecoder(filtered, mode);
    Picture a = Blank(kW, kH), b = Blank(kW, kH);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(DecodeOne(plain, frames[i], a), 0);
      ASSERT_EQ(DecodeOne(filtered, frames[i], b, nullptr, true), 0);
      const bool key = frames[i][0] == kDiffKeyHeader;
      const bool expectFiltered = mode == kDiffModeObmc || (mode == kDiffModeWave && !key);
      EXPECT_EQ(a.bytes != b.bytes, expectFiltered) << "mode " << mode << " frame " << i;
      EXPECT_TRUE(SameReference(plain.ReferenceForTesting(), filtered.ReferenceForTesting()))
          << "mode " << mode << " frame " << i;
    }
  }
}

TEST(DiffDecoder, RejectsUnsupportedFormatsSizesAndShortOutputs) {
  const auto frames = CodedSequence(kDiffModeWave, kW, kH, 1);
  CDiffCodec dec;
  PrepareDecoder(dec, kDiffModeWave);
  Picture shown = Blank(kW, kH);
  int32_t length = int32_t(frames[0].size());
  EXPECT_EQ(dec.Decode(frames[0].data(), shown.bytes.data(), shown.bytes.size(), kW, kH, &length, false, 7),
            kDiffInvalidArgument);
  length = int32_t(frames[0].size());
  EXPECT_EQ(dec.Decode(frames[0].data(), shown.bytes.data(), shown.bytes.size(), 12, 12, &length, false, 3),
            kDiffInvalidArgument);
  for (uint32_t side : {0x10000u, 0xFFFFFFF8u}) {
    length = int32_t(frames[0].size());
    EXPECT_EQ(
        dec.Decode(frames[0].data(), shown.bytes.data(), shown.bytes.size(), side, 32, &length, false, 3),
        kDiffInvalidArgument);
  }
  length = int32_t(frames[0].size());
  EXPECT_EQ(
      dec.Decode(frames[0].data(), shown.bytes.data(), shown.bytes.size() - 1, kW, kH, &length, false, 3),
      -12);
  length = -5;
  EXPECT_EQ(dec.Decode(frames[0].data(), shown.bytes.data(), shown.bytes.size(), kW, kH, &length, false, 3),
            kDiffInvalidArgument);
}

TEST(DiffDecoder, OutOfRangeVectorsAreRefusedBeforeAnyPixelIsRead) {
  struct Case {
    int32_t mode;
    int8_t dx, dy;
  } cases[] = {{kDiffModeObmc, 30, 0},      {kDiffModeObmc, 0, -30},      {kDiffModeObmc, -128, 127},
               {kDiffModeBlockCopy, -1, 0}, {kDiffModeBlockCopy, 0, 100}, {kDiffModeBlockCopy, 126, 0}};
  for (const Case& c : cases) {
    const auto frames = CodedSequence(c.mode, kW, kH, 1);
    const size_t blocks = DiffBlockCount(kW, kH);
    std::vector<int8_t> vectors(blocks * 2, 0);
    vectors[0] = c.dx;  // the top-left block
    vectors[blocks] = c.dy;
    VectorSectionCoder coder(kW * kH);
    std::vector<uint8_t> frame(1 + 4096, 0);
    frame[0] = kDiffDeltaHeader;
    const int64_t size = coder.Encode(vectors.data(), vectors.size(), frame.data() + 1, frame.size() - 1);
    ASSERT_GT(size, 0);
    frame.resize(1 + size_t(size) + 64);  // room for a residual section that is never reached
    CDiffCodec dec;
    PrepareDecoder(dec, c.mode);
    Picture shown = Blank(kW, kH);
    ASSERT_EQ(DecodeOne(dec, frames[0], shown), 0);
    EXPECT_EQ(DecodeOne(dec, frame, shown), -1) << int(c.dx) << "," << int(c.dy);
  }
}

TEST(DiffDecoder, SurvivesTruncatedFlippedAndInflatedFrames) {
  // Meant for the sanitizer builds: every hostile frame must be refused or decoded within
  // bounds, never read or write outside its buffers.
  std::mt19937 rng(11);
  for (int32_t mode : kModes) {
    const auto frames = CodedSequence(mode, kW, kH, 4);
    CDiffCodec dec;
    PrepareDecoder(dec, mode);
    Picture shown = Blank(kW, kH);
    auto tryFrame = [&](const std::vector<uint8_t>& hostile) {
      DecodeOne(dec, frames[0], shown);  // start from a key frame each time
      DecodeOne(dec, hostile, shown);
    };
    for (size_t f = 0; f < frames.size(); ++f) {
      const auto& frame = frames[f];
      for (size_t cut = 1; cut < frame.size(); ++cut)
        tryFrame(std::vector<uint8_t>(frame.begin(), frame.begin() + cut));
      for (int flip = 0; flip < 200; ++flip) {
        auto bad = frame;
        bad[1 + rng() % (bad.size() - 1)] ^= uint8_t(1u << (rng() % 8));
        tryFrame(bad);
      }
      // Counts at the start of the payload set to their largest values.
      for (uint8_t fill : {uint8_t(0xFF), uint8_t(0x7F)}) {
        auto bad = frame;
        for (size_t i = 1; i < std::min<size_t>(bad.size(), 13); ++i) bad[i] = fill;
        tryFrame(bad);
      }
    }
    // From the next key frame on, the decoder shows exactly what a fresh one shows.
    CDiffCodec fresh;
    PrepareDecoder(fresh, mode);
    Picture expected = Blank(kW, kH);
    for (const auto& frame : frames) {
      ASSERT_EQ(DecodeOne(dec, frame, shown), 0);
      ASSERT_EQ(DecodeOne(fresh, frame, expected), 0);
      EXPECT_EQ(shown.bytes, expected.bytes) << "mode " << mode;
    }
  }
}
