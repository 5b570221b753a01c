#pragma once
// The registered messages a call or monitoring window posts to the main dialog once it has
// closed itself, so that the dialog drops what it keeps of the window.
#include "platform/win32/Types.h"

namespace PocketLite {

platform::UINT RemoveConferenceMessage();  // "PocketLiteRemoveConference"
platform::UINT RemoveMonitoringMessage();  // "PocketLiteRemoveMonitoring"

}  // namespace PocketLite
