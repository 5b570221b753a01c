// The decoder side of the difference codec: turns one coded frame back into a picture of the
// caller's size, keeping per mode the reference state the encoder assumes.
#include <new>

#include "codecs/Video/Diff/BilateralFilter.h"
#include "codecs/Video/Diff/BlockCopyPredictor.h"
#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/ObmcPredictor.h"
#include "codecs/Video/DiffCore/ColourConversion.h"
#include "codecs/Video/DiffCore/LiftingTransform.h"
#include "codecs/Video/DiffCore/PlaneCopy.h"
#include "codecs/Video/DiffCore/WaveletFrameCoder.h"

namespace Codecs {

namespace {

constexpr uint8_t kPostFilterSigma = 2;

// The rows of a reconstruction as the decoder shows them: with an OBMC predictor, the prediction
// of each row is added to it (for a delta frame) and the sum goes into the predictor's next
// reference; every row is converted to the picture in the same pass.
class ShownRows final : public CLiftingTransform::RowSink {
 public:
  ShownRows(uint8_t* picture, uint32_t width, bool offsetColour, CObmcPredictor* obmc, bool predict,
            int16_t* predictionRows)
      : picture_(picture), width_(width), obmc_(obmc), predict_(predict), prediction_(predictionRows) {
    convert_ = offsetColour ? SeparateYCbCrOffsetToRgb : SeparateYCbCrToRgb;
  }
  void Row(uint32_t y, const int16_t* luma, const int16_t* cb, const int16_t* cr) override {
    uint8_t* out = picture_ + size_t(y) * width_ * 3;
    if (!obmc_) {
      convert_(luma, cb, cr, out, width_);
      return;
    }
    const int16_t* residual[3] = {luma, cb, cr};
    int16_t* next[3];
    for (uint32_t c = 0; c < 3; ++c) next[c] = obmc_->NextReferenceRow(c, y);
    if (predict_) {
      int16_t* prediction[3] = {prediction_, prediction_ + width_, prediction_ + 2 * size_t(width_)};
      obmc_->PredictRow(y, prediction[0], prediction[1], prediction[2]);
      for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t x = 0; x < width_; ++x)
          next[c][x] = static_cast<int16_t>(uint16_t(residual[c][x]) + uint16_t(prediction[c][x]));
    } else {
      for (uint32_t c = 0; c < 3; ++c) std::copy(residual[c], residual[c] + width_, next[c]);
    }
    convert_(next[0], next[1], next[2], out, width_);
  }

 private:
  uint8_t* picture_;
  uint32_t width_;
  CObmcPredictor* obmc_;
  bool predict_;
  int16_t* prediction_;
  void (*convert_)(const int16_t*, const int16_t*, const int16_t*, uint8_t*, uint32_t);
};

}  // namespace

int CDiffCodec::ApplyPostFilter(uint8_t* picture) {
  if (!postFilter_) {
    try {
      postFilter_ =
          std::make_unique<CBilateralFilter>(uint16_t(codedWidth_), uint16_t(codedHeight_), kPostFilterSigma);
    } catch (const std::bad_alloc&) {
      return kDiffOutOfMemory;
    }
    if (!postFilter_->IsValid()) {
      postFilter_.reset();
      return kDiffOutOfMemory;
    }
  }
  postFilter_->Apply(picture, size_t(pixelCount_) * 3);
  return 0;
}

int CDiffCodec::DecodeWave(const uint8_t* section, size_t length, bool key, bool filter) {
  if (!key && !previousWasKey_) DampReference();
  if (frameCoder_->DecodePicture(section, length, picture_.data(), picture_.size(),
                                 referenceCoefficients_.data(), key, offsetColour_) != 0)
    return kDiffFail;
  if (!key && filter) return ApplyPostFilter(picture_.data());
  return 0;
}

