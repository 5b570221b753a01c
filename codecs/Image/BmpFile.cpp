#include "codecs/Image/BmpFile.h"

#include <algorithm>
#include <climits>
#include <new>

namespace Codecs {

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
// Larger pictures are refused before anything is allocated.
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 28;

uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadExactly(FILE* file, void* into, size_t count) { return std::fread(into, 1, count, file) == count; }

bool Skip(FILE* file, size_t count) {
  uint8_t scrap[256];
  while (count > 0) {
    const size_t n = count < sizeof(scrap) ? count : sizeof(scrap);
    if (!ReadExactly(file, scrap, n)) return false;
    count -= n;
  }
  return true;
}

// Bytes from the position to the end of the file; kSizeUnknown when the file cannot tell (a pipe).
constexpr int64_t kSizeUnknown = -1;
int64_t BytesLeft(FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return kSizeUnknown;
  const long end = std::ftell(file);
  if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return kSizeUnknown;
  return end - here;
}

struct BmpHeader {
  uint32_t pixelOffset;
  int width;
  int height;
  int bitCount;
  uint32_t colours;
};

bool ReadHeader(FILE* file, BmpHeader* h) {
  uint8_t fileHeader[kFileHeaderBytes];
  uint8_t info[kInfoHeaderBytes];
  if (!ReadExactly(file, fileHeader, sizeof(fileHeader))) return false;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  if (!ReadExactly(file, info, sizeof(info))) return false;
  if (LoadLe32(info) != kInfoHeaderBytes || LoadLe32(info + 16) != 0) return false;
  h->pixelOffset = LoadLe32(fileHeader + 10);
  const int32_t width = static_cast<int32_t>(LoadLe32(info + 4));
  const int32_t height = static_cast<int32_t>(LoadLe32(info + 8));
  h->bitCount = LoadLe16(info + 14);
  if (width <= 0 || height <= 0) return false;
  if (h->bitCount != 1 && h->bitCount != 4 && h->bitCount != 8 && h->bitCount != 24) return false;
  h->width = width;
  h->height = height;
  const uint32_t used = LoadLe32(info + 32);
  if (h->bitCount == 24) {
    h->colours = 0;
  } else {
    const uint32_t all = 1u << h->bitCount;
    if (used > all) return false;
    h->colours = used != 0 ? used : all;
  }
  return true;
}

// Stored rows: the bits of one row rounded up to whole 4-byte words.
size_t StoredRowBytes(const BmpHeader& h) { return ((size_t(h.width) * h.bitCount + 31) / 32) * 4; }

bool ReadIndexedRows(FILE* file, const BmpHeader& h, const uint8_t* palette, size_t rowBytes,
                     uint8_t* pixels) {
  std::vector<uint8_t> stored(StoredRowBytes(h));
  const int perByte = 8 / h.bitCount;
  const unsigned mask = (1u << h.bitCount) - 1;
  for (int row = h.height - 1; row >= 0; --row) {
    if (!ReadExactly(file, stored.data(), stored.size())) return false;
    uint8_t* out = pixels + size_t(row) * rowBytes;
    for (int x = 0; x < h.width; ++x) {
      const int shift = 8 - h.bitCount * (x % perByte + 1);
      const unsigned index = (stored[x / perByte] >> shift) & mask;
      if (index >= h.colours) return false;
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = palette[index * 4 + c];
    }
  }
  return true;
}

bool ReadTrueColourRows(FILE* file, const BmpHeader& h, size_t rowBytes, uint8_t* pixels) {
  std::vector<uint8_t> stored(StoredRowBytes(h));
  for (int row = h.height - 1; row >= 0; --row) {
    if (!ReadExactly(file, stored.data(), stored.size())) return false;
    std::copy(stored.begin(), stored.begin() + size_t(h.width) * 3, pixels + size_t(row) * rowBytes);
  }
  return true;
}

}  // namespace

bool ReadBmpFile(FILE* file, std::vector<uint8_t>* pixels, int* width, int* height, bool padRows) {
  if (!file || !pixels || !width || !height) return false;
  BmpHeader h;
  if (!ReadHeader(file, &h)) return false;
  size_t rowBytes = size_t(h.width) * 3;
  if (padRows) rowBytes = (rowBytes + 3) & ~size_t(3);
  // Width and height may each be near 2^31: their product is never formed before each factor is
  // known to be small enough, so the check cannot wrap.
  if (rowBytes > kMaxPixelBytes || uint64_t(h.height) > kMaxPixelBytes / rowBytes) return false;
  // A file shorter than the rows its headers promise is refused before the picture's memory is
  // taken, so that a few bytes cannot make a loader ask for a quarter of a gigabyte.
  const int64_t left = BytesLeft(file);
  if (left >= 0 && uint64_t(left) < uint64_t(StoredRowBytes(h)) * uint64_t(h.height)) return false;

  std::vector<uint8_t> out;
  try {
    out.resize(rowBytes * h.height);
    const uint32_t headersEnd = kFileHeaderBytes + kInfoHeaderBytes;
    if (h.bitCount == 24) {
      if (h.pixelOffset < headersEnd || !Skip(file, h.pixelOffset - headersEnd)) return false;
      if (!ReadTrueColourRows(file, h, rowBytes, out.data())) return false;
    } else {
      std::vector<uint8_t> palette(size_t(h.colours) * 4);
      if (!ReadExactly(file, palette.data(), palette.size())) return false;
      if (h.pixelOffset > headersEnd + palette.size()) return false;
      if (!ReadIndexedRows(file, h, palette.data(), rowBytes, out.data())) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  *pixels = std::move(out);
  *width = h.width;
  *height = h.height;
  return true;
}

}  // namespace Codecs
