/*
 * Keeps the screen and display sizes in process-wide atomics, read and set without a lock.
 */
#include "platform/gdi/Screen.h"

#include <algorithm>
#include <atomic>

namespace platform {
namespace {
std::atomic<int> g_width{kDefaultScreenWidth};
std::atomic<int> g_height{kDefaultScreenHeight};
std::atomic<int> g_displayWidth{kDefaultScreenWidth};
std::atomic<int> g_displayHeight{kDefaultScreenHeight};
}  // namespace

SIZE GetScreenSize() { return SIZE{g_width.load(), g_height.load()}; }

void SetScreenSize(int width, int height) {
  if (width < 1 || height < 1) return;
  g_width = width;
  g_height = height;
}

SIZE GetDisplaySize() {
  // The larger side is chosen on reading, so the two setters may be called in either order: a
  // 1920-wide screen with a 1024-wide display reports 1920.
  return SIZE{std::max(g_displayWidth.load(), g_width.load()), std::max(g_displayHeight.load(), g_height.load())};
}

void SetDisplaySize(int width, int height) {
  if (width < 1 || height < 1) return;
  g_displayWidth = width;
  g_displayHeight = height;
}

}  // namespace platform
