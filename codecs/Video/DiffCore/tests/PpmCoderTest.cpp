// The PPM coder round trips any bytes, stops at the count asked, and never overruns its output on
// hostile sections.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/Video/DiffCore/PpmCoder.h"

namespace Codecs {
namespace {

constexpr uint32_t kPixels = 320 * 240;

std::vector<uint8_t> EncodeSection(const std::vector<uint8_t>& bytes) {
  CPpmCoder coder;
  CArithBitBuffer buffer(kPixels);
  EXPECT_TRUE(coder.Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), buffer));
  std::vector<uint8_t> section(CArithBitBuffer::SectionBytes(buffer.BitsWritten()));
  EXPECT_EQ(buffer.Take(section.data(), section.size()), static_cast<int64_t>(section.size()));
  return section;
}

int64_t DecodeSection(const std::vector<uint8_t>& section, uint32_t count, std::vector<uint8_t>& out) {
  CPpmCoder coder;
  CArithBitBuffer buffer(kPixels);
  const int64_t consumed = buffer.Load(section.data(), section.size());
  if (consumed < 0) return -2;
  EXPECT_EQ(consumed, static_cast<int64_t>(section.size()));
  out.assign(count, 0xAA);
  return coder.Decode(buffer, count, out.data());
}

TEST(PpmCoder, EmptyInputCodesOnlyTheEndMark) {
  // Escapes from the empty order-1 and order-0 tables cost nothing; the escape from the uniform
  // table (256..257 of 257) gives eight 1 bits; DONE (0..1 of 3) gives 0, then the closing bits
  // 0, 1 and sixteen 0 bits: 27 bits, 0xFF200000 as the first word.
  const std::vector<uint8_t> expected = {27, 0, 0, 0, 0x00, 0x00, 0x20, 0xFF};
  EXPECT_EQ(EncodeSection({}), expected);
  std::vector<uint8_t> out;
  EXPECT_EQ(DecodeSection(expected, 10, out), 0);
}

std::vector<uint8_t> VectorLikeBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    const uint32_t r = rng() % 16;
    b = r < 10 ? 0 : static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(rng() % 9) - 4));
  }
  return v;
}

TEST(PpmCoder, RoundTripsAnyBytes) {
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> inputs = {
      {0}, {255}, {7, 7}, std::vector<uint8_t>(600, 42), VectorLikeBytes(2400, 1), VectorLikeBytes(37, 2)};
  std::vector<uint8_t> noise(5000);  // incompressible: the model is flushed along the way
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  inputs.push_back(noise);
  for (size_t n = 1; n < 70; ++n) inputs.push_back(VectorLikeBytes(n, static_cast<uint32_t>(n)));
  for (const std::vector<uint8_t>& input : inputs) {
    const std::vector<uint8_t> section = EncodeSection(input);
    std::vector<uint8_t> out;
    ASSERT_EQ(DecodeSection(section, static_cast<uint32_t>(input.size()), out),
              static_cast<int64_t>(input.size()));
    EXPECT_EQ(out, input) << input.size();
  }
  EXPECT_LT(EncodeSection(std::vector<uint8_t>(600, 42)).size(), 60u);
  EXPECT_LT(EncodeSection(VectorLikeBytes(2400, 1)).size(), 2400u / 2);
}

TEST(PpmCoder, StopsAfterTheRequestedCount) {
  const std::vector<uint8_t> input = VectorLikeBytes(300, 5);
  const std::vector<uint8_t> section = EncodeSection(input);
  std::vector<uint8_t> out;
  ASSERT_EQ(DecodeSection(section, 100, out), 100);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
}

TEST(ArithBitBuffer, SectionCarriesFloorOfBitsOverEightPlusOneBytes) {
  CArithBitBuffer buffer(4);
  for (int i = 0; i < 16; ++i) buffer.PutBit(i % 3 == 0);
  std::vector<uint8_t> out(64, 0xEE);
  ASSERT_EQ(buffer.Take(out.data(), out.size()), 4 + 3);
  EXPECT_EQ(out[0], 16);
  // Bits 1001001001001001 fill bits 31..16 of the first word: bytes 3 and 2.
  EXPECT_EQ(out[4], 0x00);
  EXPECT_EQ(out[5], 0x00);
  EXPECT_EQ(out[6], 0x49);
  EXPECT_EQ(buffer.BitsWritten(), 0u) << "taking clears the buffer";
  EXPECT_EQ(buffer.Take(out.data(), 4), -1);

  // Loading checks N against the buffer and the bytes present.
  EXPECT_EQ(buffer.Load(out.data(), 6), -1);
  EXPECT_EQ(buffer.Load(out.data(), 7), 7);
  const uint8_t huge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
  EXPECT_EQ(buffer.Load(huge, sizeof huge), -1);
  CArithBitBuffer tiny(1);  // 32 bits
  for (int i = 0; i < 40; ++i) tiny.PutBit(true);
  EXPECT_TRUE(tiny.Overflowed());
  EXPECT_EQ(tiny.Take(out.data(), out.size()), -1);
}

TEST(PpmCoder, HostileSectionsNeverOverrunTheOutput) {
  const std::vector<uint8_t> input = VectorLikeBytes(400, 8);
  const std::vector<uint8_t> section = EncodeSection(input);
  for (size_t cut = 0; cut < section.size(); ++cut) {
    std::vector<uint8_t> truncated(section.begin(), section.begin() + cut);
    std::vector<uint8_t> out;
    EXPECT_EQ(DecodeSection(truncated, 400, out), -2) << "a cut section does not load: " << cut;
  }
  std::mt19937 rng(12);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bad = section;
    for (int f = 0; f < 1 + round % 5; ++f) bad[4 + rng() % (bad.size() - 4)] ^= uint8_t(1 << (rng() % 8));
    std::vector<uint8_t> out;
    const int64_t n = DecodeSection(bad, 400, out);
    EXPECT_LE(n, 400);
    EXPECT_EQ(out.size(), 400u);
  }
  // Random data of every length: decoding ends within the count whatever it reads.
  for (size_t len = 4; len < 200; len += 7) {
    std::vector<uint8_t> junk(len);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
    const uint32_t bits = static_cast<uint32_t>((len - 5) * 8);
    for (int i = 0; i < 4; ++i) junk[i] = static_cast<uint8_t>(bits >> (8 * i));
    std::vector<uint8_t> out;
    EXPECT_LE(DecodeSection(junk, 1000, out), 1000);
  }
}

}  // namespace
}  // namespace Codecs
