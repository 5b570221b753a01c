#include "codecs/Common/RateBank.h"

#include <algorithm>
#include <cmath>

namespace Codecs {

RateBank::RateBank(float frameRate, int32_t bitRate) {
  const double fps = std::isnan(frameRate) || frameRate < 1.0f ? 1.0 : static_cast<double>(frameRate);
  const double bytesPerSecond = bitRate < 0 ? 0.0 : bitRate / 8.0;
  share_ = bytesPerSecond / fps;
  ceiling_ = std::max(bytesPerSecond, 4 * share_);
}

bool RateBank::Admit() {
  if (share_ <= 0 || balance_ >= -4 * share_) return true;
  Settle(0);
  return false;
}

void RateBank::Settle(size_t bytes) {
  // Without a rate nothing is earned, so a debt could never be paid off: keep no balance.
  if (share_ <= 0) return;
  balance_ = std::min(balance_ + share_ - static_cast<double>(bytes), ceiling_);
}

int64_t RateBank::Adjust(int64_t budget, int64_t floor) const {
  return std::max(budget + Adjustment(), floor);
}

}  // namespace Codecs
