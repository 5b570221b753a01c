/*
 * Scales pictures in one of two ways, settled at construction by the filter id. The nearest filter
 * precomputes a source byte offset for every target byte, so resampling is a plain table copy.
 * Other filters build contribution lists per target column and row, then run a horizontal and a
 * vertical pass through 16-bit images owned by the object. Construction reports failure by leaving
 * the table empty or a buffer null, which the readiness check tests before any picture is touched.
 * Filtered calls share those buffers, so one object cannot run two of them at once.
 */
#include "codecs/Image/FrameResampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace Codecs {

namespace {

constexpr int kMaxSide = 65535;

// Nearest source index of target index i: size-scaled in floating point, clamped, truncated.
int NearestIndex(int i, int sourceSize, int targetSize) {
  // Going from 5 samples to 3 picks 0, 1 and 3 (from 0, 1.67 and 3.33). sourceSize must be at
  // least 1, or the clamp's upper bound falls below its lower one.
  const double s = static_cast<double>(sourceSize) * i / targetSize;
  return static_cast<int>(std::clamp(s, 0.0, static_cast<double>(sourceSize - 1)));
}

int BytesPerPixel(int pixelKind) {
  switch (pixelKind) {
    case 1: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 0;
  }
}

std::unique_ptr<int16_t[]> SampleImage(int width, int height) {
  // A failed allocation gives null instead of throwing, because these calls are made outside the
  // constructor's try block.
  return std::unique_ptr<int16_t[]>(new (std::nothrow) int16_t[size_t(width) * height * 3]);
}

}  // namespace

CFrameResampler::CFrameResampler(int pixelKind, int sourceWidth, int sourceHeight, int targetWidth,
                                 int targetHeight, int filterId)
    : filterId_(filterId),
      sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      targetWidth_(targetWidth),
      targetHeight_(targetHeight) {
  const int sides[] = {sourceWidth, sourceHeight, targetWidth, targetHeight};
  sizesValid_ = std::all_of(std::begin(sides), std::end(sides), [](int s) { return s > 0 && s <= kMaxSide; });
  if (!sizesValid_) return;
  try {
    if (filterId == kFilterNearest) {
      BuildOffsetTable(pixelKind);
      return;
    }
    columns_ = BuildContributions(sourceWidth, targetWidth, filterId);
    rows_ = BuildContributions(sourceHeight, targetHeight, filterId);
  } catch (const std::bad_alloc&) {
    // Out of memory: the resampler stays not ready.
    offsets_.clear();
    // Returning here leaves the image pointers null, which is what marks a filtered resampler as
    // not ready.
    return;
  }
  sourceImage_ = SampleImage(sourceWidth, sourceHeight);
  tempImage_ = SampleImage(targetWidth, sourceHeight);
  targetImage_ = SampleImage(targetWidth, targetHeight);
  lineBuffer_ = SampleImage(std::max(sourceWidth, sourceHeight), 1);
}

bool CFrameResampler::IsReady() const {
  if (!sizesValid_) return false;
  if (filterId_ == kFilterNearest) return !offsets_.empty();
  return sourceImage_ && tempImage_ && targetImage_ && lineBuffer_;
}

void CFrameResampler::BuildOffsetTable(int pixelKind) {
  if (pixelKind == 5 || pixelKind == 6) {
    BuildPlanarOffsets();
    return;
  }
  const int b = BytesPerPixel(pixelKind);
  if (b == 0) return;  // kind 2 and unknown kinds copy nothing
  // The product is formed in 64 bits, as two sides of 65535 at 2 bytes a pixel already exceed 32
  // bits. The table then stays empty.
  if (uint64_t(sourceWidth_) * sourceHeight_ * b > UINT32_MAX) return;  // offsets would not fit
  offsets_.reserve(size_t(targetWidth_) * targetHeight_ * b);
  for (int i = 0; i < targetHeight_; ++i) {
    const uint32_t row = uint32_t(NearestIndex(i, sourceHeight_, targetHeight_)) * sourceWidth_;
    for (int v = 0; v < targetWidth_; ++v) {
      // Counted in pixels and turned into bytes below: with a source 4 wide and 3 bytes a pixel,
      // row 1, column 2 is pixel 6, bytes 18 to 20.
      const uint32_t pixel = row + NearestIndex(v, sourceWidth_, targetWidth_);
      for (int k = 0; k < b; ++k) offsets_.push_back(pixel * b + k);
    }
  }
}

