#pragma once
// The channel's options, changed by its administrator from the viewer: the relay's objects are
// bound through the object broker at the configured address's port plus one, the options text is
// read, edited in its dialog and written back.
#include <string>

#include "platform/win32/Types.h"

namespace ZPRKernel {
class ObjectStub;
}

namespace DeskViewer {

using platform::HWND;

inline constexpr int IDD_CHANNEL_OPTIONS = 103;
inline constexpr int IDC_COLOR = 1016;
inline constexpr int IDC_AUDIO = 1017;
inline constexpr int IDC_FPS = 1018;
inline constexpr int IDC_BANDWIDTH = 2003;

// Results of EditChannelOptions besides the dialog's (IDOK, IDCANCEL).
inline constexpr int kOptionsNoRetranslator = -1;
inline constexpr int kOptionsOpenFailed = -2;
inline constexpr int kOptionsNoChannel = -3;
inline constexpr int kOptionsGetFailed = -4;
inline constexpr int kOptionsNoOptions = -5;
inline constexpr int kOptionsNotRead = -6;
// The options object ended (the channel was closed) or its connection broke while the dialog was
// open: the user was told ("Channel closed...", "Connection interrupted.") and nothing was written.
inline constexpr int kOptionsLost = -7;

int EditChannelOptions(HWND owner);

// The dialog's part, on the options text: it shows "color", "audio", "fps" and "bandwidth" and
// gives the text to write after Ok. The pairs it does not show (the channel's passwords) are
// kept. Empty when the user cancelled. With `held`, the options object is watched while the dialog
// is open: once it ends or its connection breaks the dialog says so, ends without a text and sets
// *lost (when given).
std::string RunChannelOptionsDialog(HWND owner, const std::string& settings,
                                    ZPRKernel::ObjectStub* held = nullptr, bool* lost = nullptr);

}  // namespace DeskViewer
