#pragma once
// Counts frames, bytes and processing time over intervals of a fixed number of frames (or, when
// a time bound is given, of at most that many milliseconds, whichever ends first) and reports
// the rates of the last complete interval.
#include <cstdint>

namespace Codecs {

class CRateMeter {
 public:
  // interval: frames that carried data per measurement. maxIntervalMs: a measurement also ends
  // with the first frame that ends that long after it began (0: no time bound), so a slow
  // stream's rate shows within that time instead of after `interval` frames.
  explicit CRateMeter(int interval, uint32_t maxIntervalMs = 0);

  // Notes the tick count (milliseconds) as the frame's start, and as the interval's start when
  // none is running; returns it.
  uint32_t BeginFrame();
  // Counts a frame when bytes > 0 and adds its bytes and processing time; once the interval is
  // full the rates are computed from the elapsed ticks and a new interval begins.
  void EndFrame(int bytes);
  // Starts a fresh interval; the bit rate keeps its value.
  void Reset();

  // Frames per second x 1000 of the last interval.
  uint32_t GetFrameRate() const { return frameRate_; }
  // Bits per second of the last interval.
  uint32_t GetBitRate() const { return bitRate_; }
  // Processing milliseconds of the last interval, divided by 10.
  int GetProcessingFigure() const { return processingFigure_; }

 private:
  int interval_;
  uint32_t maxIntervalMs_;
  uint32_t frameStart_ = 0;
  uint32_t intervalStart_ = 0;
  uint32_t frameRate_ = 0;
  int processingFigure_ = 0;
  int processingTotal_ = 0;
  uint16_t frameCount_ = 0;
  uint32_t byteCount_ = 0;
  uint32_t bitRate_ = 0;
};

}  // namespace Codecs
