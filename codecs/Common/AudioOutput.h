#pragma once
// The player's sound sink, fed with decoded 16-bit PCM blocks by its wave-out thread.
#include <cstdint>

namespace Codecs {

class CAudioOutput {
 public:
  static constexpr int kMaxVolumeStep = 16;

  virtual ~CAudioOutput() = default;
  // Whether the output could be opened; a closed output plays nothing.
  virtual bool IsOpen() = 0;
  // Volume step 0 (silent) to 16 (loudest).
  virtual void SetVolume(int step) = 0;
  // Plays one block; true when it was accepted. May block while the device is busy.
  virtual bool Write(const uint8_t* pcm, int length) = 0;
};

}  // namespace Codecs
