#pragma once
// Vector helpers shared by the decoders' colour conversions (SSE2, which every x86-64 processor
// has).
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace Codecs {

// Writes sixteen 3-byte pixels (48 bytes, nothing beyond them) from the vectors of their first,
// second and third bytes.
inline void StoreSixteenPixels(__m128i first, __m128i second, __m128i third, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pairsLow = _mm_unpacklo_epi8(first, second), pairsHigh = _mm_unpackhi_epi8(first, second);
  const __m128i thirdsLow = _mm_unpacklo_epi8(third, zero), thirdsHigh = _mm_unpackhi_epi8(third, zero);
  // Four pixels a round, each as 32 bits (b0, b1, b2, 0): each 64-bit half holds two of them; the
  // second is moved down against the first, then the gap between the halves is closed.
  const __m128i quads[4] = {_mm_unpacklo_epi16(pairsLow, thirdsLow), _mm_unpackhi_epi16(pairsLow, thirdsLow),
                            _mm_unpacklo_epi16(pairsHigh, thirdsHigh), _mm_unpackhi_epi16(pairsHigh, thirdsHigh)};
  for (const __m128i& quad : quads) {
    const __m128i firstOfPair = _mm_and_si128(quad, _mm_set1_epi64x(0x0000000000FFFFFF));
    const __m128i secondOfPair = _mm_and_si128(_mm_srli_epi64(quad, 8), _mm_set1_epi64x(0x0000FFFFFF000000));
    const __m128i six = _mm_or_si128(firstOfPair, secondOfPair);
    const __m128i packed = _mm_or_si128(_mm_and_si128(six, _mm_set_epi64x(0, -1)),
                                        _mm_srli_si128(_mm_and_si128(six, _mm_set_epi64x(-1, 0)), 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(out + 8, &last, 4);
    out += 12;
  }
}

// (Cb, Cr) pair weights for _mm_madd_epi16: each 32-bit lane gives cbWeight * Cb + crWeight * Cr
// exactly.
inline __m128i PairWeights(int16_t cbWeight, int16_t crWeight) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(cbWeight)) |
                        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(crWeight)) << 16));
}

}  // namespace Codecs
