/*
 * Decides for each picture whether it becomes a key frame, a delta frame or is dropped, and how
 * many bytes it may take. Plan keeps the carried budget and the frame counter between calls, so
 * pictures must come in order, with FrameCoded called after coded frames but not after dropped
 * ones.
 */
#include "codecs/Video/Wavelet/ZprRateControl.h"

#include <cmath>
#include <cstdlib>

namespace Codecs {

PictureDifference MeasureDifference(const int32_t* current, const int32_t* reference, size_t values) {
  const DifferenceFigures f = MeasureDifferenceFigures(current, reference, values);
  return PictureDifference{f.mean, f.rms, f.rms > f.mean ? f.rms - f.mean : f.mean - f.rms};
}

DifferenceClass ClassifyDifference(const PictureDifference& d) {
  // The middle rules are tested first, so a picture matching both counts as middle.
  if ((d.sad > 12 && d.sad <= 18 && d.fluctuation > 5 && d.fluctuation <= 10) || (d.mse > 20 && d.mse <= 30))
    return DifferenceClass::Middle;
  // A mean of 18 with an rms of 29 fluctuates by 11 and fits this rule too, but has already
  // returned as middle.
  if ((d.sad >= 18 && d.fluctuation > 10) || d.mse > 30) return DifferenceClass::Strong;
  return DifferenceClass::Small;
}

ZprRateControl::ZprRateControl(float frameRate, int32_t bitRate)
    : frameRate_(std::isnan(frameRate) || frameRate < 1.0f ? 1.0 : static_cast<double>(frameRate)),
      bitRate_(bitRate < 0 ? 0 : bitRate) {}

int64_t ZprRateControl::FrameBytes(bool boosted) const {
  const double factor = boosted ? 1.0 : 0.9;
  // A bit rate of 64000 at 10 frames a second gives 695 boosted and 626 otherwise.
  return static_cast<int64_t>(20.0 * static_cast<double>(bitRate_) * factor / (frameRate_ * 184.0));
}

FramePlan ZprRateControl::Plan(const int32_t* currentLuma, const int32_t* referenceLuma, size_t values,
                               int64_t savings) {
  const bool candidate = framesSinceKey_ % kKeyCandidatePeriod == 0;
  const bool boosted = candidate && carried_ > 0;
  const int64_t l = boosted ? 2 : 4;
  FramePlan plan;
  const int64_t m = FrameBytes(boosted);
  plan.frameBytes = m;
  plan.carried = carried_;
  if (candidate && !boosted) {
    plan.kind = FrameKind::Key;
    // carried_ is 0 here, and the counter already stands at a multiple of the period.
    plan.budget = 4 * m + carried_;
  } else if (carried_ >= (l - 1) * m) {
    // Enough budget was carried for a key frame.
    plan.kind = FrameKind::Key;
    plan.path = PlanPath::CanKey;
    plan.budget = m + carried_;
    framesSinceKey_ = 0;
  } else {
    plan.path = PlanPath::CheckDelta;
    plan.difference = MeasureDifference(currentLuma, referenceLuma, values);
    const DifferenceClass difference = ClassifyDifference(plan.difference);
    if (difference != DifferenceClass::Small && savings >= (l - 1) * m) {
      // The key frame that dropping would save for is paid for already.
      plan.kind = FrameKind::Key;
      plan.budget = m + carried_;
      framesSinceKey_ = 0;
      carried_ = 0;
      return plan;
    }
    switch (difference) {
      // Returning here skips the clearing below, so the budget adds up; kind stays Dropped.
      case DifferenceClass::Middle: carried_ += m; return plan;
      case DifferenceClass::Strong:
        // The next frame becomes a key candidate.
        carried_ += m;
        // With 626 carried, the next frame is boosted and would need 695, so it is measured again;
        // a small difference then makes it a key frame of 695 + 626 = 1321 bytes.
        framesSinceKey_ = 0;
        return plan;
      case DifferenceClass::Small:
        plan.kind = candidate ? FrameKind::Key : FrameKind::Delta;
        plan.budget = m + carried_;
        break;
    }
  }
  carried_ = 0;
  return plan;
}

}  // namespace Codecs
