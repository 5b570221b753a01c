#pragma once
// The registered messages a call or monitoring window posts to the main dialog once it has
// closed itself, so that the dialog drops what it keeps of the window. The message's lParam is
// the posting window's serial (CMediaWindow::Serial): a removal posted by a window that a newer
// one has already replaced (the next call came in before the removal was read) must leave the
// newer one alone.
#include "platform/win32/Types.h"

namespace PocketLite {

platform::UINT RemoveConferenceMessage();  // "PocketLiteRemoveConference"
platform::UINT RemoveMonitoringMessage();  // "PocketLiteRemoveMonitoring"

}  // namespace PocketLite
