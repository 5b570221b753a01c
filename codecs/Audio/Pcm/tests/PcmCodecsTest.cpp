// The PCM codecs copy every block through unchanged, the decoder up to its buffer.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/Audio/Pcm/PcmCodecs.h"

namespace Codecs {
namespace {

TEST(PcmCodecs, EncoderCopiesEveryBlock) {
  CPcmEncoder enc;
  EXPECT_EQ(enc.GetOutputLength(), 0);
  const std::vector<uint8_t> small = {1, 2, 3, 4};
  ASSERT_EQ(enc.Encode(small.data(), 4), 1);
  EXPECT_EQ(std::vector<uint8_t>(enc.GetOutput(), enc.GetOutput() + 4), small);
  EXPECT_EQ(enc.GetKeyFlag(), 1);
  EXPECT_EQ(enc.GetDelay(), 0);
  std::vector<uint8_t> big(3000, 7);  // needs a larger buffer
  ASSERT_EQ(enc.Encode(big.data(), 3000), 1);
  EXPECT_EQ(enc.GetOutputLength(), 3000);
  EXPECT_EQ(enc.GetOutput()[2999], 7);
  EXPECT_EQ(enc.Encode(nullptr, 4), 0);
  EXPECT_EQ(enc.Encode(big.data(), -1), 0);
}

TEST(PcmCodecs, DecoderCopiesUpToItsBuffer) {
  CPcmDecoder dec;
  std::vector<uint8_t> block(400000, 9);
  EXPECT_EQ(dec.Decode(block.data(), 10), 10);
  EXPECT_EQ(dec.Decode(block.data(), 400000), 320000);  // cut to the buffer
  EXPECT_EQ(dec.GetPcmBuffer()[319999], 9);
  EXPECT_EQ(dec.Decode(block.data(), 0), -1);
  EXPECT_EQ(dec.Decode(nullptr, 10), -1);
}

}  // namespace
}  // namespace Codecs
