#pragma once
// The non-client area (the frame around the client area) as the styles give it: its widths,
// its hit-test codes and its drawing. Frames are drawn by us, identically for every backend.
#include "platform/win32/Types.h"

namespace platform {

inline constexpr int kBorderWidth = 1;        // WS_BORDER
inline constexpr int kDialogFrameWidth = 3;   // WS_DLGFRAME, WS_CAPTION, WS_EX_DLGMODALFRAME
inline constexpr int kSizingFrameWidth = 4;   // WS_THICKFRAME
inline constexpr int kCaptionHeight = 18;     // WS_CAPTION
inline constexpr int kMenuBarHeight = 19;     // a top-level window's menu
inline constexpr int kClientEdgeWidth = 2;    // WS_EX_CLIENTEDGE
inline constexpr int kStaticEdgeWidth = 1;    // WS_EX_STATICEDGE

// The widths of the frame on each side (left, top, right, bottom).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu);

// The hit-test code of a screen point for a window: HTCLIENT, HTCAPTION, HTMENU, HTBORDER or
// HTNOWHERE (outside the window).
LRESULT NonClientHitTest(HWND window, POINT screen);

// Draws the frame: borders and edges, and the caption with the window's text.
void PaintNonClient(HWND window);

}  // namespace platform
