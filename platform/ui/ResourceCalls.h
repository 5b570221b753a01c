#pragma once
// Loading resources, shaped as the platform's calls: strings, bitmaps, icons, cursors, other
// images and typed data from a module's resources (Resources.h); a null module is the program.
// LoadIcon with a null module gives the system's icons. Menus, accelerators and dialogs load
// through MenuCalls.h and DialogCalls.h.
#include <string>

#include "platform/win32/Controls.h"
#include "platform/win32/Types.h"

namespace platform {

// The system's icons for LoadIcon(nullptr, ...).
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const LPCSTR IDI_HAND = MAKEINTRESOURCE(32513);
inline const LPCSTR IDI_QUESTION = MAKEINTRESOURCE(32514);
inline const LPCSTR IDI_EXCLAMATION = MAKEINTRESOURCE(32515);
inline const LPCSTR IDI_ASTERISK = MAKEINTRESOURCE(32516);
inline const LPCSTR IDI_WARNING = IDI_EXCLAMATION;
inline const LPCSTR IDI_ERROR = IDI_HAND;
inline const LPCSTR IDI_INFORMATION = IDI_ASTERISK;

// Copies string id (UTF-8, cut at a character boundary) with a terminating zero into buffer;
// the bytes copied, 0 when the string does not exist.
int LoadString(HINSTANCE module, UINT id, char* buffer, int size);
// The string as a std::string ("" when it does not exist).
std::string LoadStringText(HINSTANCE module, UINT id);

// A new bitmap of the module's bitmap resource, null when there is none.
HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name);
// The module's icon at the system's icon size (the closest image, stretched when none fits);
// icons loaded this way are shared: each call answers the same handle and DestroyIcon leaves it.
HICON LoadIcon(HINSTANCE module, LPCSTR name);

inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
inline constexpr UINT LR_SHARED = 0x8000;
// A bitmap, icon or cursor: from the module's resources, or with LR_LOADFROMFILE from the BMP
// file name names. cx and cy choose an icon's size (0: its first image's size, or the system's
// with LR_DEFAULTSIZE); a bitmap is stretched to them when both are given.
HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// Typed data (a "data" resource): FindResource names it, LoadResource and LockResource give its
// bytes (which stay valid for the process), SizeofResource their count.
using HRSRC = struct HRSRC__*;
using HGLOBAL = HANDLE;
inline const LPCSTR RT_RCDATA = MAKEINTRESOURCE(10);
HRSRC FindResource(HINSTANCE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
DWORD SizeofResource(HINSTANCE module, HRSRC resource);
inline BOOL FreeResource(HGLOBAL) { return FALSE; }

}  // namespace platform
