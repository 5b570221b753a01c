#pragma once
// Frame decisions of the ZPR encoder: how many bytes a frame may take, which frames become key
// frames, and which are dropped because they differ too much from the reference (their budget is
// carried forward and spent on the next key frame).
#include <cstddef>
#include <cstdint>

#include "codecs/Common/PictureDifference.h"

namespace Codecs {

// How the luma of a picture differs from the reference picture's.
struct PictureDifference {
  int64_t sad = 0;          // floor(mean |d|)
  int64_t mse = 0;          // floor(sqrt(mean d^2))
  int64_t fluctuation = 0;  // |mse - sad|
};

enum class DifferenceClass { Small, Middle, Strong };

PictureDifference MeasureDifference(const int32_t* current, const int32_t* reference, size_t values);
DifferenceClass ClassifyDifference(const PictureDifference& d);

enum class FrameKind { Key, Delta, Dropped };

// How the plan was reached: a key candidate without carried budget, a key frame paid for by the
// carried budget, or a measured difference.
enum class PlanPath { Candidate, CanKey, CheckDelta };

struct FramePlan {
  FrameKind kind = FrameKind::Dropped;
  PlanPath path = PlanPath::Candidate;
  int64_t carried = 0;           // the carried budget the frame started with
  int64_t budget = 0;            // bytes for the frame (key and delta frames)
  int64_t frameBytes = 0;        // m: the bytes one frame may take at this rate
  PictureDifference difference;  // measured on the CheckDelta path only

  int64_t LumaBudget() const { return budget * 10 / 12; }
  int64_t ChromaBudget() const { return budget / 12; }
};

class ZprRateControl {
 public:
  // A key frame candidate comes every this many frames, counted from the last reset.
  static constexpr uint32_t kKeyCandidatePeriod = 20;

  // Frame rates below 1 (and not-a-number) count as 1; negative bit rates as 0.
  ZprRateControl(float frameRate, int32_t bitRate);

  // m = 20 x bit rate x factor / (frame rate x 184), truncated; factor 1.0 when boosted, else 0.9.
  int64_t FrameBytes(bool boosted) const;

  // Decides the next frame from the current and the reference luma (values each, read only when
  // the difference must be measured) and updates the carried budget and the key counter for it.
  // savings: bytes the caller's rate control holds unspent. A middle or strong difference drops
  // the picture to carry its budget to a key frame, unless the carried budget or those savings
  // already pay for that key frame: then the picture becomes the key frame at once.
  FramePlan Plan(const int32_t* currentLuma, const int32_t* referenceLuma, size_t values,
                 int64_t savings = 0);

  // Counts a coded frame (after its header took FramesSinceKey()).
  void FrameCoded() { ++framesSinceKey_; }

  uint32_t FramesSinceKey() const { return framesSinceKey_; }
  int64_t CarriedBudget() const { return carried_; }

 private:
  double frameRate_;
  int64_t bitRate_;
  uint32_t framesSinceKey_ = 0;
  int64_t carried_ = 0;
};

}  // namespace Codecs
