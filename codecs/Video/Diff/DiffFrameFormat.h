#pragma once
// Layout of one coded frame of the difference codec: the header byte, the coded picture size
// of each mode, and the bounds checks a reader applies before it trusts any count in a frame.
#include <cstddef>
#include <cstdint>

namespace Codecs {

// Coding modes; a setting of the codec object, never carried in a frame.
enum DiffMode : int32_t {
  kDiffModeWave = 0,       // delta frames code coefficient differences
  kDiffModeObmc = 1,       // motion vectors plus a wavelet-coded residual
  kDiffModeBlockCopy = 2,  // motion vectors only
};

// Header byte: bit 0 marks a delta frame, bit 4 a depth of 16 (never set here, ignored on read).
constexpr uint8_t kDiffKeyHeader = 0x00;
constexpr uint8_t kDiffDeltaHeader = 0x01;
constexpr uint8_t kDiffDepth16Bit = 0x10;
constexpr size_t kDiffHeaderBytes = 1;

inline bool IsDeltaHeader(uint8_t header) { return (header & 0x01) != 0; }

// The motion-predicted modes work on 8 x 8 blocks.
constexpr uint32_t kDiffBlockSize = 8;

// Width or height after rounding down to what the mode codes (multiples of 4 or of 8).
inline uint32_t CodedDimension(uint32_t callerDimension, int32_t mode) {
  return callerDimension & (mode == kDiffModeWave ? 0xFFFCu : 0xFFF8u);
}

inline uint32_t DiffBlockCount(uint32_t codedWidth, uint32_t codedHeight) {
  return (codedWidth / kDiffBlockSize) * (codedHeight / kDiffBlockSize);
}

// Distance between the starts of two rows of a caller's 3-byte picture: padded to 4 bytes.
inline size_t CallerRowStride(uint32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

// Vector section: a 4-byte little-endian bit count N, then floor(N / 8) + 1 bytes of bits.
constexpr size_t kVectorCountBytes = 4;

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Bytes the vector section at `section` occupies, or -1 when the bytes present cannot hold
// the count or the bits it announces, or when it announces more bits than `capacityBits`.
int64_t VectorSectionSize(const uint8_t* section, size_t available, uint64_t capacityBits);

// A coefficient section starts with a count header of 6 bytes (every count below 0x8000) to
// 12 bytes; its word data follows, so a section needs up to 12 bytes beyond its reported size.
constexpr size_t kCountHeaderMaxBytes = 12;
constexpr size_t kCountHeaderMinBytes = 6;

}  // namespace Codecs
