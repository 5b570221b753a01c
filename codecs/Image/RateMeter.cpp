/*
 * Times frames between BeginFrame and EndFrame calls made in pairs, sums their bytes and working
 * time, and publishes new rates only when an interval closes.
 */
#include "codecs/Image/RateMeter.h"

#include <algorithm>

#include "platform/core/Clock.h"

namespace Codecs {

CRateMeter::CRateMeter(int interval, uint32_t maxIntervalMs) : interval_(interval), maxIntervalMs_(maxIntervalMs) {}

uint32_t CRateMeter::BeginFrame() {
  frameStart_ = platform::GetTickCount();
  if (intervalStart_ == 0) intervalStart_ = frameStart_;
  return frameStart_;
}

void CRateMeter::EndFrame(int bytes) {
  if (bytes > 0) ++frameCount_;
  const uint32_t now = platform::GetTickCount();
  byteCount_ += static_cast<uint32_t>(std::max(bytes, 0));
  processingTotal_ += static_cast<int>(now - frameStart_);
  // Unsigned subtraction gives the right span even if the 32-bit tick value wraps in between.
  uint32_t elapsed = now - intervalStart_;
  const bool timeUp = maxIntervalMs_ != 0 && frameCount_ > 0 && elapsed >= maxIntervalMs_;
  if (frameCount_ != interval_ && !timeUp) return;
  if (elapsed == 0) elapsed = 1;
  // The next interval starts here, so idle time before the next BeginFrame counts in it.
  intervalStart_ = now;
  // 64-bit products: a few hundred kilobytes per interval would overflow 32 bits.
  frameRate_ = static_cast<uint32_t>(uint64_t(frameCount_) * 1000000 / elapsed);
  processingFigure_ = processingTotal_ / 10;
  bitRate_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(byteCount_) * 8000 / elapsed, UINT32_MAX));
  frameCount_ = 0;
  processingTotal_ = 0;
  byteCount_ = 0;
}

void CRateMeter::Reset() {
  // Zero makes the next BeginFrame restart the interval, so a pause is not measured.
  intervalStart_ = 0;
  frameCount_ = 0;
  frameRate_ = 0;
  processingTotal_ = 0;
  processingFigure_ = 0;
  byteCount_ = 0;
}

}  // namespace Codecs
