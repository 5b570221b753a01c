#pragma once
// The calling thread's last error code, as the window and drawing calls leave it for
// GetLastError (values from Win32Errors.h).
#include <cstdint>

namespace platform {

uint32_t GetLastError();
void SetLastError(uint32_t code);

}  // namespace platform
