#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "codecs/Common/PixelVectors.h"
#include "platform/core/ByteOrder.h"

namespace Codecs {
namespace {

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

std::unique_ptr<WaveletFrameDecoder> WaveletFrameDecoder::Create(uint32_t width, uint32_t height,
                                                                 bool bigEndianWords) {
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return nullptr;
  if (width > CWaveletCoder::kLargestSide || height > CWaveletCoder::kLargestSide) return nullptr;
  std::unique_ptr<WaveletFrameDecoder> decoder(new (std::nothrow) WaveletFrameDecoder);
  if (!decoder) return nullptr;
  const size_t values = static_cast<size_t>(width) * height * 3 / 2;
  decoder->width_ = width;
  decoder->height_ = height;
  decoder->bigEndianWords_ = bigEndianWords;
  decoder->words_.reset(new (std::nothrow) uint32_t[kLargestFrameWords]);
  // Zeroed so that planes a damaged first frame never reaches read as black, not as garbage.
  decoder->planes_.reset(new (std::nothrow) int32_t[values]());
  decoder->accumulator_.reset(new (std::nothrow) uint8_t[values]());
  decoder->terms_.reset(new (std::nothrow) int16_t[static_cast<size_t>(width / 2) * 3]);
  if (!decoder->words_ || !decoder->planes_ || !decoder->accumulator_ || !decoder->terms_) return nullptr;
  // Colour is what the encoders send; its coder is made now rather than inside the first frame.
  if (!decoder->UseCoderFor(true)) return nullptr;
  return decoder;
}

bool WaveletFrameDecoder::UseCoderFor(bool colour) {
  if (coder_ && coder_->IsColour() != colour) coder_.reset();
  if (!coder_) coder_ = CWaveletCoder::Create(width_, height_, 20000, 20000, colour);
  return coder_ != nullptr;
}

void WaveletFrameDecoder::LoadWords(const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + static_cast<size_t>(i) * 4;
    words_[i] = bigEndianWords_ ? platform::LoadBE32(p) : platform::LoadLE32(p);
  }
}

bool WaveletFrameDecoder::Decode(const uint8_t* data, size_t length, bool keyFrame, uint8_t* picture) {
  if (!data || !picture || length < 4) return false;
  const size_t count = (length - 4) / 4;
  if (count > kLargestFrameWords) return false;
  const bool colour = (data[0] & 0x40) != 0;
  if (!UseCoderFor(colour)) return false;
  LoadWords(data + 4, static_cast<uint32_t>(count));
  // A frame whose counts fail leaves the planes it did not reach as they were.
  coder_->Decode(words_.get(), planes_.get(), static_cast<uint32_t>(count));
  if (keyFrame) {
    keySeen_ = true;
  } else if (!keySeen_) {
    std::memset(picture, 0, static_cast<size_t>(width_) * height_ * 3);
    return true;
  }
  ShowPicture(keyFrame, colour, picture);
  return true;
}

namespace {

// New samples: a key frame's plane values, or a delta frame's added to the picture's, clamped to
// 0..255. Eight at a time the values saturate to 16 bits first, which clamps alike.
void AddClamped(bool keyFrame, const int32_t* values, uint8_t* samples, uint32_t count) {
  uint32_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 4)));
    __m128i sum = v;
    if (!keyFrame) {
      const __m128i old = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + i)), zero);
      sum = _mm_adds_epi16(v, old);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + i), _mm_packus_epi16(sum, sum));
  }
  for (; i < count; ++i) samples[i] = ClampByte((keyFrame ? 0 : int64_t{samples[i]}) + values[i]);
}

// The colour terms of a chroma sample pair (a = Cb - 128, b = Cr - 128).
int32_t FirstTerm(int32_t, int32_t b) { return (22970 * b) >> 14; }
int32_t SecondTerm(int32_t a, int32_t b) { return (-5638 * a - 11700 * b) >> 14; }
int32_t ThirdTerm(int32_t a, int32_t) { return (29032 * a) >> 14; }

}  // namespace

