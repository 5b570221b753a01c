#pragma once
// The HTML view: a window of class "DISPLAYCLASS" that shows a page given to it as text, piece
// by piece. It renders the small part of HTML that the programs write: tables of rows and cells
// with a background colour, font colour, small and bold text, line breaks, quoted blocks and the
// character entities; everything else is shown as its text or left out. It never fetches
// anything (no images, links or frames are loaded) and never runs a script: script and style
// elements are dropped whole.
#include <string>

#include "platform/ui/Ui.h"

namespace platform::ce {

inline constexpr const char* DISPLAYCLASS = "DISPLAYCLASS";

// Messages (lParam of the add-text messages: the text, UTF-8 for DTM_ADDTEXT, UTF-16 and
// terminated for DTM_ADDTEXTW; wParam TRUE adds it as plain text rather than HTML).
inline constexpr UINT DTM_ADDTEXT = WM_USER + 101;
inline constexpr UINT DTM_ADDTEXTW = WM_USER + 102;
inline constexpr UINT DTM_ENDOFSOURCE = WM_USER + 104;
inline constexpr UINT DTM_ENABLESHRINK = WM_USER + 107;
inline constexpr UINT DTM_CLEAR = WM_USER + 113;

// Registers the window class; TRUE also when it was registered before.
BOOL InitHTMLControl(HINSTANCE instance);

// For tests and tools: the source given so far (UTF-8), and the text the page shows, one line
// of the layout a line.
std::string HtmlViewSource(HWND view);
std::string HtmlViewText(HWND view);
// Whether DTM_ENDOFSOURCE arrived since the last clear.
bool HtmlViewComplete(HWND view);

}  // namespace platform::ce
