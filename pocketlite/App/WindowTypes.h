#pragma once
// The window layer's platform-shaped names as the client's windows use them.
#include "platform/ui/Ui.h"

namespace PocketLite {

using platform::BOOL;
using platform::DRAWITEMSTRUCT;
using platform::DWORD;
using platform::HDC;
using platform::HFONT;
using platform::HICON;
using platform::HIMAGELIST;
using platform::HINSTANCE;
using platform::HMENU;
using platform::HTREEITEM;
using platform::HWND;
using platform::INT_PTR;
using platform::LPARAM;
using platform::LRESULT;
using platform::MEASUREITEMSTRUCT;
using platform::MSG;
using platform::POINT;
using platform::RECT;
using platform::SIZE;
using platform::UINT;
using platform::UINT_PTR;
using platform::WPARAM;

}  // namespace PocketLite
