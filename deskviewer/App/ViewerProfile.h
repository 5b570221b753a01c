#pragma once
// What differs between the desktop viewer and its handheld build (norvane), which share the main
// window, the dialogs and the viewer object. The desktop profile is the default; the handheld
// program sets its own before RunViewer. Hooks left empty do nothing.
#include <functional>

#include "platform/win32/Types.h"

namespace DeskViewer {

struct ViewerProfile {
  // The name the logging bridge and the log lines use.
  const char* logName = "deskviewer";
  // The desktop window has a caption, a window menu and menu 102 and takes the size of what it
  // shows; the handheld window is visible only (the screen gives it the work area), keeps its
  // size and shows the video view in one place, centred in the work area.
  bool handheld = false;
  // A second start brings the running program's window to the front and ends.
  bool singleInstance = false;
  // The Connect dialog opens as soon as the message loop runs (desktop) or only from the menu.
  bool connectAtStart = true;
  // Tools/Admin runs the channel-options flow (desktop) or does nothing.
  bool channelOptions = true;
  // A command line without a channel plays the channel named after the user (desktop), or the
  // first channel the site lists with the SiteViewPassword setting (or none) as the viewer's
  // password (handheld: the client starts it for a site, which names no channel).
  bool siteChannelFirst = false;

  // The screen's work area in screen coordinates (handheld); empty: the whole client area.
  std::function<platform::RECT()> workArea;
  // Called on WM_CREATE of the main window (the handheld makes its soft-key bar here).
  std::function<void(platform::HWND)> onMainWindowCreated;
  // Called once the main window exists, before the message loop (the connection-status box).
  std::function<void(platform::HWND)> afterMainWindow;
  // Called as the Connect dialog and the About dialog initialise.
  std::function<void(platform::HWND)> onConnectDialogInit;
  std::function<void(platform::HWND)> onAboutDialogInit;
  // Takes WM_SETTINGCHANGE of the main window.
  std::function<void(platform::HWND, platform::WPARAM, platform::LPARAM)> onSettingChange;
};

// The profile in force; set before RunViewer (or a test's window), on the window thread.
const ViewerProfile& Profile();
void SetProfile(const ViewerProfile& profile);

}  // namespace DeskViewer