void WaveletFrameDecoder::UpdateChromaRow(bool keyFrame, uint32_t chromaRow) {
  const uint32_t chromaWidth = width_ / 2;
  const size_t lumaValues = static_cast<size_t>(width_) * height_;
  const size_t at = static_cast<size_t>(chromaRow) * chromaWidth;
  uint8_t* cb = accumulator_.get() + lumaValues + at;
  uint8_t* cr = cb + lumaValues / 4;
  AddClamped(keyFrame, planes_.get() + lumaValues + at, cb, chromaWidth);
  AddClamped(keyFrame, planes_.get() + lumaValues + lumaValues / 4 + at, cr, chromaWidth);
  int16_t* first = terms_.get();
  int16_t* second = first + chromaWidth;
  int16_t* third = second + chromaWidth;
  // The products and their sums are exact in 32 bits; the terms are small (below 256).
  const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
  const __m128i firstWeights = PairWeights(0, 22970), secondWeights = PairWeights(-5638, -11700),
                thirdWeights = PairWeights(29032, 0);
  uint32_t x = 0;
  for (; x + 8 <= chromaWidth; x += 8) {
    const __m128i a = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x)), zero), centre);
    const __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x)), zero), centre);
    const __m128i low = _mm_unpacklo_epi16(a, b), high = _mm_unpackhi_epi16(a, b);
    auto term = [&](__m128i weights) {
      return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(low, weights), 14),
                             _mm_srai_epi32(_mm_madd_epi16(high, weights), 14));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + x), term(firstWeights));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + x), term(secondWeights));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(third + x), term(thirdWeights));
  }
  for (; x < chromaWidth; ++x) {
    const int32_t a = cb[x] - 128, b = cr[x] - 128;
    first[x] = static_cast<int16_t>(FirstTerm(a, b));
    second[x] = static_cast<int16_t>(SecondTerm(a, b));
    third[x] = static_cast<int16_t>(ThirdTerm(a, b));
  }
}

void WaveletFrameDecoder::ShowPicture(bool keyFrame, bool colour, uint8_t* picture) {
  const uint32_t chromaWidth = width_ / 2;
  const int16_t* first = terms_.get();
  const int16_t* second = first + chromaWidth;
  const int16_t* third = second + chromaWidth;
  uint8_t* out = picture;
  for (uint32_t row = height_; row-- > 0;) {
    const size_t at = static_cast<size_t>(row) * width_;
    uint8_t* luma = accumulator_.get() + at;
    AddClamped(keyFrame, planes_.get() + at, luma, width_);
    if (!colour) {
      for (uint32_t x = 0; x < width_; ++x, out += 3) out[0] = out[1] = out[2] = luma[x];
      continue;
    }
    // Rows are written bottom up and the height is even, so the lower row of each pair comes
    // first and brings the chroma row they share up to date.
    if (row % 2 != 0 || row + 1 == height_) UpdateChromaRow(keyFrame, row / 2);
    uint32_t x = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width_; x += 16, out += 48) {
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
      const __m128i yLow = _mm_unpacklo_epi8(y, zero), yHigh = _mm_unpackhi_epi8(y, zero);
      auto bytes = [&](const int16_t* terms) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(terms + x / 2));
        return _mm_packus_epi16(_mm_adds_epi16(yLow, _mm_unpacklo_epi16(t, t)),
                                _mm_adds_epi16(yHigh, _mm_unpackhi_epi16(t, t)));
      };
      StoreSixteenPixels(bytes(first), bytes(second), bytes(third), out);
    }
    for (; x < width_; ++x, out += 3) {
      out[0] = ClampByte(int64_t{luma[x]} + first[x / 2]);
      out[1] = ClampByte(int64_t{luma[x]} + second[x / 2]);
      out[2] = ClampByte(int64_t{luma[x]} + third[x / 2]);
    }
  }
}

void PlanesToPicture(const int32_t* planes, uint32_t width, uint32_t height, bool colour, uint8_t* picture) {
  const size_t lumaValues = static_cast<size_t>(width) * height;
  const int32_t* cb = planes + lumaValues;
  const int32_t* cr = cb + lumaValues / 4;
  const uint32_t chromaWidth = width / 2;
  uint8_t* out = picture;
  for (uint32_t row = height; row-- > 0;) {
    const int32_t* y = planes + static_cast<size_t>(row) * width;
    const size_t chromaRow = static_cast<size_t>(row / 2) * chromaWidth;
    if (!colour) {
      for (uint32_t x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = ClampByte(y[x]);
      continue;
    }
    // Each chroma sample serves two neighbouring pixels: its three terms are worked out once.
    for (uint32_t x = 0; x < width; x += 2) {
      const int64_t a = cb[chromaRow + x / 2] - 128;
      const int64_t b = cr[chromaRow + x / 2] - 128;
      const int64_t first = (22970 * b) >> 14, second = (-5638 * a - 11700 * b) >> 14, third = (29032 * a) >> 14;
      for (uint32_t i = x; i < x + 2 && i < width; ++i, out += 3) {
        const int64_t luma = y[i];
        out[0] = ClampByte(luma + first);
        out[1] = ClampByte(luma + second);
        out[2] = ClampByte(luma + third);
      }
    }
  }
}

}  // namespace Codecs
