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

// The display the screen is shown on, from the same top left corner: the screen itself, or a
// larger one (a handheld's 240 x 320 screen on a desktop's display), where a window manager may
// put windows beyond the screen. A backend sets it with the screen's size; until then the default
// screen's. Never smaller than the screen. Sides below 1 are ignored.
SIZE GetDisplaySize();
void SetDisplaySize(int width, int height);

}  // namespace platform
