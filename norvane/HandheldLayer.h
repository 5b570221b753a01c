#pragma once
// norvane, the viewer's handheld build: the desktop viewer's window, dialogs and viewer object
// on the 240x320 handheld screen, plus the handheld's own parts: a network connection held from
// the Connection Manager while the program runs, a soft-key bar instead of the window menu, the input panel lowered as the Connect dialog opens, one running
// copy at a time, and the picture centred in the screen's work area.
#include <cstdint>
#include <string>

#include "deskviewer/App/ViewerProfile.h"
#include "platform/win32/Types.h"

namespace DeskViewer {
struct CommandLine;
}  // namespace DeskViewer

namespace Norvane {

// How long the start waits for the Internet connection; shortened in tests.
inline constexpr uint32_t kConnectionWaitMs = 60000;
inline constexpr int IDR_MENUBAR = 104;
inline constexpr const char* kNoConnectionText = "Unable to get internet connection status.";
inline constexpr const char* kNoConnectionTitle = "Network";

// Lists the destinations to the debug trace (Shared::DebugPrint, written only while it is switched
// on; never the terminal) and asks for the Internet connection, waiting at most timeoutMs. True
// when it was granted.
bool EstablishConnection(uint32_t timeoutMs = kConnectionWaitMs);
// Gives the connection back, when there is one.
void ReleaseConnection();
bool ConnectionEstablished();
// Lowers the input panel when it is up.
void HideInputPanel();
// Makes the soft-key bar of menu 104 for the window; the bar, or null.
platform::HWND CreateMenuBar(platform::HWND window);
// The main window's soft-key bar, or null.
platform::HWND MenuBar();

// The handheld profile of the shared viewer code.
DeskViewer::ViewerProfile HandheldProfile();

// The program: the handheld screen, the connection, the viewer on the text after the program's
// name, the connection given back. The viewer's exit code, or 0 when another copy runs.
int RunNorvane(const DeskViewer::CommandLine& commandLine, uint32_t connectionWaitMs = kConnectionWaitMs);

}  // namespace Norvane