// The full-size plane first, then the two quarter planes, each a (target width / 2) x
// (target height / 2) grid sampled from the source's half-size planes.
void CFrameResampler::BuildPlanarOffsets() {
  // A source narrower or lower than 2 pixels has empty quarter planes to sample from.
  if (sourceWidth_ < 2 || sourceHeight_ < 2) return;
  if (uint64_t(sourceWidth_) * sourceHeight_ * 3 / 2 > UINT32_MAX) return;
  offsets_.reserve(size_t(targetWidth_) * targetHeight_ * 12 / 8);
  for (int i = 0; i < targetHeight_; ++i) {
    for (int v = 0; v < targetWidth_; ++v) {
      offsets_.push_back(NearestIndex(v, sourceWidth_, targetWidth_) +
                         uint32_t(sourceWidth_) * NearestIndex(i, sourceHeight_, targetHeight_));
    }
  }
  const int halfSourceW = sourceWidth_ / 2, halfSourceH = sourceHeight_ / 2;
  const int halfTargetW = targetWidth_ / 2, halfTargetH = targetHeight_ / 2;
  const uint32_t plane = uint32_t(sourceWidth_) * sourceHeight_;
  const uint32_t quarter = uint32_t(halfSourceW) * halfSourceH;
  // Half sizes round down, so a 5 x 5 source has its quarter planes at bytes 25 and 29, each 2 x
  // 2.
  for (uint32_t base : {plane, plane + quarter}) {
    for (int y = 0; y < halfTargetH; ++y) {
      for (int x = 0; x < halfTargetW; ++x) {
        offsets_.push_back(base + NearestIndex(x, halfSourceW, halfTargetW) +
                           uint32_t(halfSourceW) * NearestIndex(y, halfSourceH, halfTargetH));
      }
    }
  }
}

bool CFrameResampler::Resample(const uint8_t* source, uint8_t* target) {
  if (!source || !target || !IsReady()) return false;
  if (filterId_ == kFilterNearest) {
    for (size_t k = 0; k < offsets_.size(); ++k) target[k] = source[offsets_[k]];
    return true;
  }
  ResampleFiltered(source, target);
  return true;
}

// Sum of weight x sample, each product truncated towards zero, clamped to a byte's range.
int16_t CFrameResampler::WeightedSum(const ContributionList& list, int channel) const {
  int sum = 0;
  for (const Contribution& c : list) {
    // Truncating each product loses fractions: weights of 0.5 over two samples of 101 give 50 + 50
    // = 100.
    sum += static_cast<int>(c.weight * lineBuffer_[c.index * 3 + channel]);
  }
  return static_cast<int16_t>(std::clamp(sum, 0, 255));
}

void CFrameResampler::ResampleFiltered(const uint8_t* source, uint8_t* target) {
  const size_t sourceSamples = size_t(sourceWidth_) * sourceHeight_ * 3;
  for (size_t k = 0; k < sourceSamples; ++k) sourceImage_[k] = source[k];

  // Horizontal pass: every source row to target width.
  for (int y = 0; y < sourceHeight_; ++y) {
    // WeightedSum reads from the line buffer alone, so each pass first copies its row or column
    // there.
    std::memcpy(lineBuffer_.get(), &sourceImage_[size_t(y) * sourceWidth_ * 3],
                size_t(sourceWidth_) * 3 * sizeof(int16_t));
    int16_t* out = &tempImage_[size_t(y) * targetWidth_ * 3];
    for (int x = 0; x < targetWidth_; ++x) {
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = WeightedSum(columns_[x], c);
    }
  }
  // Vertical pass: every column of the intermediate image to target height.
  for (int x = 0; x < targetWidth_; ++x) {
    for (int y = 0; y < sourceHeight_; ++y) {
      // Gathers the column into adjacent pixels, so that a contribution's index now means a source
      // row. This is done once and serves all target rows.
      std::memcpy(&lineBuffer_[size_t(y) * 3], &tempImage_[(size_t(y) * targetWidth_ + x) * 3],
                  3 * sizeof(int16_t));
    }
    for (int y = 0; y < targetHeight_; ++y) {
      int16_t* out = &targetImage_[(size_t(y) * targetWidth_ + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = WeightedSum(rows_[y], c);
    }
  }
  const size_t targetSamples = size_t(targetWidth_) * targetHeight_ * 3;
  // The samples were clamped to 0..255 by WeightedSum, so the mask changes no value.
  for (size_t k = 0; k < targetSamples; ++k) target[k] = static_cast<uint8_t>(targetImage_[k] & 0xFF);
}

}  // namespace Codecs
