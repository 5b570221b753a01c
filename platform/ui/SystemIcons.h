#pragma once
// The system's icons (IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK),
// drawn by us at the system's icon size and shared for the process.
#include "platform/win32/Types.h"

namespace platform {

// The icon of a system icon id, null for other ids.
HICON SystemIcon(LPCSTR id);

}  // namespace platform