int CDiffCodec::DecodeObmc(const uint8_t* section, size_t length, bool key, bool filter) {
  if (key) {
    // Key frames are shown in plain colour form; their planes are the reference reconstruction.
    ShownRows rows(picture_.data(), codedWidth_, false, obmc_.get(), false, nullptr);
    if (frameCoder_->DecodeRows(section, length, rows) != 0) return kDiffFail;
  } else {
    // Vectors are checked before the prediction reads any reference sample.
    const int64_t vectorBytes = obmc_->DecodeVectors(section, length);
    if (vectorBytes < 0) return kBadPredictionOrVectors;
    // The residual plus the prediction, row by row, is the new reference reconstruction.
    ShownRows rows(picture_.data(), codedWidth_, offsetColour_, obmc_.get(), true, predictionPlanes_.data());
    if (frameCoder_->DecodeRows(section + vectorBytes, length - size_t(vectorBytes), rows) != 0)
      return kBadResidual;
  }
  obmc_->CommitReference();
  return filter ? ApplyPostFilter(picture_.data()) : 0;
}

int CDiffCodec::DecodeBlockCopy(const uint8_t* section, size_t length, bool key) {
  if (key) {
    ShownRows rows(picture_.data(), codedWidth_, false, nullptr, false, nullptr);
    if (frameCoder_->DecodeRows(section, length, rows) != 0) return kDiffFail;
  } else {
    if (blockCopy_->Setup(kDiffBlockSize, kDiffBlockSize, codedWidth_, codedHeight_, kBlockCopyRange) != 0 ||
        blockCopy_->DecodeVectors(section, length) < 0)
      return kBadPredictionOrVectors;
    if (!blockCopy_->BuildPicture(lumaA_.data(), picture_.data())) return kBadPredictionOrVectors;
  }
  lumaA_ = picture_;  // the previous picture of the next frame
  return 0;
}

int CDiffCodec::Decode(const uint8_t* input, uint8_t* output, size_t outputCapacity, uint32_t width,
                       uint32_t height, int32_t* length, bool filter, int32_t format) {
  if (length == nullptr) return kDiffInvalidArgument;
  const int32_t inputLength = *length;
  if (inputLength < 0 || (inputLength > 0 && input == nullptr) || output == nullptr ||
      !CallerSizeIsValid(width, height)) {
    *length = 0;
    return kDiffInvalidArgument;
  }
  if (inputLength == 0) {
    // An empty frame: the encoder skipped a picture; show the last one again.
    *length = -1;
    if (pictureValid_ && width == callerWidth_ && height == callerHeight_ && format == format_)
      CopyOut(picture_.data(), codedWidth_, codedHeight_, format_, output, outputCapacity, width, height);
    return 0;
  }
  *length = inputLength - 1;
  const bool key = !IsDeltaHeader(input[0]);
  if (!key && !keySeen_) {
    *length = 0;
    return 0;
  }
  callerWidth_ = width;
  callerHeight_ = height;
  const int setup = Setup(format, CodedDimension(width, mode_), CodedDimension(height, mode_), 0, 0, false);
  if (setup != 0) {
    keySeen_ = false;
    pictureValid_ = false;
    *length = 0;
    return setup;
  }
  if (!key && !keySeen_) {  // set up anew: the references are empty until a key frame
    *length = 0;
    return 0;
  }

  const uint8_t* section = input + kDiffHeaderBytes;
  const size_t sectionLength = size_t(inputLength) - kDiffHeaderBytes;
  int result;
  if (mode_ == kDiffModeWave)
    result = DecodeWave(section, sectionLength, key, filter);
  else if (mode_ == kDiffModeObmc)
    result = DecodeObmc(section, sectionLength, key, filter);
  else
    result = DecodeBlockCopy(section, sectionLength, key);
  if (result != 0) {
    keySeen_ = false;
    pictureValid_ = false;
    if (result == kDiffFail && mode_ == kDiffModeWave) *length = 0;
    return result;
  }
  previousWasKey_ = key;
  lastFrameHadVectors_ = !key && mode_ != kDiffModeWave;
  if (key) keySeen_ = true;
  pictureValid_ = true;
  const uint32_t delivered =
      CopyOut(picture_.data(), codedWidth_, codedHeight_, format_, output, outputCapacity, width, height);
  if (delivered == 0) {
    *length = 0;
    return kTooSmall;
  }
  *length = int32_t(delivered);
  return 0;
}

}  // namespace Codecs
