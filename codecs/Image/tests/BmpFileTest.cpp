// The BMP reader reads every bit count top row first and refuses malformed files, also those whose
// rows the file does not hold, before it takes the picture's memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "codecs/Image/BmpFile.h"
#include "codecs/Image/tools/BmpBuilder.h"

namespace Codecs {
namespace {

struct Read {
  bool ok = false;
  std::vector<uint8_t> pixels;
  int width = -1;
  int height = -1;
};

Read ReadBytes(std::vector<uint8_t> bytes, bool pad) {
  Read r;
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) return r;
  r.ok = ReadBmpFile(f, &r.pixels, &r.width, &r.height, pad);
  std::fclose(f);
  return r;
}

// 5 x 3 picture (odd width, so stored rows carry padding) with every pixel different.
BmpImage Sample(int bitCount) {
  BmpImage image;
  image.width = 5;
  image.height = 3;
  image.bitCount = bitCount;
  const uint32_t colours = bitCount == 24 ? 0 : (1u << bitCount);
  for (uint32_t i = 0; i < colours; ++i) {
    image.palette.insert(image.palette.end(), {uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 7), 0});
  }
  for (int i = 0; i < 15; ++i) {
    image.values.push_back(bitCount == 24 ? 0x102030u * (i + 1) : uint32_t(i) % colours);
  }
  return image;
}

// The 3 bytes (blue, green, red) that pixel i of Sample() must read as.
std::vector<uint8_t> Expected(const BmpImage& image, int i) {
  const uint32_t v = image.values[i];
  if (image.bitCount == 24) return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
  return {image.palette[v * 4], image.palette[v * 4 + 1], image.palette[v * 4 + 2]};
}

TEST(ReadBmpFile, EveryBitCountTopRowFirst) {
  for (int bits : {1, 4, 8, 24}) {
    const BmpImage image = Sample(bits);
    for (bool pad : {true, false}) {
      const Read r = ReadBytes(BuildBmp(image), pad);
      ASSERT_TRUE(r.ok) << bits;
      EXPECT_EQ(r.width, 5);
      EXPECT_EQ(r.height, 3);
      const size_t stride = pad ? 16 : 15;
      ASSERT_EQ(r.pixels.size(), stride * 3);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
          const std::vector<uint8_t> got(&r.pixels[y * stride + x * 3], &r.pixels[y * stride + x * 3 + 3]);
          EXPECT_EQ(got, Expected(image, y * 5 + x))
              << bits << " bits, pad " << pad << " at " << x << "," << y;
        }
      }
    }
  }
}

// Cuts the file to count bytes.
void Cut(std::vector<uint8_t>* b, size_t count) { b->erase(b->begin() + count, b->end()); }

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

TEST(ReadBmpFile, MalformedFilesAreRefused) {
  const std::vector<uint8_t> indexed = BuildBmp(Sample(8));
  const std::vector<uint8_t> trueColour = BuildBmp(Sample(24));
  BmpImage fewColours = Sample(8);
  fewColours.palette.erase(fewColours.palette.begin() + 2 * 4,
                           fewColours.palette.end());  // two colours, but indices up to 14 are used
  const struct {
    const char* what;
    std::vector<uint8_t> base;
    std::function<void(std::vector<uint8_t>*)> change;
  } cases[] = {
      {"not BM", trueColour, [](auto* b) { (*b)[1] = 'A'; }},
      {"short file header", trueColour, [](auto* b) { Cut(b, 10); }},
      {"short info header", trueColour, [](auto* b) { Cut(b, 30); }},
      {"info header of 12 bytes", trueColour, [](auto* b) { Put32(b, 14, 12); }},
      {"compressed", trueColour, [](auto* b) { Put32(b, 30, 1); }},
      {"zero width", trueColour, [](auto* b) { Put32(b, 18, 0); }},
      {"negative height", trueColour, [](auto* b) { Put32(b, 22, uint32_t(-3)); }},
      {"16 bits", trueColour, [](auto* b) { (*b)[28] = 16; }},
      {"too large", trueColour,
       [](auto* b) {
         Put32(b, 18, 100000);
         Put32(b, 22, 100000);
       }},
      // Width x height wraps a 64-bit product; the pixel memory must never be asked for.
      {"width and height near 2^31", BuildBmpHeaders(0x7FFFFFFF, 0x7FFFFFFF, 24), [](auto*) {}},
      {"width near 2^31, one row", BuildBmpHeaders(0x7FFFFFFF, 1, 8), [](auto*) {}},
      {"short pixel data", trueColour, [](auto* b) { Cut(b, b->size() - 1); }},
      {"pixel offset inside headers", trueColour, [](auto* b) { Put32(b, 10, 20); }},
      {"more colours than bits allow", indexed, [](auto* b) { Put32(b, 46, 257); }},
      {"short palette", indexed, [](auto* b) { Cut(b, 54 + 100); }},
      {"pixel data after a gap", indexed, [](auto* b) { Put32(b, 10, 54 + 1024 + 4); }},
      {"index beyond the palette", BuildBmp(fewColours), [](auto*) {}},
      {"short indexed rows", indexed, [](auto* b) { Cut(b, b->size() - 2); }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.base;
    c.change(&bytes);
    const Read r = ReadBytes(bytes, true);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.width, -1) << c.what;  // outputs untouched
  }
}

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Headers whose rows the file does not hold are refused before the picture's memory is taken: a
// 54-byte file announcing 5 x 16,777,219 pixels (found by fuzzing) made every loader of a glyph
// strip take and clear 251 MB first.
TEST(ReadBmpFile, RowsBeyondTheEndOfTheFileTakeNoPictureMemory) {
  const long before = PeakResidentKiB();
  for (bool pad : {false, true}) {
    EXPECT_FALSE(ReadBytes(BuildBmpHeaders(5, 16777219, 24), pad).ok) << pad;
    EXPECT_FALSE(ReadBytes(BuildBmpHeaders(8191, 8191, 24), pad).ok) << pad;
  }
  EXPECT_LT(PeakResidentKiB() - before, 16 * 1024);
}

}  // namespace
}  // namespace Codecs
