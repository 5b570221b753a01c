#pragma once
// How both video-mail programs hand a hosted player control its message: mode 1 (video mail),
// the translator, the server as src, then LoadVMail with the user number and the message id. A
// key the parameters lack is passed as a null text, which the control refuses.
#include <functional>

#include "platform/comhost/ControlHost.h"
#include "transport/Utils/ParamList.h"

namespace VideoMail {

// HandMessageToPlayer results: the step that the control refused.
inline constexpr int kPlayerReady = 0;
inline constexpr int kModeRefused = -61;
inline constexpr int kTranslatorRefused = -7;
inline constexpr int kServerRefused = -8;
inline constexpr int kLoadRefused = -9;

int HandMessageToPlayer(platform::ControlHost& host, const Transport::CParamList& parameters);
// The player control could not be made (its library not registered, or it would not start).
inline constexpr int kNoPlayerControl = -3;
// A HandMessageToPlayer result or kNoPlayerControl in words, for the program's box and standard
// error: "the player control refused the message's translator address".
const char* PlayerSetUpText(int result);

// The main window of a video-mail program and its player's host.
struct PlayerWindowLayout {
  const char* className;
  const char* title;
  platform::WNDPROC procedure;
  platform::DWORD style;
  int x, y, width, height;
};

// Shows the window on the handheld screen (on the display when there is one, else headless)
// with OLE running, runs its messages until WM_QUIT and lets go of the control, OLE and the
// display. *host points to the
// player's host while the window runs, for the window's procedure. beforeLoop (may be empty)
// runs once the window exists. The last message's wParam, or -1 when no window was made.
int RunPlayerWindow(const PlayerWindowLayout& layout, platform::ControlHost** host,
                    const std::function<void()>& beforeLoop = {});

}  // namespace VideoMail
