#include "codecs/Video/DiffCore/WaveletFrameCoder.h"

#include <algorithm>
#include <new>

#include "codecs/Video/DiffCore/ColourConversion.h"
#include "codecs/Video/DiffCore/PlaneCopy.h"
#include "kernel/base/Log.h"
#include "platform/core/Clock.h"

namespace Codecs {
namespace {

constexpr uint32_t kSmallestSide = 4;
constexpr uint32_t kLargestSide = 0xFFFF;
// Keeps coefficient positions and section sizes well inside 32 bits.
constexpr uint64_t kLargestPixelCount = 1u << 27;

}  // namespace

CWaveletFrameCoder::CWaveletFrameCoder(uint32_t width, uint32_t height, int format, bool convertOnOutput,
                                       int stopThreshold)
    : format_(format), convertOnOutput_(convertOnOutput) {
  if (width < kSmallestSide || height < kSmallestSide || width > kLargestSide || height > kLargestSide)
    return;
  if (static_cast<uint64_t>(width) * height > kLargestPixelCount) return;
  width_ = width;
  height_ = height;
  pixelCount_ = width * height;
  try {
    // Colour differences keep full resolution, so both layouts are the same.
    const SubbandLayout layout(width, height);
    treeCoder_ = std::make_unique<CPlaneTreeCoder>(layout, layout, stopThreshold);
    transform_ = std::make_unique<CLiftingTransform>(width, height);
    interleaved_.assign(static_cast<size_t>(pixelCount_) * 3, 0);
    planes_.assign(static_cast<size_t>(pixelCount_) * 3, 0);
  } catch (const std::bad_alloc&) {
    treeCoder_.reset();
    transform_.reset();
    interleaved_ = {};
    planes_ = {};
  }
}

bool CWaveletFrameCoder::Valid() const {
  return treeCoder_ && treeCoder_->Valid() && transform_ && !interleaved_.empty() && !planes_.empty();
}

void CWaveletFrameCoder::Split(const int16_t* interleaved) {
  for (uint32_t i = 0; i < pixelCount_; ++i)
    for (int c = 0; c < 3; ++c) planes_[c * static_cast<size_t>(pixelCount_) + i] = interleaved[3 * i + c];
}

void CWaveletFrameCoder::Interleave() {
  for (uint32_t i = 0; i < pixelCount_; ++i)
    for (int c = 0; c < 3; ++c) interleaved_[3 * i + c] = planes_[c * static_cast<size_t>(pixelCount_) + i];
}

int32_t CWaveletFrameCoder::CodePlanes(uint8_t* output, size_t capacity, int64_t budget) {
  const int32_t size = treeCoder_->Encode(Plane(0), Plane(1), Plane(2), output, capacity, budget);
  return size < 0 ? -2 : size;
}

int32_t CWaveletFrameCoder::EncodePicture(const uint8_t* picture, uint8_t* output, size_t capacity,
                                          int64_t budget, const int16_t* reference) {
  if (!Valid()) return kPlanesMissing;
  if (!picture || !output) return kNotCoded;
  RgbToYCbCrForProcessor(picture, interleaved_.data(), pixelCount_);
  transform_->Forward(interleaved_.data());
  Split(interleaved_.data());
  if (reference) {
    for (size_t i = 0; i < planes_.size(); ++i) planes_[i] = static_cast<int16_t>(planes_[i] - reference[i]);
  }
  // The coefficient coding is the costly part of a picture; its time goes to the log, at the
  // per-frame level.
  ZPRKernel::LogScope log("Comress.", ZPRKernel::kLogLevelFrame);
  const uint32_t start = platform::GetTickCount();
  const int32_t size = CodePlanes(output, capacity, budget);
  if (size < 0) return size;
  log.Printf("Timing: %u ms.\n", platform::GetTickCount() - start);
  return size;
}

int32_t CWaveletFrameCoder::EncodePlanes(int16_t* interleaved, uint8_t* output, size_t capacity,
                                         int64_t budget) {
  if (!Valid()) return kPlanesMissing;
  if (!interleaved || !output) return kNotCoded;
  transform_->Forward(interleaved);
  Split(interleaved);
  return CodePlanes(output, capacity, budget);
}

bool CWaveletFrameCoder::DecodeCoefficients(const uint8_t* section, size_t length, int16_t* planes) {
  std::fill(planes, planes + static_cast<size_t>(pixelCount_) * 3, 0);
  if (!section) return false;
  const size_t n = pixelCount_;
  return treeCoder_->Decode(planes, planes + n, planes + 2 * n, section, length);
}

int CWaveletFrameCoder::DecodePicture(const uint8_t* section, size_t length, uint8_t* target,
                                      size_t targetSize, int16_t* reference, bool keyFrame,
                                      bool offsetColour) {
  if (!Valid()) return kPlanesMissing;
  if (!DecodeCoefficients(section, length, planes_.data())) return kUndecodable;
  if (reference) {
    if (!keyFrame) {
      for (size_t i = 0; i < planes_.size(); ++i)
        planes_[i] = static_cast<int16_t>(planes_[i] + reference[i]);
    }
    std::copy(planes_.begin(), planes_.end(), reference);
  }
  Interleave();
  transform_->Inverse(interleaved_.data());
  if (!convertOnOutput_) return 0;

  const bool sixteenBit = format_ == kTwelveBitFormat;
  if (!sixteenBit && format_ != kPackedPixelFormat) return kBadTarget;
  const size_t needed = static_cast<size_t>(pixelCount_) * (sixteenBit ? 2 : 3);
  if (!target || targetSize < needed) return kBadTarget;
  if (sixteenBit) {
    (offsetColour ? YCbCrOffsetToRgb565 : YCbCrToRgb565)(interleaved_.data(), target, pixelCount_);
  } else {
    (offsetColour ? YCbCrOffsetToRgb : YCbCrToRgb)(interleaved_.data(), target, pixelCount_);
  }
  return 0;
}

int CWaveletFrameCoder::DecodePlanes(const uint8_t* section, size_t length) {
  if (!Valid()) return kPlanesMissing;
  if (!DecodeCoefficients(section, length, planes_.data())) return kUndecodable;
  Interleave();
  transform_->Inverse(interleaved_.data());
  return 0;
}

int CWaveletFrameCoder::DecodeReference(const uint8_t* section, size_t length, int16_t* reference,
                                        bool previousWasKey) {
  if (!reference) return kNoReference;
  if (!Valid()) return kKeyUndecodable;
  if (previousWasKey) return DecodeCoefficients(section, length, reference) ? 0 : kKeyUndecodable;
  if (!DecodeCoefficients(section, length, planes_.data())) return kDeltaUndecodable;
  for (size_t i = 0; i < planes_.size(); ++i) reference[i] = static_cast<int16_t>(reference[i] + planes_[i]);
  return 0;
}

}  // namespace Codecs
