/*
 * Encoding converts a picture to colour planes, lifts them in interleaved order, splits them into
 * three separate planes and passes those to the tree coder. Decoding runs the other way: the tree
 * coder fills the separate planes, a reference is optionally brought up to date, and the inverse
 * transform hands rows to a sink that stores pixels or planes. References hold transform
 * coefficients, not pixels, so deltas are formed after the forward transform and added before the
 * inverse. Both directions share the same work buffers, so calls on one object must not overlap.
 */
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

// A size out of range returns before anything is allocated, leaving the dimensions at 0 and the
// pointers null, which Valid() reports. A failed allocation instead keeps the dimensions but drops
// all four buffers and helpers together, so no half-built coder remains.
CWaveletFrameCoder::CWaveletFrameCoder(uint32_t width, uint32_t height, int format, bool convertOnOutput,
                                       int stopThreshold)
    : format_(format), convertOnOutput_(convertOnOutput) {
  if (width < kSmallestSide || height < kSmallestSide || width > kLargestSide || height > kLargestSide)
    return;
  // The product is limited as well as the sides: 16384 x 8192 is exactly 2^27 and passes, while
  // 65535 x 65535 has legal sides but is refused here.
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

// Sample c of pixel i moves from 3 * i + c to c * pixelCount_ + i. In a 4 x 4 picture the Cb
// sample of pixel 5 goes from index 16 to index 21. The zero flag is dropped first because the
// planes now hold encoder data that the next decode has to clear.
void CWaveletFrameCoder::Split(const int16_t* interleaved) {
  planesZero_ = false;
  for (uint32_t i = 0; i < pixelCount_; ++i)
    for (int c = 0; c < 3; ++c) planes_[c * static_cast<size_t>(pixelCount_) + i] = interleaved[3 * i + c];
}

int32_t CWaveletFrameCoder::CodePlanes(uint8_t* output, size_t capacity, int64_t budget) {
  const int32_t size = treeCoder_->Encode(Plane(0), Plane(1), Plane(2), output, capacity, budget);
  // Every negative coder result becomes kNotCoded, so -1 keeps its single meaning of missing
  // planes.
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
    // The difference is cut to 16 bits, and the decoder's addition is cut the same way, so a wrap
    // cancels out: 30000 - (-10000) is stored as -25536, and adding -10000 to that gives 30000
    // again.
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

// Planes other than the coder's own are cleared on each call, since nothing tracks their content.
// For its own planes the flag is set before decoding, as a promise that the caller zeroes the
// coefficients once it has used them; DecodeToRows and DecodeReference both do. Clearing comes
// before the section check, so even a null section leaves the planes zeroed.
bool CWaveletFrameCoder::DecodeCoefficients(const uint8_t* section, size_t length, int16_t* planes) {
  const bool own = planes == planes_.data();
  if (!own || !planesZero_) std::fill(planes, planes + static_cast<size_t>(pixelCount_) * 3, 0);
  if (own) planesZero_ = true;
  if (!section) return false;
  const size_t n = pixelCount_;
  if (treeCoder_->Decode(planes, planes + n, planes + 2 * n, section, length)) return true;
  if (own) planesZero_ = false;  // a section that fails may have been decoded in part
  return false;
}

// Rows as pixels, converted from the three component rows.
class CWaveletFrameCoder::PixelRows final : public CLiftingTransform::RowSink {
 public:
  // The conversion is picked once here, so Row() makes one indirect call per row without testing
  // the format again.
  PixelRows(uint8_t* target, uint32_t width, bool sixteenBit, bool offsetColour)
      : target_(target), width_(width), bytes_(sixteenBit ? 2 : 3) {
    if (sixteenBit)
      convert_ = offsetColour ? SeparateYCbCrOffsetToRgb565 : SeparateYCbCrToRgb565;
    else
      convert_ = offsetColour ? SeparateYCbCrOffsetToRgb : SeparateYCbCrToRgb;
  }
  void Row(uint32_t y, const int16_t* luma, const int16_t* cb, const int16_t* cr) override {
    // Rows are packed without padding: at width 320 with 3 bytes a pixel, row 2 starts at byte
    // 1920.
    convert_(luma, cb, cr, target_ + static_cast<size_t>(y) * width_ * bytes_, width_);
  }

 private:
  uint8_t* target_;
  uint32_t width_;
  size_t bytes_;
  void (*convert_)(const int16_t*, const int16_t*, const int16_t*, uint8_t*, uint32_t);
};

// Rows into the interleaved planes.
class CWaveletFrameCoder::PlaneRows final : public CLiftingTransform::RowSink {
 public:
  PlaneRows(int16_t* planes, uint32_t width) : planes_(planes), width_(width) {}
  void Row(uint32_t y, const int16_t* luma, const int16_t* cb, const int16_t* cr) override {
    int16_t* row = planes_ + static_cast<size_t>(y) * width_ * 3;
    for (uint32_t x = 0; x < width_; ++x, row += 3) {
      row[0] = luma[x];
      row[1] = cb[x];
      row[2] = cr[x];
    }
  }

 private:
  int16_t* planes_;
  uint32_t width_;
};

int CWaveletFrameCoder::DecodeToRows(const uint8_t* section, size_t length, int16_t* reference, bool keyFrame,
                                     CLiftingTransform::RowSink& rows) {
  if (!Valid()) return kPlanesMissing;
  // Decoding goes to the coder's own planes first, so a section that fails leaves the reference
  // untouched.
  if (!DecodeCoefficients(section, length, planes_.data())) return kUndecodable;
  int16_t* source = planes_.data();
  if (reference) {
    // The reference takes this frame's coefficients (added to it for a delta frame) and the
    // transform reads them there; the planes are cleared in the same pass.
    const size_t n = planes_.size();
    int16_t* decoded = planes_.data();
    if (keyFrame) {
      for (size_t i = 0; i < n; ++i) reference[i] = decoded[i];
    } else {
      for (size_t i = 0; i < n; ++i) reference[i] = static_cast<int16_t>(reference[i] + decoded[i]);
    }
    std::fill(decoded, decoded + n, int16_t{0});
    source = reference;
  }
  const size_t n = pixelCount_;
  int16_t* const components[3] = {source, source + n, source + 2 * n};
  // The transform clears what it reads only when the source is the coder's own planes, which keeps
  // the promise behind planesZero_. A reference must keep its coefficients for the next delta
  // frame.
  transform_->InverseToRows(components, source == planes_.data(), rows);
  return 0;
}

int CWaveletFrameCoder::DecodePicture(const uint8_t* section, size_t length, uint8_t* target,
                                      size_t targetSize, int16_t* reference, bool keyFrame,
                                      bool offsetColour) {
  const bool sixteenBit = format_ == kTwelveBitFormat;
  const size_t needed = static_cast<size_t>(pixelCount_) * (sixteenBit ? 2 : 3);
  // A 16-bit target needs 2 bytes a pixel and a packed one 3; with any other format no target
  // fits, whatever its size.
  const bool targetFits =
      target && targetSize >= needed && (sixteenBit || format_ == kPackedPixelFormat);
  if (convertOnOutput_ && targetFits) {
    PixelRows rows(target, width_, sixteenBit, offsetColour);
    return DecodeToRows(section, length, reference, keyFrame, rows);
  }
  // Without conversion, or with a target that cannot take the picture (the reference is brought
  // up to date all the same), the planes keep the picture.
  PlaneRows rows(interleaved_.data(), width_);
  const int result = DecodeToRows(section, length, reference, keyFrame, rows);
  // A decoding error takes precedence over kBadTarget, which therefore means that the section
  // decoded and the reference is current.
  if (result != 0 || !convertOnOutput_) return result;
  return kBadTarget;
}

int CWaveletFrameCoder::DecodePlanes(const uint8_t* section, size_t length) {
  // On an unusable coder this pointer may be null; the sink only stores it, and DecodeToRows
  // checks Valid() before any row is delivered.
  PlaneRows rows(interleaved_.data(), width_);
  return DecodeToRows(section, length, nullptr, false, rows);
}

int CWaveletFrameCoder::DecodeRows(const uint8_t* section, size_t length, CLiftingTransform::RowSink& rows) {
  return DecodeToRows(section, length, nullptr, false, rows);
}

int CWaveletFrameCoder::DecodeReference(const uint8_t* section, size_t length, int16_t* reference,
                                        bool previousWasKey) {
  if (!reference) return kNoReference;
  if (!Valid()) return kKeyUndecodable;
  // A key frame is decoded straight into the reference, whose old content is cleared first, so
  // after a failure the old coefficients are gone. A delta goes through the coder's own planes and
  // changes the reference only once the whole section has decoded.
  if (previousWasKey) return DecodeCoefficients(section, length, reference) ? 0 : kKeyUndecodable;
  if (!DecodeCoefficients(section, length, planes_.data())) return kDeltaUndecodable;
  int16_t* decoded = planes_.data();
  for (size_t i = 0; i < planes_.size(); ++i) {
    reference[i] = static_cast<int16_t>(reference[i] + decoded[i]);
    // Zeroing in the same pass leaves the planes ready for the next decode without a separate
    // fill.
    decoded[i] = 0;
  }
  return 0;
}

}  // namespace Codecs
