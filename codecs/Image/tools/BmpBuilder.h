#pragma once
// Builds uncompressed BMP files in memory: 24-bit, or 1, 4 or 8 bits per pixel with a palette.
// Used by the glyph strip tool and by tests.
#include <cstdint>
#include <vector>

namespace Codecs {

struct BmpImage {
  int width = 0;
  int height = 0;  // rows are given top row first; the file stores them bottom-up
  int bitCount = 24;
  std::vector<uint8_t> palette;  // 4 bytes an entry (blue, green, red, 0) for indexed pictures
  std::vector<uint32_t> values;  // per pixel, top row first: a palette index, or 0xRRGGBB
};

inline void StoreLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> BuildBmp(const BmpImage& image) {
  const uint32_t rowBytes = ((uint32_t(image.width) * image.bitCount + 31) / 32) * 4;
  const uint32_t paletteBytes = static_cast<uint32_t>(image.palette.size());
  const uint32_t offset = 14 + 40 + paletteBytes;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  StoreLe(&out, offset + rowBytes * image.height, 4);
  StoreLe(&out, 0, 4);
  StoreLe(&out, offset, 4);
  StoreLe(&out, 40, 4);
  StoreLe(&out, image.width, 4);
  StoreLe(&out, image.height, 4);
  StoreLe(&out, 1, 2);
  StoreLe(&out, image.bitCount, 2);
  StoreLe(&out, 0, 4);  // no compression
  StoreLe(&out, rowBytes * image.height, 4);
  StoreLe(&out, 2835, 4);
  StoreLe(&out, 2835, 4);
  StoreLe(&out, paletteBytes / 4, 4);
  StoreLe(&out, 0, 4);
  out.insert(out.end(), image.palette.begin(), image.palette.end());
  for (int y = image.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t v = image.values[size_t(y) * image.width + x];
      if (image.bitCount == 24) {
        row[x * 3] = static_cast<uint8_t>(v);
        row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
      } else {
        const int perByte = 8 / image.bitCount;
        const int shift = 8 - image.bitCount * (x % perByte + 1);
        row[x / perByte] |= static_cast<uint8_t>(v << shift);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The file and information headers alone, every field but the size of the information header,
// the width, the height and the bit count left 0: a file that ends where its pixels would begin,
// as a damaged or hostile file may.
inline std::vector<uint8_t> BuildBmpHeaders(uint32_t width, uint32_t height, int bitCount) {
  std::vector<uint8_t> out{'B', 'M'};
  out.resize(14, 0);
  StoreLe(&out, 40, 4);
  StoreLe(&out, width, 4);
  StoreLe(&out, height, 4);
  StoreLe(&out, 0, 2);
  StoreLe(&out, static_cast<uint32_t>(bitCount), 2);
  out.resize(54, 0);
  return out;
}

}  // namespace Codecs
