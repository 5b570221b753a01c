#pragma once
// The two setup wizards as the capture window runs them over its presets. Both work on the
// lists of a CPresetsStorage below the given root key and show their pages from the wizard's
// resource library; without that library they show nothing and hand back 0. The pages belong to
// the parent's top-level window: they open centred over it, and it takes no input from the first
// page to the last and is active again after the wizard. A null parent (a wizard run on its own)
// leaves the pages without an owner.
#include "platform/registry/Registry.h"
#include "platform/win32/Types.h"
#include "transport/CaptureSite/ChannelSetup.h"

namespace Capture {

class IPresetsWizard {
 public:
  // The user chose a channel (the setup then describes it), or nothing.
  static constexpr int kChosen = 1;
  static constexpr int kNotChosen = 0;

  // The full wizard: choose, create or edit a channel. kChosen or kNotChosen.
  virtual int RunSetupWizard(platform::HWND parent, Transport::ChannelSetup& setup, platform::HKEY root) = 0;
  // Shows just the media-types page. kChosen if the user completed it (the setup's media list is
  // replaced by the ticked types, nothing else changes); kNotChosen otherwise.
  virtual int RunMediaTypesWizard(platform::HWND parent, Transport::ChannelSetup& setup,
                                  platform::HKEY root) = 0;

 protected:
  ~IPresetsWizard() = default;
};

}  // namespace Capture
