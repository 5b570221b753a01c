#pragma once
// The non-client area (the frame around the client area) as the styles give it: its widths, its
// parts (caption with its system-menu, minimise and close buttons, menu bar, scroll bars), its hit-test
// codes and its drawing. Frames are drawn by us, identically for every backend; there is no
// window manager's frame.
#include <string>

#include "platform/win32/Types.h"

namespace platform {

struct WindowState;

inline constexpr int kBorderWidth = 1;       // WS_BORDER
inline constexpr int kDialogFrameWidth = 3;  // WS_DLGFRAME, WS_CAPTION, WS_EX_DLGMODALFRAME
inline constexpr int kSizingFrameWidth = 4;  // WS_THICKFRAME
inline constexpr int kCaptionHeight = 18;    // WS_CAPTION
inline constexpr int kMenuBarHeight = 19;    // a top-level window's menu
inline constexpr int kClientEdgeWidth = 2;   // WS_EX_CLIENTEDGE
inline constexpr int kStaticEdgeWidth = 1;   // WS_EX_STATICEDGE
inline constexpr int kScrollBarSize = 16;    // WS_VSCROLL, WS_HSCROLL
inline constexpr int kCaptionButtonWidth = 16;
inline constexpr int kCaptionButtonHeight = 14;

// The widths of the frame on each side (left, top, right, bottom).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu);

// Where the frame's parts lie, in window coordinates; empty rectangles for parts not there.
struct FrameLayout {
  RECT caption;
  RECT systemMenuButton;
  RECT closeButton;
  RECT minimizeButton;  // WS_MINIMIZEBOX, left of the close button
  RECT menuBar;
  RECT verticalScroll;
  RECT horizontalScroll;
  RECT client;
};
FrameLayout LayoutFrame(const WindowState& w);

// The width a window of these styles needs for its caption to show `text` whole, beside the
// close button (and the minimise button when the style has one) and the system-menu icon when it
// has one (`icon`).
int CaptionWidthFor(const std::string& text, DWORD style, DWORD exStyle, bool icon);

// The hit-test code of a screen point for a window: HTCLIENT, HTCAPTION, HTSYSMENU, HTCLOSE,
// HTMINBUTTON, HTMENU, HTVSCROLL, HTHSCROLL, HTBORDER or HTNOWHERE (outside the window).
LRESULT NonClientHitTest(HWND window, POINT screen);

// Draws the frame: borders and edges, the caption with its buttons and the window's text, the
// menu bar and the scroll bars.
void PaintNonClient(HWND window);

// Whether the close box acts: not when the class has CS_NOCLOSE or the system menu's Close item
// is grayed.
bool CloseBoxEnabled(HWND window);

// The caption button or scroll-bar part drawn pressed while the mouse tracks it (HTNOWHERE for
// none); the frame is redrawn at once.
void SetFramePressed(HWND window, LRESULT part);

}  // namespace platform
