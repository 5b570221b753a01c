/*
 * Turns the byte frames of a video stream into pictures of three bytes per pixel. Decode picks
 * grey or colour from the first header byte, loads the words after the four-byte header, lets the
 * wavelet coder fill planes_, folds those values into accumulator_ and converts the result. The
 * accumulator carries the picture from frame to frame, so one decoder must get a stream's frames
 * in order.
 */
#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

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
  decoder->accumulator_.reset(new (std::nothrow) int32_t[values]());
  if (!decoder->words_ || !decoder->planes_ || !decoder->accumulator_) return nullptr;
  // The coder for colour frames, which encoders send unless told otherwise, is made now rather
  // than in the first Decode; a grey stream makes its own there.
  decoder->UseCoderFor(true);
  return decoder;
}

bool WaveletFrameDecoder::UseCoderFor(bool colour) {
  if (coder_ && coder_->IsColour() != colour) coder_.reset();
  // The old coder is freed before its replacement is made, so the two never hold memory together.
  // After a failure coder_ stays empty and the next frame tries again.
  if (!coder_) coder_ = CWaveletCoder::Create(width_, height_, 20000, 20000, colour);
  return coder_ != nullptr;
}

void WaveletFrameDecoder::LoadWords(const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + static_cast<size_t>(i) * 4;
    words_[i] = bigEndianWords_ ? platform::LoadBE32(p) : platform::LoadLE32(p);
  }
}

void WaveletFrameDecoder::Accumulate(bool keyFrame, size_t values) {
  for (size_t i = 0; i < values; ++i) {
    const int64_t base = keyFrame ? 0 : accumulator_[i];
    // The clamped value is what gets stored, so later differences build on it: 250 plus 10 is kept
    // as 255, and a following -10 gives 245. The 64-bit sum cannot overflow, whatever the plane
    // holds.
    accumulator_[i] = ClampByte(base + planes_[i]);
  }
}

bool WaveletFrameDecoder::Decode(const uint8_t* data, size_t length, bool keyFrame, uint8_t* picture) {
  if (!data || !picture || length < 4) return false;
  // One to three bytes left after the last whole word are ignored. The next check keeps LoadWords
  // inside words_.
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
    // Before the first key frame a difference has nothing to build on, so the picture is all zero
    // bytes and the accumulator stays untouched.
    std::memset(picture, 0, static_cast<size_t>(width_) * height_ * 3);
    return true;
  }
  // For a grey frame this covers luma only, and the accumulator's chroma part keeps its earlier
  // values.
  Accumulate(keyFrame, coder_->PlaneValues());
  PlanesToPicture(accumulator_.get(), width_, height_, colour, picture);
  return true;
}

void PlanesToPicture(const int32_t* planes, uint32_t width, uint32_t height, bool colour, uint8_t* picture) {
  const size_t lumaValues = static_cast<size_t>(width) * height;
  const int32_t* cb = planes + lumaValues;
  const int32_t* cr = cb + lumaValues / 4;
  const uint32_t chromaWidth = width / 2;
  uint8_t* out = picture;
  // Rows are written bottom up: the plane's last row becomes the picture's first.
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
      // The factors are scaled by 16384, which the shift takes out again, rounding down: b = 100
      // makes first 140, and b = -100 makes it -141.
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
