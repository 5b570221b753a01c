/*
 * Holds one process-wide message callback in an atomic and forwards posts to it.
 */
#include "platform/media/NotifyWindow.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<MessagePoster> g_poster{nullptr};

}  // namespace

void SetMediaMessagePoster(MessagePoster poster) { g_poster = poster; }

BOOL PostMediaMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read once, so the null test and the call use the same poster.
  const MessagePoster poster = g_poster;
  return poster != nullptr ? poster(window, message, wParam, lParam) : FALSE;
}

}  // namespace platform
