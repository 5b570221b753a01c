#pragma once
// Sums of absolute differences between two blocks of bytes, the inner loop of the motion
// searches. Each form may stop early once a candidate is judged unable to beat `best` and
// then returns a value of at least `best`; a candidate that is kept gets its exact sum.
#include <cstddef>
#include <cstdint>

namespace Codecs {

// Which early-termination rule (and vector form) the OBMC search uses; chosen from the
// processor's features.
enum SadKind : int32_t {
  kSadInterleaved = 0,  // plain code; samples visited spread over the block, statistical rejection
  kSadSaturating = 2,   // |a - b| from two saturating subtractions; stop after a row at `best`
  kSadPacked = 4,       // packed sum-of-differences instruction; stop after a row at `best`
};

constexpr uint32_t kNoBestSad = UINT32_MAX;

// 8 x 8 block a (aStride bytes a row) against b (bStride bytes a row).
uint32_t SadPacked8x8(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                      uint32_t best);

// size x size block (size 8 or 16).
uint32_t SadSaturating(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride, int size,
                       uint32_t best);

// Visits 4 samples at a time in an order that spreads them over the 8 x 8 block and rejects
// the candidate once 16 x partial sum >= best x steps taken: then it returns `best`. Unlike
// the other forms this may reject a candidate whose full sum would have been smaller.
uint32_t SadInterleaved8x8(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                           uint32_t best);

using Sad8x8Function = uint32_t (*)(const uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t);

// The 8 x 8 routine of a kind; an unknown kind gets the interleaved one.
Sad8x8Function SelectSad8x8(int32_t kind);

// The kind the processor supports best: packed with the SSE integer instructions, saturating
// with MMX, otherwise interleaved.
int32_t PreferredSadKind();

}  // namespace Codecs
