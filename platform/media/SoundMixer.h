#pragma once
// A sound capture device's settings are its card's capture mixer controls: capture volumes,
// capture switches and capture source choices. The microphone filter reaches them through this
// seam: the system's ALSA mixer, or a fake for tests, so the same filter code runs on both.
//
// The system's mixer belongs to the card the capture PCM opens on ("hw:N"; "default" for the
// default device when it has no card of its own); a PCM on no card (a file, a plug-in) has no
// mixer and no settings. Its controls, from its simple elements in their order:
// - a capture volume: an integer control "<element> Capture Volume" ("Capture Volume" for the
//   element "Capture") over the element's range, step 1, set on every channel;
// - a capture switch: a boolean control named the same way with "Switch";
// - a capture enumeration (an input source): a menu of its items.
// Ids are the element's position times kMixerIdsPerElement plus the kind, stable while the card
// stays as it is.
#include <memory>
#include <string>
#include <vector>

#include "platform/media/DeviceControls.h"

namespace platform {

class SoundMixerOps {
 public:
  virtual ~SoundMixerOps() = default;
  // The capture controls of the PCM's mixer; S_OK with none when the PCM has no mixer.
  virtual HRESULT ListCaptureControls(const std::string& pcmName, std::vector<DeviceControl>* controls) = 0;
  virtual HRESULT GetCaptureControl(const std::string& pcmName, uint32_t id, int32_t* value) = 0;
  // The mixer keeps a volume within its range; E_INVALIDARG for no such control or choice.
  virtual HRESULT SetCaptureControl(const std::string& pcmName, uint32_t id, int32_t value) = 0;
};

inline constexpr uint32_t kMixerIdsPerElement = 4;
enum MixerControlKind : uint32_t { kMixerVolume = 0, kMixerSwitch = 1, kMixerChoice = 2 };

// The system's mixers, opened anew for every call (a card may come and go between calls).
std::shared_ptr<SoundMixerOps> SystemSoundMixerOps();

}  // namespace platform
