#pragma once
// Looking at windows from outside, for tests and tools: the window tree as text and the pixels
// of any window.
#include <memory>
#include <string>

#include "platform/gdi/Surface.h"
#include "platform/win32/Types.h"

namespace platform {

// One window a line, children indented under their parent, topmost first:
//   Button id=1 "OK" style=0x50010001 visible focus (10,20)-(85,43)
// with the states visible, disabled, iconic, active and focus as they apply, a control's state
// note in brackets ([checked], [selected=2]) and the window's rectangle in screen coordinates.
// A password edit's text shows as stars. A null root dumps every top-level window.
std::string DumpWindowTree(HWND root = nullptr);

// A copy of the window's pixels (frame included) as its top-level window's surface holds them;
// null for a window that does not exist.
std::shared_ptr<Surface> CaptureWindow(HWND window);

// Where a control draws text of its own, as it draws it: the rectangle in the control's client
// coordinates (inside its borders, beside a check box's mark, inside a button's edge), the
// DrawText format, the font and the text. Layout checks measure the text against the rectangle.
struct TextPlace {
  RECT area{};
  UINT format = 0;
  HFONT font = nullptr;
  std::string text;
};
// Buttons (push, check box, radio button, group box), labels, edits (their whole text), a status
// bar's part `part`, a list box's item `part`, and a combo box's closed face (part 0) or the
// chosen item's row in its drop-down list (part 1); false for any other window, an owner-drawn
// button or list, a picture, or a part that does not exist.
bool ControlTextPlace(HWND control, int part, TextPlace* place);

// CaptureWindow written as a PNG file, whole or not at all; false on failure, and `why`, when
// given, says the path and the system's reason.
bool SaveWindowScreenshot(HWND window, const std::string& path, std::string* why = nullptr);
// The whole screen as a person would see it: every shown top-level window drawn over the
// desktop colour in z-order (what a backend composes), at the screen's size.
std::shared_ptr<Surface> CaptureScreen();
bool SaveScreenScreenshot(const std::string& path);

}  // namespace platform
