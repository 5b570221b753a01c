#pragma once
// Dialogs from templates, shaped as the platform's dialog manager: modal and modeless dialogs,
// the default dialog procedure, keyboard navigation and the calls on dialog items. Templates
// come from a module's resources (ResourceText.h) or are built in memory (DialogTemplate).
//
// Rules reproduced:
// - Template positions are dialog units with fixed base units: 6 x 13 pixels per 4 x 8 units
//   for an 8-point dialog font (scaled for other sizes), so layouts do not depend on how our
//   fonts measure. Edits, list boxes and combo boxes with WS_BORDER get the sunken client edge.
// - Creation: the dialog (hidden), WM_SETFONT, its controls in template order (which is the tab
//   order), then WM_INITDIALOG with the first tab stop; an answer of TRUE focuses that control
//   (selecting an edit's text). A dialog with WS_VISIBLE is then shown.
// - A modal dialog disables its owner (the top-level window of the parent given) until it ends,
//   so input never reaches the owner meanwhile; EndDialog ends the loop, enables the owner and
//   destroys the dialog. EndDialog on a modeless dialog only hides it.
// - IsDialogMessage: Tab and Shift+Tab move among the tab stops, the arrows within a group
//   (checking an auto radio button they reach); Enter presses the focused push button, else the
//   default push button (DM_GETDEFID: DM_SETDEFID's, else the one created with
//   BS_DEFPUSHBUTTON), or sends IDOK when there is none; Escape and the close box send
//   IDCANCEL (nothing when an IDCANCEL control exists and is disabled); a mnemonic ('&x', also
//   with Alt) clicks its button or focuses the control after its label. Controls keep keys
//   they ask for with WM_GETDLGCODE.
// - A dialog procedure answers TRUE for a message it handled, with the result in DWLP_MSGRESULT;
//   WM_INITDIALOG, WM_CTLCOLOR... and WM_QUERYDRAGICON answer their result directly.
#include <string>

#include "platform/ui/ResourceSet.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Types.h"

namespace platform {

// The pixels of 4 horizontal and 8 vertical dialog units for the 8-point dialog font, whose face
// has Arial's widths. A dialog measures its own font (the average width of the 52 letters and the
// cell height); these are the units of calls made without a dialog (GetDialogBaseUnits).
inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;

// --- Creating and ending dialogs ---

// A modal dialog from a template of the module: the value EndDialog gave, kDialogNotMade when
// the dialog could not be made (no template, or its window failed), or ModalLoop::kQuitResult
// when WM_QUIT ended the loop (posted again); both are -1. IDCANCEL when EndModalLoops ended it
// (the dialog procedure hears no Cancel).
inline constexpr INT_PTR kDialogNotMade = -1;
INT_PTR DialogBoxParam(HINSTANCE module, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM init);
INT_PTR DialogBox(HINSTANCE module, LPCSTR templateName, HWND owner, DLGPROC proc);
INT_PTR DialogBoxIndirectParam(HINSTANCE module, const DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM init);

// A modeless dialog (a child dialog with DS_CONTROL or WS_CHILD); null on failure.
HWND CreateDialogParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init);
HWND CreateDialog(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE module, const DialogTemplate* dialog, HWND parent, DLGPROC proc,
                               LPARAM init);

// Ends a modal dialog with result, or hides a modeless one. FALSE for a window that is no
// dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog class's window procedure: the dialog procedure first, then the default handling.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Handles the keys of dialog navigation for msg when it is meant for the dialog or one of its
// controls (dispatching every other such message itself); TRUE when it took the message.
BOOL IsDialogMessage(HWND dialog, MSG* msg);

// --- Dialog units ---

// Turns a rectangle in the dialog's units into pixels.
BOOL MapDialogRect(HWND dialog, RECT* r);
// The base units of the default dialog font: MAKELONG(x, y).
LONG GetDialogBaseUnits();

// --- Navigation ---

// The next (or previous) visible, enabled tab stop after control, wrapping around; control
// itself when there is no other, the first tab stop for a null control.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (or previous) visible, enabled control of control's group (WS_GROUP starts a group),
// wrapping around within it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// --- Items ---

// These act on GetDlgItem(dialog, id), a direct child of the dialog.
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
std::string GetDlgItemString(HWND dialog, int id);
// The item's text read as a decimal number after blanks; *translated says whether it was one
// (digits only, in range). 0 when it was not.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks radio button check and clears the others with ids first to last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
