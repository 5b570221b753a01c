// The encoder side of the difference codec: decides per picture between a key frame, a delta
// frame and nothing, chooses each frame's byte budget and keeps the reference state the
// decoder will have.
#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/Video/Diff/BlockCopyPredictor.h"
#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/ObmcPredictor.h"
#include "codecs/Video/DiffCore/ColourConversion.h"
#include "codecs/Video/DiffCore/PlaneCopy.h"
#include "codecs/Video/DiffCore/SceneChange.h"
#include "codecs/Video/DiffCore/StreamMultiplexer.h"
#include "codecs/Video/DiffCore/WaveletFrameCoder.h"

namespace Codecs {

int64_t CDiffCodec::CoefficientBudget(int64_t wanted, size_t used, size_t outputCapacity,
                                      size_t storeCapacity) const {
  // The section's count header comes on top of its word data, and the whole section must fit
  // both the output and the previous-frame store: a section kept only in part would make the
  // encoder predict from less than the decoder has.
  const int64_t room = int64_t(outputCapacity) - int64_t(used) - int64_t(kMaxCountHeaderBytes);
  int64_t budget = std::min({wanted, room, int64_t(storeCapacity), kDiffMaxBudget});
  if (room < 0) return kNoRoom;
  // The frame carries as many section bytes as the coder reports words, count header included:
  // a budget below the header's size would send frames without their counts, which no decoder
  // can read. Tiny rates therefore give the smallest readable section.
  return std::max<int64_t>(budget, std::min<int64_t>(int64_t(kMaxCountHeaderBytes), room));
}

void CDiffCodec::StorePreviousFrame(const uint8_t* section, size_t size, bool key) {
  size = std::min(size, previousFrame_.size());  // the budgets keep every section within this
  std::memcpy(previousFrame_.data(), section, size);
  previousFrameLength_ = size;
  previousWasKey_ = key;
  previousFramePending_ = true;
}

int CDiffCodec::UpdateEncoderReference() {
  if (!previousFramePending_) return 0;
  if (mode_ == kDiffModeWave) {
    if (frameCoder_->DecodeReference(previousFrame_.data(), previousFrameLength_,
                                     referenceCoefficients_.data(), previousWasKey_) != 0)
      return kPreviousUndecodable;
  } else if (mode_ == kDiffModeObmc) {
    if (frameCoder_->DecodePlanes(previousFrame_.data(), previousFrameLength_) != 0)
      return kPreviousUndecodable;
    int16_t* planes = frameCoder_->InterleavedPlanes();
    if (!previousWasKey_)
      for (size_t i = 0; i < size_t(pixelCount_) * 3; ++i)
        planes[i] = static_cast<int16_t>(uint16_t(planes[i]) + uint16_t(predictionPlanes_[i]));
    obmc_->SetReference(planes);
  }
  previousFramePending_ = false;
  return 0;
}

int CDiffCodec::EncodeWaveDelta(const uint8_t* picture, uint8_t* output, size_t capacity, size_t* payload) {
  if (UpdateEncoderReference() != 0) return kPreviousUndecodable;
  if (!previousWasKey_) DampReference();
  const int64_t budget = CoefficientBudget(runningBudget_ + budgetAdjustment_ - kSectionReserve,
                                           kDiffHeaderBytes, capacity, kPreviousFrameCapacity);
  if (budget < 0) return kTooSmall;
  const int64_t size = frameCoder_->EncodePicture(
      picture, output + kDiffHeaderBytes, capacity - kDiffHeaderBytes, budget, referenceCoefficients_.data());
  if (size < 0) return kCoefficientCoderFailed;
  StorePreviousFrame(output + kDiffHeaderBytes, size_t(size), false);
  *payload = size_t(size);
  return 0;
}

int CDiffCodec::EncodeObmcDelta(const uint8_t* picture, uint8_t* output, size_t capacity, size_t* payload,
                                bool* makeKey) {
  if (UpdateEncoderReference() != 0) return kPreviousUndecodable;
  obmc_->SetLumaPictures(lumaA_.data(), lumaB_.data());
  const int suits = obmc_->Search(kObmcSearchThreshold);
  if (suits < 0) return kMotionSearchFailed;
  if (suits == 0) {
    *makeKey = true;
    return 0;
  }
  const int64_t vectorBytes = obmc_->EncodeVectors(output + kDiffHeaderBytes, capacity - kDiffHeaderBytes);
  if (vectorBytes < 0) return kVectorCoderFailed;
  if (!obmc_->Predict(predictionPlanes_.data())) return kPredictionFailed;

  int16_t* planes = frameCoder_->InterleavedPlanes();
  if (offsetColour_)
    RgbToYCbCrOffset(picture, planes, pixelCount_);
  else
    RgbToYCbCr(picture, planes, pixelCount_);
  for (uint32_t i = 0; i < pixelCount_; ++i)
    lumaA_[i] = static_cast<uint8_t>(std::clamp<int>(planes[i * 3], 0, 255));
  for (size_t i = 0; i < size_t(pixelCount_) * 3; ++i)
    planes[i] = static_cast<int16_t>(uint16_t(planes[i]) - uint16_t(predictionPlanes_[i]));

  const size_t used = kDiffHeaderBytes + size_t(vectorBytes);
  // The residual keeps its floor whatever the caller takes off: the first delta frame after a key
  // frame carries the change from the key frame's plain colour form to the offset form in its
  // lowest band, and a picture without it comes out far too dark.
  const int64_t wanted =
      std::max(runningBudget_ + budgetAdjustment_ - vectorBytes - kSectionReserve, kMinResidualBudget);
  const int64_t budget = CoefficientBudget(wanted, used, capacity, size_t(kDiffMaxBudget));
  if (budget < 0) return kTooSmall;
  const int64_t size = frameCoder_->EncodePlanes(planes, output + used, capacity - used, budget);
  if (size < 0) return kCoefficientCoderFailed;
  StorePreviousFrame(output + used, size_t(size), false);
  *payload = size_t(vectorBytes) + size_t(size);
  return 0;
}

int CDiffCodec::EncodeBlockCopyDelta(bool sameScene, uint8_t* output, size_t capacity, size_t* payload,
                                     bool* makeKey) {
  // After a similar-scene test A holds the current luma and B the previous one; after a scene
  // change let through they are the other way round.
  std::vector<uint8_t>& previous = sameScene ? lumaB_ : lumaA_;
  std::vector<uint8_t>& current = sameScene ? lumaA_ : lumaB_;
  const int suits = blockCopy_->Search(previous.data(), current.data(), kBlockCopySearchThreshold);
  if (suits < 0) return kMotionSearchFailed;
  if (suits == 0) {
    *makeKey = true;
    return 0;
  }
  // The luma reference becomes what the decoder will build: the previous luma displaced.
  blockCopy_->BuildLuma(previous.data(), current.data());
  if (!sameScene) std::swap(lumaA_, lumaB_);
  const int64_t vectorBytes =
      blockCopy_->EncodeVectors(output + kDiffHeaderBytes, capacity - kDiffHeaderBytes);
  if (vectorBytes < 0) return kVectorCoderFailed;
  previousWasKey_ = false;
  previousFramePending_ = false;
  *payload = size_t(vectorBytes);
  return 0;
}

int CDiffCodec::EncodeKey(const uint8_t* picture, int64_t keyBudget, uint8_t* output, size_t capacity,
                          size_t* payload) {
  const int64_t adjusted = std::max(keyBudget + budgetAdjustment_, keyBudget / 4);
  const int64_t budget =
      CoefficientBudget(adjusted - kSectionReserve, kDiffHeaderBytes, capacity, size_t(kDiffMaxBudget));
  if (budget < 0) return kTooSmall;
  const int64_t size = frameCoder_->EncodePicture(picture, output + kDiffHeaderBytes,
                                                  capacity - kDiffHeaderBytes, budget, nullptr);
  if (size < 0) return kCoefficientCoderFailed;
  *payload = size_t(size);
  if (!(keyPerSecond_ < frameRate_)) {
    // Every picture is a key frame; none becomes the reference.
    forceKey_ = true;
    return 0;
  }
  StorePreviousFrame(output + kDiffHeaderBytes, size_t(size), true);
  // The motion searches follow the true motion of the pictures, so the luma reference starts
  // from the picture itself; block copies then move the decoder's key picture the same way.
  if (offsetColour_) {
    RgbToLumaOffset(picture, lumaA_.data(), pixelCount_);
  } else {
    RgbToLuma(picture, lumaA_.data(), pixelCount_);
  }
  return 0;
}

int CDiffCodec::Encode(const uint8_t* picture, size_t pictureBytes, uint8_t* output, size_t outputCapacity,
                       uint8_t* keyFlag, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (!frameCoder_ || !builtAsEncoder_ || length == nullptr || keyFlag == nullptr) return kDiffFail;
  if (picture == nullptr || output == nullptr || outputCapacity < kDiffHeaderBytes + kMaxCountHeaderBytes)
    return kTooSmall;

  // Only the top-left coded-size part of the picture is coded.
  const uint8_t* coded = picture;
  if (callerWidth_ != codedWidth_ || callerHeight_ != codedHeight_) {
    if (picture_.size() != size_t(pixelCount_) * 3) {
      try {
        picture_.assign(size_t(pixelCount_) * 3, 0);
      } catch (const std::bad_alloc&) {
        return kNoCropBuffer;
      }
    }
    if (!CropToCodedSize(picture, pictureBytes, callerWidth_, callerHeight_, codedWidth_, codedHeight_,
                         picture_.data()))
      return kTooSmall;
    coded = picture_.data();
  } else if (pictureBytes < size_t(pixelCount_) * 3) {
    return kTooSmall;
  }

  bool key = forceKey_;
  int64_t keyBudget = keyBudget_;
  bool sameScene = true;
  if (frameCounter_ < 2) {
    key = true;
    keyBudget = keyBudget_ / 2;
  } else if (!key) {
    const SceneThresholds thresholds{sadThreshold_, fluctuationThreshold_, rmsThreshold_};
    sameScene = IsSameScene(coded, pixelCount_, offsetColour_, thresholds, lumaA_, lumaB_);
    if (!sameScene && !sceneFlag_) {
      key = true;
    } else if (!sameScene && mode_ != kDiffModeBlockCopy) {
      // Skip pictures and save their budgets for a bigger key frame.
      const int64_t limit =
          std::min<int64_t>(2 * int64_t(keyBudget_), int64_t(deltaBudget_) + kDiffMaxBudget);
      if (std::max(runningBudget_, savings_) < limit) {
        runningBudget_ += deltaBudget_;
        AdvanceFrameCounter();
        return 1;
      }
      key = true;
      keyBudget = limit;
    }
  }

  size_t payload = 0;
  int result = 0;
  if (!key) {
    if (mode_ == kDiffModeWave) {
      result = EncodeWaveDelta(coded, output, outputCapacity, &payload);
    } else if (mode_ == kDiffModeObmc) {
      result = EncodeObmcDelta(coded, output, outputCapacity, &payload, &key);
      if (key) keyBudget = sceneFlag_ ? 2 * int64_t(keyBudget_) : keyBudget_;
    } else {
      result = EncodeBlockCopyDelta(sameScene, output, outputCapacity, &payload, &key);
      if (key) keyBudget = keyBudget_;
    }
    if (result == 0 && !key)
      output[0] = depth_ == 16 ? (kDiffDeltaHeader | kDiffDepth16Bit) : kDiffDeltaHeader;
    lastFrameHadVectors_ = result == 0 && !key && mode_ != kDiffModeWave;
  }
  if (result == 0) {
    if (key) lastFrameHadVectors_ = false;
    runningBudget_ = deltaBudget_;
    forceKey_ = false;
    if (key) {
      result = EncodeKey(coded, keyBudget, output, outputCapacity, &payload);
      output[0] = kDiffKeyHeader;
    }
  }
  if (result != 0) {
    // Nothing was sent; whatever reference state was touched is repaired by a key frame.
    forceKey_ = true;
    previousFramePending_ = false;
    return result;
  }
  *keyFlag = key ? 1 : 0;
  *length = static_cast<uint32_t>(payload + kDiffHeaderBytes);
  AdvanceFrameCounter();
  return 0;
}

}  // namespace Codecs
