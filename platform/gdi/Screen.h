#pragma once
// The screen the windows live on: its size (what GetSystemMetrics and GetDeviceCaps report, and
// where CW_USEDEFAULT windows are placed) and its resolution.
#include "platform/win32/Types.h"

namespace platform {

inline constexpr int kDefaultScreenWidth = 1024;
inline constexpr int kDefaultScreenHeight = 768;
inline constexpr int kScreenDotsPerInch = 96;
inline constexpr int kScreenBitsPerPixel = 32;

SIZE GetScreenSize();
// A backend sets the real screen's size; tests may choose another. Sides below 1 are ignored.
void SetScreenSize(int width, int height);

}  // namespace platform
