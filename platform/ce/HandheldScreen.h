#pragma once
// The handheld's screen: 240x320 pixels with a title strip across the top, which shows the
// active window's title and, for a full-screen dialog that asked for one, the Done button, and a
// soft-key bar across the bottom. Dialogs made full screen fill the work area between the two.
// The input panel (InputPanel.h) rises from the soft-key bar and shortens what is visible.
//
// A process becomes a handheld with UseHandheldScreen on its user-interface thread: the screen
// size changes for the whole process and the strip and bar are made as windows of that thread.
#include "platform/ui/Ui.h"

namespace platform::ce {

inline constexpr int kHandheldScreenWidth = 240;
inline constexpr int kHandheldScreenHeight = 320;
inline constexpr int kTitleStripHeight = 26;
inline constexpr int kSoftKeyBarHeight = 26;

// Window classes of the screen's own windows.
inline constexpr const char* kTitleStripClass = "HHTaskBar";
inline constexpr const char* kSoftKeyBarClass = "menu_worker";

// Sets the screen size and makes the title strip and the empty soft-key bar (once per process;
// later calls do nothing). False when the windows cannot be made.
bool UseHandheldScreen();
// Whether UseHandheldScreen has run.
bool HandheldScreenInUse();
// The screen between the title strip and the soft-key bar, in screen coordinates (the whole
// screen before UseHandheldScreen).
RECT WorkArea();
HWND TitleStripWindow();
HWND SoftKeyBarWindow();
// Makes the strip repaint (the active window or its title changed). The strip also looks by
// itself on a short timer.
void RefreshTitleStrip();

// Full-screen dialog initialisation.
inline constexpr DWORD SHIDIM_FLAGS = 0x0001;
inline constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
inline constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
inline constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
inline constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
inline constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;
inline constexpr DWORD SHIDIF_EMPTYMENU = 0x0020;

struct SHINITDLGINFO {
  DWORD dwMask = 0;
  HWND hDlg = nullptr;
  DWORD dwFlags = 0;
};

// Makes the dialog fill the work area without a frame of its own (its title shows in the
// title strip); SHIDIF_DONEBUTTON gives it the strip's Done button, which sends it IDOK;
// SHIDIF_SIPDOWN lowers the input panel. FALSE for a record that names no window.
BOOL SHInitDialog(const SHINITDLGINFO* info);

// Shows or hides the Done button of a full-screen window.
inline constexpr DWORD SHDB_SHOW = 0x0001;
inline constexpr DWORD SHDB_HIDE = 0x0002;
BOOL SHDoneButton(HWND window, DWORD state);
// Whether the window shows the Done button while it is active.
bool HasDoneButton(HWND window);

}  // namespace platform::ce
