/*
 * Decodes a BMP held in memory into a 32-bit surface, checking the header fields and the size of
 * the pixel data before any row is copied; the file variant reads all the bytes and passes them
 * on.
 */
#include "platform/gdi/BmpFile.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/ByteOrder.h"

namespace platform {

std::shared_ptr<Surface> ReadBmp(const uint8_t* data, size_t size) {
  constexpr size_t kFileHeader = 14, kInfoHeader = 40;
  if (data == nullptr || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return nullptr;
  const uint32_t offset = LoadLE32(data + 10);
  const uint32_t headerSize = LoadLE32(data + 14);
  const int32_t width = static_cast<int32_t>(LoadLE32(data + 18));
  const int32_t height = static_cast<int32_t>(LoadLE32(data + 22));
  const uint16_t bits = LoadLE16(data + 28);
  const uint32_t compression = LoadLE32(data + 30);
  // INT32_MIN is refused because the negation below would overflow.
  if (headerSize < kInfoHeader || width <= 0 || height == 0 || height == INT32_MIN ||
      (bits != 24 && bits != 32) || compression != 0)
    return nullptr;
  const int rows = height < 0 ? -height : height;
  const size_t stride = Surface::RowBytes(width, bits);
  // The offset is tested first so that the subtraction cannot wrap, and dividing by the rows
  // avoids a product that could overflow.
  if (offset > size || stride > (size - offset) / static_cast<size_t>(rows)) return nullptr;
  std::shared_ptr<Surface> out = Surface::Create(width, rows, 32, true);
  if (!out) return nullptr;
  const size_t bytesPerPixel = bits / 8;
  for (int y = 0; y < rows; ++y) {
    // A bottom-up file stores the last row first, so with 3 rows the top one is read from stored
    // row 2.
    const uint8_t* src = data + offset + stride * static_cast<size_t>(height < 0 ? y : rows - 1 - y);
    uint8_t* dst = out->Row(y);
    for (int x = 0; x < width; ++x, src += bytesPerPixel, dst += 4) {
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      dst[3] = bits == 32 ? src[3] : 0;
    }
  }
  return out;
}

std::shared_ptr<Surface> ReadBmpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadBmp(bytes.data(), bytes.size());
}

}  // namespace platform
