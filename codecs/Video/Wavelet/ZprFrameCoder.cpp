/*
 * Converts a picture to luma and half-size chroma planes, codes them whole or as differences from
 * a reference, and writes the result as a header word and coded words, most significant byte
 * first. Each coded frame is decoded again into the reference, so the next difference starts from
 * the receiver's picture and coding loss does not build up. A dropped frame succeeds with length 0
 * and leaves the reference alone. Encode relies on its order: admission, plan, budget, coding,
 * reference update, settlement.
 */
#include "codecs/Video/Wavelet/ZprFrameCoder.h"

#include <algorithm>
#include <new>

#include "platform/core/ByteOrder.h"

namespace Codecs {

static_assert(CWaveletCoder::kLargestCodedWords <= ZprFrameCoder::kWordBufferWords,
              "the largest coded frame must fit the word buffer");

namespace {
// The least a frame's budget is moved down to: eight bytes for each plane stream's reserved
// words beside a few coded ones.
constexpr int64_t kSmallestBudget = 96;
}  // namespace

void PictureToPlanes(const uint8_t* picture, uint32_t width, uint32_t height, bool colour, int32_t* planes) {
  const size_t pixels = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = picture + i * 3;
    // The weights add up to 32768, so the shift by 15 keeps luma within 0..255 without a clamp:
    // white gives 255 * 32768 >> 15 = 255.
    planes[i] = (9798 * p[0] + 19235 * p[1] + 3735 * p[2]) >> 15;
  }
  if (!colour) return;
  // Width and height must be even, as each chroma sample averages a 2 x 2 block; an odd last
  // column or row would be left out.
  const uint32_t chromaWidth = width / 2, chromaHeight = height / 2;
  int32_t* cb = planes + pixels;
  int32_t* cr = cb + static_cast<size_t>(chromaWidth) * chromaHeight;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (uint32_t i = 0; i < chromaHeight; ++i) {
    const uint8_t* top = picture + 2 * i * rowBytes;
    const uint8_t* bottom = top + rowBytes;
    for (uint32_t j = 0; j < chromaWidth; ++j) {
      int32_t a[3];
      for (int k = 0; k < 3; ++k) {
        const size_t left = 6 * j + k, right = left + 3;
        a[k] = (top[left] + top[right] + bottom[left] + bottom[right]) >> 2;
      }
      const size_t at = static_cast<size_t>(i) * chromaWidth + j;
      // Each chroma row of weights sums to zero, so any grey gives exactly 128. The extremes also
      // fit a byte: a[2] = 255 with the others 0 gives 127 + 128 = 255, and the opposite case
      // gives -128 + 128 = 0.
      cb[at] = ((16384 * a[2] - 10857 * a[1] - 5527 * a[0]) >> 15) + 128;
      cr[at] = ((16384 * a[0] - 13719 * a[1] - 2665 * a[2]) >> 15) + 128;
    }
  }
}

ZprFrameCoder::ZprFrameCoder(uint32_t width, uint32_t height, float frameRate, int32_t bitRate, bool colour)
    : width_(width),
      height_(height),
      colour_(colour),
      rateControl_(frameRate, bitRate),
      bank_(frameRate, bitRate) {}

std::unique_ptr<ZprFrameCoder> ZprFrameCoder::Create(uint32_t width, uint32_t height, float frameRate,
                                                     int32_t bitRate, bool colour) {
  std::unique_ptr<ZprFrameCoder> coder(new (std::nothrow)
                                           ZprFrameCoder(width, height, frameRate, bitRate, colour));
  if (!coder) return nullptr;
  coder->coder_ = CWaveletCoder::Create(width, height, 20000, 20000, colour);
  if (!coder->coder_) return nullptr;
  const size_t values = coder->coder_->PlaneValues();
  // Zeroed, like every buffer of the coder, so that the first picture finds its memory in place.
  coder->words_.reset(new (std::nothrow) uint32_t[kWordBufferWords]());
  coder->current_.reset(new (std::nothrow) int32_t[values]());
  coder->reference_.reset(new (std::nothrow) int32_t[values]());
  if (!coder->words_ || !coder->current_ || !coder->reference_) return nullptr;
  return coder;
}

bool ZprFrameCoder::Encode(const uint8_t* picture, uint8_t* out, size_t capacity, size_t& length, bool& key) {
  length = 0;
  key = false;
  // Checked before any state changes; the writes below rely on it and test no bounds themselves.
  if (!picture || !out || capacity < kLargestFrameBytes) return false;
  const size_t values = coder_->PlaneValues();
  const size_t lumaValues = static_cast<size_t>(width_) * height_;
  if (!bank_.Admit()) {
    lastPlan_ = FramePlan{};  // dropped to pay off the stream's debt; the plan's state stays
    return true;
  }
  PictureToPlanes(picture, width_, height_, colour_, current_.get());
  lastPlan_ =
      rateControl_.Plan(current_.get(), reference_.get(), lumaValues, static_cast<int64_t>(bank_.Balance()));
  if (lastPlan_.kind == FrameKind::Dropped) {
    bank_.Settle(0);
    return true;
  }
  lastPlan_.budget = bank_.Adjust(lastPlan_.budget, kSmallestBudget);

  key = lastPlan_.kind == FrameKind::Key;
  // From here current_ holds signed differences, and after the decode below, the decoded planes.
  if (!key)
    for (size_t i = 0; i < values; ++i) current_[i] -= reference_[i];
  const uint32_t count =
      coder_->Encode(current_.get(), words_.get(), lastPlan_.LumaBudget(), lastPlan_.ChromaBudget());
  // Decode the words again so the reference is exactly what a decoder will hold.
  coder_->Decode(words_.get(), current_.get(), count);
  // Clamped like the receiver's 0..255 samples: a reference of 250 plus a decoded 9 is stored as
  // 255, not 259.
  for (size_t i = 0; i < values; ++i) {
    const int64_t base = key ? 0 : reference_[i];
    reference_[i] = static_cast<int32_t>(std::clamp<int64_t>(base + current_[i], 0, 255));
  }

  // Bits 0-29 count the frames since the last reset (wrapping within them), bit 30 colour,
  // bit 31 key frame.
  const uint32_t header =
      (rateControl_.FramesSinceKey() & 0x3FFFFFFFu) | (colour_ ? 0x40000000u : 0) | (key ? 0x80000000u : 0);
  // Must follow the header, which carries the counter as it stood before this frame was recorded.
  rateControl_.FrameCoded();
  platform::StoreBE32(out, header);
  for (uint32_t i = 0; i < count; ++i) platform::StoreBE32(out + 4 + size_t{i} * 4, words_[i]);
  // The header counts towards the length: 100 coded words make 404 bytes, and that total is what
  // the bank is charged.
  length = (size_t{count} + 1) * 4;
  bank_.Settle(length);
  return true;
}

}  // namespace Codecs
