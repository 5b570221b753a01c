#pragma once
// What the dialog manager keeps for each dialog window, shared by its creation, default
// procedure and navigation.
#include "platform/win32/Types.h"

namespace platform {

struct DialogTemplate;

struct DialogState {
  HFONT font = nullptr;
  bool ownsFont = false;
  int baseX = 6;   // pixels of 4 horizontal dialog units
  int baseY = 13;  // pixels of 8 vertical dialog units
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HWND owner = nullptr;  // the window a modal dialog disabled
  bool ownerDisabled = false;
  int defaultId = 0;         // the default push button's id, 0 for none (Enter sends IDOK)
  HWND lastFocus = nullptr;  // the control to focus again when the dialog is activated
};

// The font a dialog of this template draws with (DS_SETFONT: the template's face and size), made
// anew for the caller to delete; null without DS_SETFONT (the dialog then uses the stock GUI font).
HFONT CreateDialogFont(const DialogTemplate& t);

// The pixels of 4 horizontal and 8 vertical dialog units in a dialog drawn with that font: the
// average width of the 52 letters, rounded, and the cell height.
SIZE BaseUnitsOf(HFONT font);

// The state of a dialog window, null for other windows.
DialogState* FindDialogState(HWND dialog);

// Moves the focus to a control of the dialog as navigation does: an edit's text is selected, and
// a push button that takes the focus looks like the default one while it has it.
void FocusDialogControl(HWND dialog, HWND control);

}  // namespace platform
