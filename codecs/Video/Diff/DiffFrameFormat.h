#pragma once
// Layout of one coded frame of the difference codec: the header byte and the coded picture
// size of each mode. The sections after the header byte are read by their own coders.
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

}  // namespace Codecs
