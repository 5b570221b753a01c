#pragma once
// Sound cards' capture mixers for tests that have no card: per capture PCM a list of controls
// that answer as an ALSA mixer does (volumes kept within their range, switches 0 or 1, a choice
// refused outside its items), and a record of what was set. A PCM it does not know has no mixer.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/SoundMixer.h"

namespace platform::Testing {

// A card's usual capture controls: "Capture Volume" (0 to 31, 24), "Capture Switch" (on) and
// "Capture Source" (a choice of "Mic", "Line", "Mic" chosen).
std::vector<DeviceControl> TypicalCaptureMixerControls();

class FakeSoundMixer final : public SoundMixerOps {
 public:
  void AddMixer(const std::string& pcmName, std::vector<DeviceControl> controls);
  // The value the control holds now, and every set the mixer took for the PCM.
  int32_t Value(const std::string& pcmName, uint32_t id);
  std::vector<std::pair<uint32_t, int32_t>> Sets(const std::string& pcmName);

  HRESULT ListCaptureControls(const std::string& pcmName, std::vector<DeviceControl>* controls) override;
  HRESULT GetCaptureControl(const std::string& pcmName, uint32_t id, int32_t* value) override;
  HRESULT SetCaptureControl(const std::string& pcmName, uint32_t id, int32_t value) override;

 private:
  struct Mixer {
    std::vector<DeviceControl> controls;
    std::vector<std::pair<uint32_t, int32_t>> sets;
  };
  // Called with m_lock held: the control, or null.
  DeviceControl* Find(const std::string& pcmName, uint32_t id);

  std::mutex m_lock;
  std::map<std::string, Mixer> m_mixers;
};

}  // namespace platform::Testing
