// The stored layout that decoders and drawing code agree on: rows padded to 4 bytes, the
// picture's top row stored last, and sizes refused before they could overflow.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gdi/Dib24.h"

using platform::Dib24;

TEST(Dib24, RowsArePaddedToFourBytes) {
  const struct {
    uint32_t width;
    size_t row;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {0xFFFFFFFFu, 12884901888u}};
  for (const auto& c : cases) EXPECT_EQ(Dib24::RowBytes(c.width), c.row) << c.width;
}

TEST(Dib24, TopRowIsStoredLast) {
  Dib24 dib;
  ASSERT_TRUE(dib.Create(3, 2));
  EXPECT_EQ(dib.Size(), 24u);
  for (size_t i = 0; i < dib.Size(); ++i) EXPECT_EQ(dib.Bits()[i], 0) << i;
  EXPECT_EQ(dib.TopDownRow(0), dib.Bits() + 12);
  EXPECT_EQ(dib.TopDownRow(1), dib.Bits());
}

TEST(Dib24, SizesAreRefusedBeforeTheyOverflow) {
  const struct {
    uint32_t width, height;
    size_t max, bytes;
  } cases[] = {
      {0, 5, 1000, 0},
      {5, 0, 1000, 0},
      {10, 10, 320, 320},
      {10, 10, 319, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, SIZE_MAX, 0},  // row x height does not fit in 64 bits
      {0x40000000u, 4, platform::kMaxDibBytes, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Dib24::ImageBytes(c.width, c.height, c.max), c.bytes) << c.width << "x" << c.height;
  Dib24 dib;
  ASSERT_TRUE(dib.Create(1, 1));
  EXPECT_FALSE(dib.Create(100000, 100000));
  EXPECT_TRUE(dib.Empty());
  EXPECT_EQ(dib.Width(), 0u);
}
