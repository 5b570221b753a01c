#pragma once
// The viewer program: its main window with the menu, the start picture, the status strip and the
// video view; the About dialog; the program's entry and its process-wide objects.
#include <string>

#include "platform/win32/Types.h"

namespace DeskViewer {

using platform::HINSTANCE;
using platform::HWND;
using platform::UINT;
using platform::UINT_PTR;

class CViewer;

inline constexpr UINT_PTR kStartTimer = 213;
inline constexpr UINT kStartTimerMs = 250;
inline constexpr const char* kSiteClientEvent = "TarvoCamLite10SiteClient";

// Commands of the main window.
inline constexpr int IDM_ABOUT = 40003;
inline constexpr int IDM_CONNECT = 40008;
inline constexpr int IDM_DISCONNECT = 40009;
inline constexpr int IDM_EXIT = 40010;
inline constexpr int IDM_ADMIN = 40012;
inline constexpr int IDM_INPUT1 = 40014;
inline constexpr int IDM_INPUT4 = 40017;
inline constexpr int IDM_LARGE = 40018;
inline constexpr int IDM_SMALL = 40019;
inline constexpr int IDD_ABOUT = 104;
inline constexpr int IDC_LOGS = 1015;

// The process's viewer object, main window and command line; made by RunViewer (or a test).
CViewer* TheViewer();
void SetTheViewer(CViewer* viewer);
HWND TheMainWindow();

// Lets go of the site client's event, which the start timer keeps when the client made it.
void ReleaseSiteClientEvent();
// Registers the class and makes the main window (1), or 0.
int CreateMainWindow(HINSTANCE instance, int show);
// The exit code of a viewer whose main window could not be made.
inline constexpr int kViewerNotStarted = 1;
struct CommandLine;
// Runs the program on its command line; the quit message's wParam, 0 when a running
// viewer was brought to the front in its place, or kViewerNotStarted (said on standard error)
// when its window could not be made.
int RunViewer(const CommandLine& line);

}  // namespace DeskViewer
