#pragma once
// The setup wizard over a capture window's presets: the full wizard (choose, create or edit a
// channel) and the reduced one (the media-types page alone). The capture window makes one
// CSetupWizard over its CPresetsStorage and hands it on as its IPresetsWizard.
#include "Capture/Presets/PresetsStorage.h"
#include "Capture/Presets/PresetsWizard.h"

namespace Capture {

class CSetupWizard final : public IPresetsWizard {
 public:
  explicit CSetupWizard(CPresetsStorage& storage) : m_Storage(storage) {}

  // Steps through the pages until the user uses a channel (kChosen, setup filled in and every
  // change saved) or closes the channel list (kNotChosen). Finishing an edit saves it and
  // returns to the channel list; cancelling an edit reloads the lists and returns there.
  int RunSetupWizard(platform::HWND parent, Transport::ChannelSetup& setup, platform::HKEY root) override;
  // The media-types page alone; the media types are saved however it ends, and on Finish
  // (kChosen) the setup's media list becomes the checked media types.
  int RunMediaTypesWizard(platform::HWND parent, Transport::ChannelSetup& setup,
                          platform::HKEY root) override;

 private:
  CPresetsStorage& m_Storage;
};

}  // namespace Capture
