#pragma once
// The names of window, dialog and control styles (WS_CHILD, ES_PASSWORD...), so that resources
// files can write styles as the programs do.
#include <string_view>

#include "platform/win32/Types.h"

namespace platform {

// The value of a style name; false for a name we do not know.
bool StyleByName(std::string_view name, DWORD* value);

}  // namespace platform
