// The wavelet coder pads each plane kind to powers of two, refuses pictures it cannot code, checks
// counts against words and keeps streams within their budgets.
#include <gtest/gtest.h>

#include <vector>

#include "TestPictures.h"
#include "codecs/Video/Wavelet/WaveletCoder.h"
#include "codecs/Video/Wavelet/ZprFrameCoder.h"

namespace Codecs {
namespace {

TEST(WaveletCoder, PadsEachPlaneKindToPowersOfTwo) {
  auto coder = CWaveletCoder::Create(160, 120, 20000, 20000, true);
  ASSERT_TRUE(coder);
  EXPECT_EQ(coder->PaddedWidth(false), 256u);
  EXPECT_EQ(coder->PaddedHeight(false), 128u);
  // Chroma is padded from its own height, not from its width.
  EXPECT_EQ(coder->PaddedWidth(true), 128u);
  EXPECT_EQ(coder->PaddedHeight(true), 64u);
  EXPECT_EQ(SubbandLayout(256, 128).Count(), 6u);
  EXPECT_EQ(SubbandLayout(128, 64).Count(), 5u);
  EXPECT_EQ(coder->PlaneValues(), 160u * 120u * 3 / 2);
}

TEST(WaveletCoder, RefusesOddAndOversizedPictures) {
  EXPECT_FALSE(CWaveletCoder::Create(161, 120, 20000, 20000, true));
  EXPECT_FALSE(CWaveletCoder::Create(160, 121, 20000, 20000, false));
  EXPECT_FALSE(CWaveletCoder::Create(0, 0, 20000, 20000, false));
  EXPECT_FALSE(CWaveletCoder::Create(CWaveletCoder::kLargestSide + 2, 16, 20000, 20000, false));
  EXPECT_TRUE(CWaveletCoder::Create(2, 2, 20000, 20000, true));
}

// The word counts of a frame come from the wire; each must fit what remains of the frame.
TEST(WaveletCoder, DecodeChecksTheCountsAgainstTheWords) {
  struct Case {
    bool colour;
    std::vector<uint32_t> counts;
    uint32_t wordCount;
    int result;
  };
  const Case cases[] = {
      {false, {9}, 10, 0},                              // NY may take every remaining word (grey)
      {false, {10}, 10, CWaveletCoder::kBadLumaCount},  // one more than there is
      {false, {0}, 0, CWaveletCoder::kTooFewWords},
      {true, {7, 0, 0}, 10, CWaveletCoder::kBadLumaCount},  // colour needs NY below the rest
      {true, {6, 0, 0}, 10, 0},
      {true, {2, 5, 0}, 10, CWaveletCoder::kBadCbCount},
      {true, {2, 3, 2}, 10, 0},  // NCr may take every remaining word
      {true, {2, 3, 3}, 10, CWaveletCoder::kBadCrCount},
      {true, {0xFFFFFFFF, 0, 0}, 10, CWaveletCoder::kBadLumaCount},  // no wrap-around
      {true, {1, 0xFFFFFFFF, 0}, 10, CWaveletCoder::kBadCbCount},
      {true, {1, 1, 0xFFFFFFFE}, 10, CWaveletCoder::kBadCrCount},
      {true, {0, 0, 0}, 2, CWaveletCoder::kTooFewWords},
  };
  for (const Case& c : cases) {
    auto coder = CWaveletCoder::Create(16, 16, 20000, 20000, c.colour);
    std::vector<uint32_t> words(c.counts);
    words.resize(std::max<size_t>(words.size(), c.wordCount), 0);
    std::vector<int32_t> planes(coder->PlaneValues(), 5);
    EXPECT_EQ(coder->Decode(words.data(), planes.data(), c.wordCount), c.result)
        << c.colour << " " << c.counts[0] << " " << c.wordCount;
  }
}

// A generous budget reproduces the picture closely; the planes are coded in the words' order.
TEST(WaveletCoder, RoundTripOfColourPicture) {
  const uint32_t w = 160, h = 120;
  auto coder = CWaveletCoder::Create(w, h, 20000, 20000, true);
  std::vector<uint8_t> picture = Testing::SyntheticPicture(w, h);
  std::vector<int32_t> planes(coder->PlaneValues()), original(coder->PlaneValues());
  PictureToPlanes(picture.data(), w, h, true, planes.data());
  original = planes;
  std::vector<uint32_t> words(CWaveletCoder::kLargestCodedWords);
  const uint32_t count = coder->Encode(planes.data(), words.data(), 12000, 3000);
  EXPECT_EQ(count, 3 + words[0] + words[1] + words[2]);
  std::vector<int32_t> decoded(coder->PlaneValues());
  ASSERT_EQ(coder->Decode(words.data(), decoded.data(), count), 0);
  double sum = 0;
  for (size_t i = 0; i < decoded.size(); ++i)
    sum += double(decoded[i] - original[i]) * (decoded[i] - original[i]);
  EXPECT_LT(sum / double(decoded.size()), 4.0);
}

TEST(WaveletCoder, BudgetsBoundTheStreams) {
  const uint32_t w = 64, h = 48;
  auto coder = CWaveletCoder::Create(w, h, 20000, 20000, true);
  std::vector<uint8_t> picture = Testing::SyntheticPicture(w, h);
  std::vector<uint32_t> words(CWaveletCoder::kLargestCodedWords);
  struct Case {
    int64_t luma, chroma;
    uint32_t maxY, maxC;
  };
  // Y gets (budget - 3 - 4) / 4 words after the 4 header words; chroma (budget - 4) / 4.
  const Case cases[] = {
      {-50, -50, 5, 5}, {11, 8, 5, 5}, {400, 100, 4 + 98, 4 + 24}, {1000000, 1000000, 5003, 5003}};
  for (const Case& c : cases) {
    std::vector<int32_t> planes(coder->PlaneValues());
    PictureToPlanes(picture.data(), w, h, true, planes.data());
    coder->Encode(planes.data(), words.data(), c.luma, c.chroma);
    EXPECT_LE(words[0], c.maxY) << c.luma;
    EXPECT_GE(words[0], 5u);
    EXPECT_LE(words[1], c.maxC) << c.chroma;
    EXPECT_LE(words[2], c.maxC) << c.chroma;
  }
}

}  // namespace
}  // namespace Codecs
