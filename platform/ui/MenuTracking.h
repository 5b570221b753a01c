#pragma once
// Where the default window procedure hands over to the menus: a press on the menu bar or the
// system-menu button, and the keyboard's way into the menus.
#include "platform/win32/Types.h"

namespace platform {

// Tracks the window's menu bar after a press at a screen point on it.
void TrackMenuBarWithMouse(HWND window, POINT screen);

// The keyboard's way in (WM_SYSCOMMAND SC_KEYMENU): 0 selects the menu bar (Alt alone or F10),
// ' ' opens the system menu, another character opens the bar item with that mnemonic (or chooses
// it when it is a command).
void TrackMenuWithKeyboard(HWND window, char32_t key);

// Opens the window's system menu below its system-menu button.
void TrackSystemMenu(HWND window);

}  // namespace platform
