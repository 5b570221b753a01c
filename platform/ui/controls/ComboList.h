#pragma once
// Between a combo box and its drop-down list: the list is a list box of the class "ComboLBox"
// made by the combo box as a pop-up window (so that it may reach past the dialog), created with
// the combo box as its creation parameter; it reports to the combo box with these messages.
#include "platform/ui/MessageCalls.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Types.h"

namespace platform {

// The list's private messages to its combo box.
inline constexpr UINT kComboListChosen = WM_USER + 0x700;     // wParam: the item released on
inline constexpr UINT kComboListCancelled = WM_USER + 0x701;  // a press outside the list
inline constexpr UINT kComboListTracked = WM_USER + 0x702;    // wParam: the item the keys moved to

// Whether a CREATESTRUCT is that of a combo box's list, and its combo box.
bool IsComboListCreation(const CREATESTRUCT* cs);
HWND ComboOfCreation(const CREATESTRUCT* cs);

}  // namespace platform
