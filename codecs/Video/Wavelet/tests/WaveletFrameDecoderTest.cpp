// The wavelet frame decoder turns planes into bottom-up pictures, waits for a key frame, reads
// words of either byte order and decodes damaged frames safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "TestPictures.h"
#include "codecs/Video/Wavelet/WaveletCoder.h"
#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"
#include "codecs/Video/Wavelet/ZprFrameCoder.h"

namespace Codecs {
namespace {

std::vector<uint8_t> EncodeKeyFrame(uint32_t w, uint32_t h, bool colour, uint32_t frame = 0) {
  auto coder = ZprFrameCoder::Create(w, h, 10, 64000, colour);
  std::vector<uint8_t> out(ZprFrameCoder::kLargestFrameBytes);
  size_t length = 0;
  bool key = false;
  std::vector<uint8_t> picture = Testing::SyntheticPicture(w, h, frame);
  EXPECT_TRUE(coder->Encode(picture.data(), out.data(), out.size(), length, key));
  EXPECT_TRUE(key);
  out.resize(length);
  return out;
}

TEST(PlanesToPicture, ConvertsBottomRowFirst) {
  // 2 x 2 picture: the top row Y = 100, the bottom row Y = 200; one chroma sample.
  const int32_t grey[4] = {100, 100, 200, 200};
  uint8_t out[12];
  PlanesToPicture(grey, 2, 2, false, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
            (std::vector<uint8_t>{200, 200, 200, 200, 200, 200, 100, 100, 100, 100, 100, 100}));
  struct Case {
    int32_t cb, cr;
    uint8_t b0, b1, b2;
  };
  const Case cases[] = {
      {128, 128, 100, 100, 100},
      {128, 228, 240, 28, 100},  // red difference: byte 0 up, byte 1 down
      {28, 128, 100, 134, 0},    // blue difference below neutral: byte 2 clamps at 0
      {255, 0, 0, 147, 255},
  };
  for (const Case& c : cases) {
    const int32_t planes[6] = {100, 100, 100, 100, c.cb, c.cr};
    PlanesToPicture(planes, 2, 2, true, out);
    EXPECT_EQ(out[0], c.b0) << c.cb << "," << c.cr;
    EXPECT_EQ(out[1], c.b1) << c.cb << "," << c.cr;
    EXPECT_EQ(out[2], c.b2) << c.cb << "," << c.cr;
  }
}

TEST(WaveletFrameDecoder, DeltaFramesBeforeTheFirstKeyFrameGiveBlack) {
  auto decoder = WaveletFrameDecoder::Create(16, 12, true);
  std::vector<uint8_t> frame = EncodeKeyFrame(16, 12, true);
  std::vector<uint8_t> picture(16 * 12 * 3, 0x55);
  ASSERT_TRUE(decoder->Decode(frame.data(), frame.size(), false, picture.data()));
  EXPECT_EQ(picture, std::vector<uint8_t>(picture.size(), 0));
  ASSERT_TRUE(decoder->Decode(frame.data(), frame.size(), true, picture.data()));
  EXPECT_NE(picture, std::vector<uint8_t>(picture.size(), 0));
}

TEST(WaveletFrameDecoder, LittleEndianWordsDecodeLikeBigEndianOnes) {
  std::vector<uint8_t> frame = EncodeKeyFrame(24, 10, true);
  std::vector<uint8_t> swapped = frame;
  for (size_t i = 4; i + 4 <= swapped.size(); i += 4)
    for (size_t b = 0; b < 4; ++b) swapped[i + b] = frame[i + 3 - b];
  auto bigEndian = WaveletFrameDecoder::Create(24, 10, true);
  auto littleEndian = WaveletFrameDecoder::Create(24, 10, false);
  std::vector<uint8_t> a(24 * 10 * 3), b(24 * 10 * 3);
  ASSERT_TRUE(bigEndian->Decode(frame.data(), frame.size(), true, a.data()));
  ASSERT_TRUE(littleEndian->Decode(swapped.data(), swapped.size(), true, b.data()));
  EXPECT_EQ(a, b);
}

// A grey frame re-makes the coder for grey and leaves the chroma alone: a colour delta frame
// after it adds to the chroma of the colour key frame before it. (The budgets here let every
// plane stream finish, so the grey and the colour frame carry the same luma.)
TEST(WaveletFrameDecoder, GreyFrameKeepsTheEarlierChroma) {
  const uint32_t w = 16, h = 12;
  auto colourCoder = ZprFrameCoder::Create(w, h, 10, 64000, true);
  std::vector<uint8_t> picture = Testing::SyntheticPicture(w, h), out(ZprFrameCoder::kLargestFrameBytes);
  size_t length = 0;
  bool key = false;
  ASSERT_TRUE(colourCoder->Encode(picture.data(), out.data(), out.size(), length, key));
  std::vector<uint8_t> colourKey(out.begin(), out.begin() + length);
  ASSERT_TRUE(colourCoder->Encode(picture.data(), out.data(), out.size(), length, key));
  ASSERT_FALSE(key);
  std::vector<uint8_t> colourDelta(out.begin(), out.begin() + length);
  std::vector<uint8_t> greyKey = EncodeKeyFrame(w, h, false);

  auto direct = WaveletFrameDecoder::Create(w, h, true);
  auto viaGrey = WaveletFrameDecoder::Create(w, h, true);
  std::vector<uint8_t> a(w * h * 3), b(w * h * 3);
  ASSERT_TRUE(direct->Decode(colourKey.data(), colourKey.size(), true, a.data()));
  ASSERT_TRUE(direct->Decode(colourDelta.data(), colourDelta.size(), false, a.data()));
  ASSERT_TRUE(viaGrey->Decode(colourKey.data(), colourKey.size(), true, b.data()));
  ASSERT_TRUE(viaGrey->Decode(greyKey.data(), greyKey.size(), true, b.data()));
  for (size_t i = 0; i < b.size(); i += 3) ASSERT_TRUE(b[i] == b[i + 1] && b[i] == b[i + 2]);
  ASSERT_TRUE(viaGrey->Decode(colourDelta.data(), colourDelta.size(), false, b.data()));
  EXPECT_EQ(a, b);
}

TEST(WaveletFrameDecoder, RefusesSizesAndFramesItCannotHold) {
  EXPECT_FALSE(WaveletFrameDecoder::Create(15, 12, true));
  EXPECT_FALSE(WaveletFrameDecoder::Create(16, 0, true));
  auto decoder = WaveletFrameDecoder::Create(16, 12, true);
  std::vector<uint8_t> picture(16 * 12 * 3, 7);
  const std::vector<uint8_t> before = picture;
  std::vector<uint8_t> frame(4 + 4 * (WaveletFrameDecoder::kLargestFrameWords + 1), 0);
  frame[0] = 0xC0;
  EXPECT_FALSE(decoder->Decode(frame.data(), frame.size(), true, picture.data()));
  EXPECT_FALSE(decoder->Decode(frame.data(), 3, true, picture.data()));
  EXPECT_FALSE(decoder->Decode(nullptr, 40, true, picture.data()));
  EXPECT_EQ(picture, before);
  EXPECT_TRUE(
      decoder->Decode(frame.data(), 4 + 4 * WaveletFrameDecoder::kLargestFrameWords, true, picture.data()));
}

// Damaged frames: bad counts, cut short, lengths not a multiple of 4, random bytes. Each one
// gives a defined answer and a whole picture; the planes a bad count stops keep older values.
TEST(WaveletFrameDecoder, DamagedFramesDecodeSafely) {
  const uint32_t w = 40, h = 30;
  auto decoder = WaveletFrameDecoder::Create(w, h, true);
  std::vector<uint8_t> good = EncodeKeyFrame(w, h, true);
  std::vector<uint8_t> reference(w * h * 3), picture(w * h * 3);
  ASSERT_TRUE(decoder->Decode(good.data(), good.size(), true, reference.data()));

  // NY beyond the frame: nothing is decoded, so the same planes give the same picture.
  std::vector<uint8_t> badCount = good;
  badCount[4] = 0x7F;
  ASSERT_TRUE(decoder->Decode(badCount.data(), badCount.size(), true, picture.data()));
  EXPECT_EQ(picture, reference);

  // A frame cut inside its Cr stream fails the Cr count and keeps the earlier Cr plane.
  ASSERT_TRUE(decoder->Decode(good.data(), good.size() - 8, true, picture.data()));
  EXPECT_EQ(picture, reference);
  ASSERT_TRUE(decoder->Decode(good.data(), good.size() + 3 - 4, true, picture.data()));

  std::mt19937 rng(9);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> frame = good;
    if (round % 3 == 0) {
      frame.resize(rng() % 400);
      for (uint8_t& b : frame) b = uint8_t(rng());
    } else {
      for (int flips = 0; flips < 1 + round % 7; ++flips)
        frame[rng() % frame.size()] ^= uint8_t(1u << (rng() % 8));
      frame.resize(frame.size() - rng() % std::min<size_t>(frame.size(), 9));
    }
    const bool key = (rng() & 1) != 0;
    const bool ok = decoder->Decode(frame.data(), frame.size(), key, picture.data());
    EXPECT_EQ(ok, frame.size() >= 4);
  }
}

// The decoder adds each frame to the picture and writes it in one vector pass; whatever a frame
// carries, the picture must be the defined one: the planes as the coder decodes them (those a bad
// count stops keep their older values), added to the earlier samples (a key frame replaces them)
// with a clamp to 0..255, then converted bottom row first. Random plane streams make values far
// outside the picture range (beyond 16 bits on the larger planes, whose top bit plane is higher),
// so every clamp is taken; widths leave vector remainders.
TEST(WaveletFrameDecoder, PicturesFollowTheDefinedAccumulation) {
  std::mt19937 rng(21);
  for (auto [w, h] : {std::pair{170u, 120u}, std::pair{40u, 30u}, std::pair{2u, 2u}}) {
    auto decoder = WaveletFrameDecoder::Create(w, h, true);
    auto colourCoder = CWaveletCoder::Create(w, h, 20000, 20000, true);
    auto greyCoder = CWaveletCoder::Create(w, h, 20000, 20000, false);
    const size_t values = size_t{w} * h * 3 / 2;
    std::vector<int32_t> planes(values, 0);
    std::vector<int64_t> samples(values, 0);
    std::vector<int32_t> shown(values);
    std::vector<uint8_t> expected(w * h * 3), picture(w * h * 3);
    for (int frame = 0; frame < 30; ++frame) {
      const bool colour = frame % 5 != 3, key = frame % 4 == 0;
      std::vector<uint8_t> bytes;
      if (frame % 3 == 0) {
        bytes = EncodeKeyFrame(w, h, colour, frame);
      } else {
        // Counts that fit (sometimes not), then random words for the plane streams.
        const uint32_t words = 40 + rng() % 400, streams = words - 3;
        std::vector<uint32_t> payload(words);
        for (uint32_t& v : payload) v = rng();
        payload[0] = colour ? streams / 3 : words - 1;
        payload[1] = streams / 3;
        payload[2] = frame % 7 == 1 ? words : streams - 2 * (streams / 3);
        bytes.assign(4 + 4 * words, 0);
        for (uint32_t i = 0; i < words; ++i)
          for (int b = 0; b < 4; ++b) bytes[4 + 4 * i + b] = uint8_t(payload[i] >> (24 - 8 * b));
      }
      bytes[0] = uint8_t((bytes[0] & 0x3F) | (colour ? 0x40 : 0));
      std::vector<uint32_t> words((bytes.size() - 4) / 4);
      for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 + 4 * i]) << 24 | uint32_t(bytes[5 + 4 * i]) << 16 |
                   uint32_t(bytes[6 + 4 * i]) << 8 | bytes[7 + 4 * i];
      (colour ? colourCoder : greyCoder)->Decode(words.data(), planes.data(), uint32_t(words.size()));
      for (size_t i = 0; i < (colour ? values : size_t{w} * h); ++i)
        samples[i] = std::clamp<int64_t>((key ? 0 : samples[i]) + planes[i], 0, 255);
      std::copy(samples.begin(), samples.end(), shown.begin());
      PlanesToPicture(shown.data(), w, h, colour, expected.data());
      ASSERT_TRUE(decoder->Decode(bytes.data(), bytes.size(), key || frame == 0, picture.data()));
      ASSERT_EQ(picture, expected) << w << "x" << h << " frame " << frame;
    }
  }
}

}  // namespace
}  // namespace Codecs
