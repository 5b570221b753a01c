/*
 * Supplies the numbers and records that code exchanges with a tree-view control through window
 * messages. A caller fills a TVITEM or TVINSERTSTRUCT, sends a TVM_ message with its address in
 * lParam, and later hears of a changed selection through WM_NOTIFY. The mask in TVITEM decides
 * which of its fields count in either direction. The values are a contract with the control, so
 * the gaps in the numbering must stay.
 */
#pragma once
// The tree-view control's and image lists' vocabulary with the platform's values: the class
// name, styles, messages, item records, hit-test flags and notifications.
#include "platform/win32/Controls.h"
#include "platform/win32/Types.h"

namespace platform {

inline constexpr const char* WC_TREEVIEW = "SysTreeView32";

// Declared but not defined here, so an item handle can be stored and compared but not
// dereferenced. Separate tag types also stop the compiler from accepting an image list where an
// item is expected.
struct TreeItemTag;
using HTREEITEM = TreeItemTag*;
struct ImageListTag;
using HIMAGELIST = ImageListTag*;

// Styles.
inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr DWORD TVS_NOHSCROLL = 0x8000;

// Where an item goes among its siblings, and the root.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
// These markers are small negative numbers, sign-extended to pointer width: TVI_FIRST is
// 0xFFFF0001 in 32 bits and 0xFFFFFFFFFFFF0001 in 64. They are const and not constexpr because
// reinterpret_cast is not allowed in a constant expression.
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));

// TVITEM masks and states.
inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;
inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_BOLD = 0x0010;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
// Four bits, 12 to 15, hold a state image index rather than separate flags; zero there means no
// state image.
inline constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
// Index 2 gives 0x2000. An index above 15 leaves the mask: 16 gives 0x10000.
inline constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }

struct TVITEM {
  UINT mask = 0;
  HTREEITEM hItem = nullptr;
  UINT state = 0;
  // Names the bits of state that a call reads or changes; bits outside it are left alone.
  UINT stateMask = 0;
  char* pszText = nullptr;  // in: the text; out: a buffer of cchTextMax bytes
  int cchTextMax = 0;
  int iImage = 0;
  int iSelectedImage = 0;
  int cChildren = 0;
  LPARAM lParam = 0;
};

struct TVINSERTSTRUCT {
  HTREEITEM hParent = nullptr;
  HTREEITEM hInsertAfter = nullptr;
  TVITEM item;
};

// The caller sets pt in client coordinates; the control answers in flags and hItem.
struct TVHITTESTINFO {
  POINT pt;
  UINT flags = 0;
  HTREEITEM hItem = nullptr;
};
inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMICON = 0x0002;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
// Comes to 0x46, so a hit on the expand button, the indent or the space right of the label does
// not count as on the item.
inline constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;

// Messages.
inline constexpr UINT TV_FIRST = 0x1100;
inline constexpr UINT TVM_INSERTITEM = TV_FIRST + 0;
inline constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
inline constexpr UINT TVM_EXPAND = TV_FIRST + 2;
inline constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
inline constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
inline constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
inline constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
inline constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
inline constexpr UINT TVM_GETITEM = TV_FIRST + 12;
inline constexpr UINT TVM_SETITEM = TV_FIRST + 13;
inline constexpr UINT TVM_HITTEST = TV_FIRST + 17;
inline constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;
inline constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;

inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
// Equals TVE_COLLAPSE | TVE_EXPAND, so compare the whole value; testing one bit would take a
// toggle for an expand.
inline constexpr UINT TVE_TOGGLE = 0x0003;
inline constexpr WPARAM TVSIL_NORMAL = 0;
inline constexpr WPARAM TVSIL_STATE = 2;

inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
inline constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr UINT TVGN_CARET = 0x0009;

// Notifications (WM_NOTIFY).
inline constexpr UINT TVN_SELCHANGED = static_cast<UINT>(-402);

// hdr comes first so that the lParam of WM_NOTIFY can be read as an NMHDR, and cast to this record
// once the code is known.
struct NMTREEVIEW {
  NMHDR hdr;
  UINT action = 0;
  TVITEM itemOld;
  TVITEM itemNew;
  POINT ptDrag;
};

// Image lists.
inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;

}  // namespace platform
