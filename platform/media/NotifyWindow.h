#pragma once
// How the media layer posts messages to the program's windows (a graph's notify window) without
// depending on the window layer: the program installs the window layer's PostMessage here once it
// has windows. Until then nothing is posted and the events still wait in the graph's queue.
#include "platform/win32/Types.h"

namespace platform {

using MessagePoster = BOOL (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Installs the poster for the whole process; null removes it.
void SetMediaMessagePoster(MessagePoster poster);
// Posts through the installed poster: FALSE when none is installed or it refused.
BOOL PostMediaMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
