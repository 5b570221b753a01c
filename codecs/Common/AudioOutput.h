#pragma once
// The player's sound sink, fed with decoded 16-bit PCM by its wave-out thread.
#include <cstdint>

namespace Codecs {

class CAudioOutput {
 public:
  virtual ~CAudioOutput() = default;
  // Whether the device could be opened.
  virtual bool IsOpen() = 0;
  virtual void SetVolume(int step) = 0;
  // Whether the block was accepted.
  virtual bool Write(const uint8_t* pcm, int length) = 0;
};

}  // namespace Codecs
