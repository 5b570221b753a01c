#pragma once
// Focus and activation moves that other parts of the window layer start: after the active
// window was hidden or destroyed another one is activated, and a window that leaves (destroyed,
// hidden, disabled) gives up the focus and the capture it or its children held.
#include "platform/ui/Desktop.h"

namespace platform {

// Whether owner owns window, directly or through other owned windows. Lock held.
bool OwnedBy(const Desktop& d, HWND window, HWND owner);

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

// The display gave the keyboard to the window (on its thread): activates it, or, while a modal
// dialog or box disables it, the shown enabled window it owns that stands in front. A tool window
// (WS_EX_TOOLWINDOW) is not activated this way: the active window stays active, or, with none,
// the window in front that is not a tool window is activated.
void ActivateForDisplay(HWND window);

// The display gave the keyboard to another program (on the window's thread): the window, when it
// is the active one, stops being active; its focus and any capture inside it are dropped.
void DeactivateForDisplay(HWND window);

// Clears the focus and the capture when they lie in the window's subtree; answers whether the
// focus was cleared, so that the caller may send WM_KILLFOCUS (unless the window is dying).
// Lock held.
bool DropFocusAndCaptureLocked(Desktop& d, HWND window);

}  // namespace platform
