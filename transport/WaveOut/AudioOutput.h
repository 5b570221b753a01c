#pragma once
// The player's sound sink: where the wave-out thread writes decoded 16-bit PCM blocks.
#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/Common/AudioOutput.h"

namespace Transport {

// One sound-sink interface serves the codecs and the transport.
using CAudioOutput = Codecs::CAudioOutput;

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
