#pragma once
// The player's sound sink: where the wave-out thread writes decoded 16-bit PCM blocks.
#include <cstdint>
#include <functional>
#include <memory>

namespace Transport {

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

// Makes the sound output for a window. The browser library installs the maker of its real
// output; until then (servers, tests) every output is a CNullAudioOutput.
using AudioOutputMaker = std::function<std::unique_ptr<CAudioOutput>(void* window)>;
void SetAudioOutputMaker(AudioOutputMaker maker);
std::unique_ptr<CAudioOutput> MakeAudioOutput(void* window);

// An open output that accepts every block and plays nothing.
class CNullAudioOutput : public CAudioOutput {
 public:
  bool IsOpen() override { return true; }
  void SetVolume(int) override {}
  bool Write(const uint8_t*, int) override { return true; }
};

}  // namespace Transport
