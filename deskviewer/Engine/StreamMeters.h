#pragma once
// The rates a viewer shows: kilobits per second over the frames received (both receive sources
// count, each on its own thread) and frames per second over the pictures drawn. Locked, since
// two source threads feed the byte meter at once.
#include <cstdint>
#include <mutex>

#include "codecs/Image/RateMeter.h"

namespace DeskViewer {

inline constexpr int kBitRateFrames = 40;
inline constexpr int kFrameRateFrames = 10;

class CStreamMeters {
 public:
  struct Rates {
    uint32_t bitRate = 0;    // bits per second
    uint32_t frameRate = 0;  // frames per second x 1000
  };
  Rates CountBytes(int bytes);
  Rates CountPicture();
  Rates Get();

 private:
  std::mutex m_Lock;
  Codecs::CRateMeter m_BitRate{kBitRateFrames};
  Codecs::CRateMeter m_FrameRate{kFrameRateFrames};
};

}  // namespace DeskViewer
