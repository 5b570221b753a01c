#pragma once
// Menus and accelerators, shaped as the platform's: menu bars of top-level windows, popup menus
// at a point, the system menu, and keyboard shortcuts. Menus are drawn by us: the menu bar in the
// window's frame, popups as top-level windows above their owner.
//
// Rules reproduced:
// - A chosen item sends WM_COMMAND (id, 0) to the window, posted; an item of the system menu
//   sends WM_SYSCOMMAND instead. Grayed or disabled items and separators cannot be chosen.
// - Before a popup opens its window gets WM_INITMENUPOPUP (and WM_INITMENU when a menu bar or
//   popup starts being tracked), so it can check and gray items first; WM_ENTERMENULOOP and
//   WM_EXITMENULOOP frame the tracking.
// - Keyboard: Alt pressed and released alone (or F10) selects the menu bar; Alt with a letter
//   opens the popup whose text has that mnemonic ('&F'); inside, the arrows move, Enter chooses,
//   a mnemonic letter chooses its item and Escape closes one level. Alt+Space opens the system
//   menu. Text after a tab in an item ("&Contents\tF1") is drawn right-aligned as its shortcut.
// - Mouse: a press on a menu-bar item opens its popup; moving over the bar switches popups; a
//   release (or press) on an item chooses it; a press outside closes the menus.
// - Destroying a window destroys its menu bar; a popup that is an item of a menu is destroyed
//   with that menu (DeleteMenu), not with RemoveMenu.
// - Accelerators: TranslateAccelerator turns a key-down that matches an entry into WM_COMMAND
//   (id, 1) sent to the window, unless the command is a grayed item of the window's menu.
#include <string>

#include "platform/ui/ResourceSet.h"
#include "platform/win32/Menus.h"
#include "platform/win32/Types.h"

namespace platform {

// --- Menus and items ---

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its popups; FALSE for a handle that is no menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// A menu of the module's menu resource; null when there is none.
HMENU LoadMenu(HINSTANCE module, LPCSTR name);
// A menu made from a template held in memory; null for none.
HMENU LoadMenuIndirect(const MenuTemplate* menuTemplate);

// flags: MF_STRING, MF_SEPARATOR or MF_POPUP (idOrPopup is then the popup's HMENU), with
// MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_DEFAULT, MFT_RADIOCHECK.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
// Inserts before the item that position names (MF_BYCOMMAND or MF_BYPOSITION; a position past
// the end appends).
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
// Removes an item, destroying its popup (DeleteMenu) or not (RemoveMenu).
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info);
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);

// The number of items, or kNotAMenu for a handle that is no menu.
inline constexpr int kNotAMenu = -1;
int GetMenuItemCount(HMENU menu);
// The item's id, or kNoMenuItemId for a popup or a position outside.
inline constexpr UINT kNoMenuItemId = 0xFFFFFFFFu;
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Copies the item's text; the bytes copied (with a null buffer, the text's length).
int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags);
// What GetMenuState, CheckMenuItem and EnableMenuItem answer for an item that does not exist
// (-1 as EnableMenuItem's BOOL).
inline constexpr UINT kNoSuchMenuItem = 0xFFFFFFFFu;
// The item's MF_ state flags (for a popup, its item count in the high byte), or kNoSuchMenuItem.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The former MF_CHECKED or MF_UNCHECKED state, or kNoSuchMenuItem.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Checks item check with a radio mark and clears the other items first to last.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// MF_ENABLED, MF_GRAYED or MF_DISABLED; the former state, or kNoSuchMenuItem.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);

// --- Windows' menus ---

// Gives a top-level window a menu bar (null removes it); the frame is recalculated and redrawn.
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
BOOL DrawMenuBar(HWND window);
// The window's system menu (its own copy, made on first use); revert restores the default one
// and answers null.
HMENU GetSystemMenu(HWND window, BOOL revert);
// The screen rectangle of an item of the window's menu bar or of a popup that is open.
BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, RECT* r);

// Shows a popup at a screen point and tracks it until it closes. With TPM_RETURNCMD the chosen
// id (0 for none) is answered and nothing is sent; otherwise TRUE when an item was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* params);
// Closes the menus of the calling thread that are being tracked.
BOOL EndMenu();
// While a menu's owner answers WM_MEASUREITEM for an owner-drawn item (its record names no menu),
// the menu being measured; null otherwise.
HMENU MenuBeingMeasured();

// --- Accelerators ---

HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name);
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// The number of entries copied (with a null buffer, the number there is).
int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count);
// 1 when msg was a key that an entry matched (the command was sent to window), else 0.
int TranslateAccelerator(HWND window, HACCEL table, MSG* msg);

}  // namespace platform
