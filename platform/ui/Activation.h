#pragma once
// Focus and activation moves that other parts of the window layer start: after the active
// window was hidden or destroyed another one is activated, and a window that leaves (destroyed,
// hidden, disabled) gives up the focus and the capture it or its children held.
#include "platform/ui/Desktop.h"

namespace platform {

// Activates the preferred window (the owner of one that left) when it can be active, or else the
// topmost shown, enabled top-level window of the calling thread (none: nothing is active).
void ActivateAnother(HWND preferred);

// The window a box or modal dialog asked for with this owner belongs to: the active window when
// it stands in front of the owner's top-level window (owned by it, directly or through other
// owned windows), else that top-level window (null for none). A box raised by a main window while
// one of its dialogs is in front thus belongs to that dialog, which is disabled while the box
// shows and is active again after it closes.
HWND OwnerInFront(HWND owner);

// Activates the top-level window of a window that was clicked (WA_CLICKACTIVE); the former one.
HWND ActivateByClick(HWND window);

// Clears the focus and the capture when they lie in the window's subtree; answers whether the
// focus was cleared, so that the caller may send WM_KILLFOCUS (unless the window is dying).
// Lock held.
bool DropFocusAndCaptureLocked(Desktop& d, HWND window);

}  // namespace platform
