#pragma once
// A capture device's settings dialog: one row per control the device reports (IDeviceControls),
// an integer as a slider with its value beside it, a boolean as a check box, a menu as a drop-down
// list and a button as a push button. A change goes to the device at once; the row then shows
// what the device kept, and every other row is read again, since one control may rule another
// (an automatic mode greys out the value it sets). A read-only or inactive control is shown
// greyed. "OK", Enter, Escape or the close box end the dialog; nothing is undone. A device with
// no controls to show (the synthetic devices, a microphone without a mixer), or none at all,
// gets a message box saying so instead, so that asking for its settings never does nothing.
#include <string>

#include "platform/media/FilterInterfaces.h"
#include "platform/win32/Types.h"

namespace Capture {

// Where the dialog opens: this far right of and below the owner's client origin.
inline constexpr int kDeviceSettingsOffset = 20;

// ShowDeviceSettings results.
inline constexpr int kDeviceSettingsShown = 1;
inline constexpr int kDeviceWithoutSettings = 0;  // no device or no controls: a box said so
// The dialog could not be made, or a quit message ended it (posted again for the caller's loop).
inline constexpr int kDeviceSettingsNotMade = -1;

// Shows the device's settings dialog, modal, owned by owner and titled "<deviceName> Properties".
int ShowDeviceSettings(platform::IBaseFilter* device, const std::string& deviceName, platform::HWND owner);

}  // namespace Capture
