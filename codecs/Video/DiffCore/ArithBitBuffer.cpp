#include "codecs/Video/DiffCore/ArithBitBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/ByteOrder.h"

namespace Codecs {
namespace {

// Bit k of the stream: word k / 32, bit 31 - k % 32 of it, in little-endian byte order.
size_t ByteOf(uint64_t k) { return static_cast<size_t>(4 * (k / 32) + (31 - k % 32) / 8); }
uint8_t MaskOf(uint64_t k) { return static_cast<uint8_t>(1u << ((31 - k % 32) % 8)); }

// N is stored in 32 bits.
constexpr uint64_t kLargestCapacityBits = 0xFFFFFF00u;

}  // namespace

CArithBitBuffer::CArithBitBuffer(uint32_t pixelCount)
    : capacityBits_(std::min<uint64_t>(static_cast<uint64_t>(pixelCount) * 32, kLargestCapacityBits)) {
  const size_t size = static_cast<size_t>((capacityBits_ + 64) / 32 * 4);
  bytes_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
  if (bytes_) {
    size_ = size;
  } else {
    capacityBits_ = 0;  // every write then overflows and every load fails
  }
}

void CArithBitBuffer::PutBit(bool bit) {
  if (written_ >= capacityBits_) {
    overflowed_ = true;
    return;
  }
  if (bit) bytes_.get()[ByteOf(written_)] |= MaskOf(written_);
  ++written_;
}

bool CArithBitBuffer::GetBit() {
  const uint64_t k = read_++;
  const size_t byte = ByteOf(k);
  return byte < size_ && (bytes_.get()[byte] & MaskOf(k)) != 0;
}

void CArithBitBuffer::Clear() {
  // Only the words written or loaded since the last clear can hold bits: a frame's vectors take a
  // few hundred bytes of a buffer sized for the worst picture.
  const size_t written = static_cast<size_t>(std::min<uint64_t>(size_, 4 * (written_ / 32 + 1)));
  std::fill_n(bytes_.get(), std::max(written, loadedBytes_), 0);
  loadedBytes_ = 0;
  written_ = read_ = 0;
  overflowed_ = false;
}

int64_t CArithBitBuffer::Take(uint8_t* output, size_t capacity) {
  const uint64_t total = SectionBytes(written_);
  if (overflowed_ || !output || total > capacity || total - 4 > size_) return kNotTaken;
  const uint32_t n = static_cast<uint32_t>(written_);
  platform::StoreLE32(output, n);
  std::memcpy(output + 4, bytes_.get(), static_cast<size_t>(total - 4));
  Clear();
  return static_cast<int64_t>(total);
}

int64_t CArithBitBuffer::Load(const uint8_t* input, size_t length) {
  Clear();
  if (!input || length < 4) return kNotLoaded;
  const uint64_t n = static_cast<uint64_t>(input[0]) | (static_cast<uint64_t>(input[1]) << 8) |
                     (static_cast<uint64_t>(input[2]) << 16) | (static_cast<uint64_t>(input[3]) << 24);
  const uint64_t total = SectionBytes(n);
  if (n > capacityBits_ || total > length || total - 4 > size_) return kNotLoaded;
  std::memcpy(bytes_.get(), input + 4, static_cast<size_t>(total - 4));
  loadedBytes_ = static_cast<size_t>(total - 4);
  return static_cast<int64_t>(total);
}

}  // namespace Codecs
