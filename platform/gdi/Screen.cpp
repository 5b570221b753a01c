#include "platform/gdi/Screen.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<int> g_width{kDefaultScreenWidth};
std::atomic<int> g_height{kDefaultScreenHeight};
}  // namespace

SIZE GetScreenSize() { return SIZE{g_width.load(), g_height.load()}; }

void SetScreenSize(int width, int height) {
  if (width < 1 || height < 1) return;
  g_width = width;
  g_height = height;
}

}  // namespace platform
