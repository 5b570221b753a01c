// A difference frame's header byte and coded sizes, and its vector section coming back exactly.
#include <gtest/gtest.h>

#include "codecs/Video/Diff/DiffFrameFormat.h"
#include "codecs/Video/Diff/VectorSection.h"
#include "codecs/Video/Diff/tests/TestPictures.h"

using namespace Codecs;

TEST(FrameFormat, HeaderByteAndCodedSizes) {
  EXPECT_FALSE(IsDeltaHeader(kDiffKeyHeader));
  EXPECT_TRUE(IsDeltaHeader(kDiffDeltaHeader));
  EXPECT_TRUE(IsDeltaHeader(kDiffDeltaHeader | kDiffDepth16Bit));  // the depth bit is ignored
  EXPECT_FALSE(IsDeltaHeader(kDiffDepth16Bit));
  struct Case {
    uint32_t w, h;
    int32_t mode;
    uint32_t cw, ch;
  } cases[] = {{321, 241, kDiffModeWave, 320, 240},      {321, 241, kDiffModeObmc, 320, 240},
               {321, 241, kDiffModeBlockCopy, 320, 240}, {324, 244, kDiffModeWave, 324, 244},
               {324, 244, kDiffModeObmc, 320, 240},      {0xFFFF, 7, kDiffModeWave, 0xFFFC, 4}};
  // Wave sizes round down to a multiple of 4 and OBMC sizes to a multiple of 8, so 324 x 244 stays
  // whole for wave but becomes 320 x 240 for OBMC, while 7 becomes 4.
  for (const Case& c : cases) {
    EXPECT_EQ(CodedDimension(c.w, c.mode), c.cw);
    EXPECT_EQ(CodedDimension(c.h, c.mode), c.ch);
  }
  // Blocks are 8 x 8: 320 / 8 = 40 across and 240 / 8 = 30 down.
  EXPECT_EQ(DiffBlockCount(320, 240), 40u * 30u);
}

TEST(VectorSection, VectorsComeBackExactly) {
  const size_t blocks = 40 * 30;
  std::vector<int8_t> vectors(blocks * 2);
  const auto noise = Codecs::Testing::NoiseBytes(vectors.size(), 3);
  // A remainder of 0 to 58 less 29 gives -29 to 29, the range the predictor's SetVectors accepts.
  for (size_t i = 0; i < vectors.size(); ++i) vectors[i] = int8_t(int(noise[i] % 59) - 29);
  for (size_t i = 0; i < blocks / 2; ++i) vectors[i] = 0;  // a still half and a busy half
  VectorSectionCoder coder(320 * 240);
  ASSERT_TRUE(coder.IsValid());
  std::vector<uint8_t> section(8192);
  const int64_t size = coder.Encode(vectors.data(), vectors.size(), section.data(), section.size());
  // This must stop the test on failure: a size of -1 would break the iterator range and the size_t
  // casts below.
  ASSERT_GT(size, 4);
  // Each coder starts afresh: a second section of the same bytes is identical.
  std::vector<uint8_t> again(8192);
  EXPECT_EQ(coder.Encode(vectors.data(), vectors.size(), again.data(), again.size()), size);
  EXPECT_TRUE(std::equal(section.begin(), section.begin() + size, again.begin()));

  // 99 lies outside the vector range, so an entry that Decode left unwritten would show up in the
  // comparison.
  std::vector<int8_t> decoded(vectors.size(), 99);
  // With 50 spare bytes after the section, Decode must still return the section's own length, not
  // the length it was offered.
  EXPECT_EQ(coder.Decode(section.data(), size_t(size) + 50, decoded.size(), decoded.data()), size);
  EXPECT_EQ(decoded, vectors);
  EXPECT_EQ(coder.Decode(section.data(), size_t(size) - 1, decoded.size(), decoded.data()), -1);
  EXPECT_EQ(coder.Encode(vectors.data(), vectors.size(), section.data(), size_t(size) - 1), -1);
}
