#pragma once
// The ALSA side beyond one open device: which configuration PCMs are opened with, and which
// sound capture devices the machine has.
#include <string>
#include <vector>

namespace platform {

// A configuration file read on top of the system's whenever a PCM is opened or devices are
// listed: a file plug-in in place of a card for tests, or a device of the user's own. Empty: the
// system's configuration alone. Unless a program sets it, $TARVO_ALSA_CONFIG.
void SetAlsaConfigFile(const std::string& path);
std::string GetAlsaConfigFile();

struct SoundCaptureDevice {
  std::string pcmName;
  std::string friendlyName;
};

// The devices that open for capture now: "default" first, then one entry per card with a
// capture device (named by the card), then the capture PCMs the configuration describes with a
// shown hint (named by the hint's description). "null" is never listed.
std::vector<SoundCaptureDevice> ListSoundCaptureDevices();

}  // namespace platform
