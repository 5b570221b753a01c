#pragma once
// The window classes the system gives every program: the standard controls, the common
// controls, dialogs and popup menus. They are registered once, the first time a class is looked
// up, so that CreateWindowEx finds them by name like any class of the program's.
#include "platform/win32/Types.h"

namespace platform {

struct TextPlace;

void EnsureSystemClasses();

// One per class, each in its control's file.
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClasses();
void RegisterComboBoxClass();
void RegisterStatusBarClass();
void RegisterToolbarClass();
void RegisterTrackbarClass();
void RegisterTreeViewClass();
void RegisterProgressClass();
void RegisterDialogClass();
void RegisterMenuClass();

// Where the text of a control of that class goes (ControlTextPlace), each in its control's file.
bool ButtonTextPlace(HWND button, TextPlace* place);
bool StaticTextPlace(HWND label, TextPlace* place);
bool StatusBarTextPlace(HWND bar, int part, TextPlace* place);
bool EditTextPlace(HWND edit, TextPlace* place);
// A list box's item `index`, as the list is laid out now; false for owner-drawn lists.
bool ListBoxTextPlace(HWND list, int index, TextPlace* place);
// `part` 0 is the closed box's face (or its edit); 1 is the chosen item's row in the drop-down.
bool ComboBoxTextPlace(HWND combo, int part, TextPlace* place);

}  // namespace platform
