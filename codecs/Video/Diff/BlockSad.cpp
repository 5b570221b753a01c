/*
 * Sums absolute differences between two blocks in three interchangeable forms, with SelectSad8x8
 * mapping a kind to a function and PreferredSadKind choosing the kind from the processor's
 * features. Each form takes the best sum so far and gives up once a candidate cannot, or seems
 * unlikely to, beat it. A result below best is therefore the exact sum, while any other result
 * only means that the candidate lost.
 */
#include "codecs/Video/Diff/BlockSad.h"

#include <cstdlib>

#include "codecs/Common/ProcessorFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Codecs {
namespace {

#if defined(__SSE2__)
inline __m128i LoadRow8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Sum of the 16-bit lanes of v (each at most 16 x 255, so no lane overflows).
inline uint32_t SumU16(__m128i v) {
  const __m128i sums = _mm_madd_epi16(v, _mm_set1_epi16(1));
  const __m128i pairs = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128i total = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(total));
}

inline uint32_t SaturatingRow(const uint8_t* a, const uint8_t* b, int size) {
  const __m128i zero = _mm_setzero_si128();
  if (size == 8) {
    const __m128i va = LoadRow8(a), vb = LoadRow8(b);
    // Saturating subtraction leaves 0 in whichever direction would go negative, so OR gives the
    // absolute difference: 10 and 13 yield 0 and 3, hence 3.
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
    return SumU16(_mm_unpacklo_epi8(diff, zero));
  }
  // Any size other than 8 reads 16 bytes here, so callers must pass 8 or 16.
  const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i diff = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
  return SumU16(_mm_add_epi16(_mm_unpacklo_epi8(diff, zero), _mm_unpackhi_epi8(diff, zero)));
}
#else
inline uint32_t SaturatingRow(const uint8_t* a, const uint8_t* b, int size) {
  uint32_t sum = 0;
  for (int i = 0; i < size; ++i) sum += static_cast<uint32_t>(std::abs(a[i] - b[i]));
  return sum;
}
#endif

// Sample offsets (column, row) of the interleaved form: each step takes (u, v) and the three
// points 4 columns, 4 rows and both away.
constexpr uint8_t kInterleavedSteps[16][2] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {1, 1}, {3, 3}, {3, 1}, {1, 3},
                                              {1, 0}, {3, 2}, {0, 1}, {2, 3}, {3, 0}, {1, 2}, {2, 1}, {0, 3}};

}  // namespace

uint32_t SadPacked8x8(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                      uint32_t best) {
  uint32_t sum = 0;
  for (int row = 0; row < 8; ++row, a += aStride, b += bStride) {
#if defined(__SSE2__)
    sum += static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(LoadRow8(a), LoadRow8(b))));
#else
    sum += SaturatingRow(a, b, 8);
#endif
    if (sum >= best) break;
  }
  return sum;
}

uint32_t SadSaturating(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride, int size,
                       uint32_t best) {
  uint32_t sum = 0;
  for (int row = 0; row < size; ++row, a += aStride, b += bStride) {
    sum += SaturatingRow(a, b, size);
    if (sum >= best) break;
  }
  return sum;
}

// Samples are spread over the block, 4 a step, so that a partial sum can stand for the whole. The
// 16 steps hit each of the 64 samples once.
uint32_t SadInterleaved8x8(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                           uint32_t best) {
  uint64_t sum = 0;
  for (int k = 0; k < 16; ++k) {
    const int u = kInterleavedSteps[k][0], v = kInterleavedSteps[k][1];
    for (int dy = 0; dy <= 4; dy += 4)
      for (int dx = 0; dx <= 4; dx += 4)
        sum +=
            static_cast<uint64_t>(std::abs(a[(v + dy) * aStride + u + dx] - b[(v + dy) * bStride + u + dx]));
    // Compares the sum scaled up to 16 steps with best: for a best of 400 the search ends at 25
    // after one step or 100 after four. Unlike the row forms, this can drop a block whose full sum
    // would have been lower, so the kinds may pick different matches.
    if (best != kNoBestSad && 16 * sum >= uint64_t{best} * uint64_t(k + 1)) return best;
  }
  return static_cast<uint32_t>(sum);
}

Sad8x8Function SelectSad8x8(int32_t kind) {
  switch (kind) {
    case kSadPacked: return SadPacked8x8;
    case kSadSaturating:
      return [](const uint8_t* a, ptrdiff_t as, const uint8_t* b, ptrdiff_t bs, uint32_t best) {
        return SadSaturating(a, as, b, bs, 8, best);
      };
    // Unknown kinds also land here, so the result is never null.
    default: return SadInterleaved8x8;
  }
}

int32_t PreferredSadKind() {
  const ProcessorFeatures f = DetectProcessorFeatures();
  if (f.sseForm) return kSadPacked;
  if (f.mmxForm) return kSadSaturating;
  return kSadInterleaved;
}

}  // namespace Codecs
