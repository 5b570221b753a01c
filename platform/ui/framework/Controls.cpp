/*
 * Handles the control calls that need more than one plain message: creating windows, sizing
 * buffers for text, and filling in the structures that the tree view reads. The Create methods
 * pass their control's window class on to CWnd::Create. The string readers ask the control for a
 * length first, except for the tree, which copies into a fixed buffer. The controls hold the state
 * and the methods keep none between calls, so the window has to exist before the other methods are
 * used.
 */
#include "platform/ui/framework/Controls.h"

namespace platform {

// FALSE leaves *result untouched and tells the caller that the message was not taken. Only the two
// owner-draw requests are answered here, through virtual calls, so a derived class overrides
// DrawItem or MeasureItem and not this method.
BOOL COwnerDrawnControl::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  } else if (message == WM_MEASUREITEM) {
    MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
  } else {
    return FALSE;
  }
  if (result != nullptr) *result = TRUE;
  return TRUE;
}

BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_BUTTON, text, style, rect, parent, id);
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_EDIT, "", style, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
  // EM_SETSEL moves the selection without scrolling, so the caret could stay out of view without
  // this second message.
  if (!noScroll) SendMessage(EM_SCROLLCARET);
}

// The positions come back through the two pointers because the message's return value has only 16
// bits for each. The end is the position after the last selected character: selecting the first
// three gives 0 and 3.
void CEdit::GetSel(int& start, int& end) const {
  DWORD from = 0, to = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  start = static_cast<int>(from);
  end = static_cast<int>(to);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_COMBOBOX, "", style, rect, parent, id);
}

// The length excludes the terminating null, so the buffer gets one more character, which is cut
// off again afterwards. For "Red", n is 3, the buffer 4 and the result 3. A bad index gives
// CB_ERR, which is negative, and so an empty string.
std::string CComboBox::GetLBText(int index) const {
  const int n = GetLBTextLen(index);
  if (n < 0) return std::string();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_LISTBOX, "", style, rect, parent, id);
}

std::string CListBox::GetText(int index) const {
  const LRESULT n = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
  // LB_ERR is negative; it must be caught before the cast to size_t turns it into a huge size.
  if (n < 0) return std::string();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

UINT CListBox::ItemFromPoint(POINT p, BOOL& outside) const {
  const LRESULT r =
      SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  // The high word is the outside flag and the low word the index: 0x00010004 means that item 4 is
  // nearest but the point is outside.
  outside = HIWORD(static_cast<uintptr_t>(r)) != 0;
  return LOWORD(static_cast<uintptr_t>(r));
}

BOOL CStatusBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(STATUSCLASSNAME, "", style, rect, parent, id);
}

// One reply carries both values, the length in the low word and the drawing type in the high word.
// 0x02000005 means five characters of type 0x0200.
std::string CStatusBarCtrl::GetText(int part, int* type) const {
  const LRESULT info = SendMessage(SB_GETTEXTLENGTH, static_cast<WPARAM>(part));
  std::string text(static_cast<size_t>(LOWORD(static_cast<uintptr_t>(info))) + 1, '\0');
  SendMessage(SB_GETTEXT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.data()));
  text.resize(LOWORD(static_cast<uintptr_t>(info)));
  if (type != nullptr) *type = HIWORD(static_cast<uintptr_t>(info));
  return text;
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(TRACKBAR_CLASS, "", style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(PROGRESS_CLASS, "", style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = after;
  // The mask names the fields that are valid, so the rest of the item can stay unset. A new field
  // needs its TVIF_ flag here too.
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<char*>(text);
  return InsertItem(insert);
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
  // Starting empty makes a failed request return an empty string. Text of 2048 characters or more
  // is cut to 2047 plus the null.
  char text[2048] = "";
  TVITEM tv;
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = sizeof(text);
  SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCSTR text) {
  TVITEM tv;
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = const_cast<char*>(text);
  return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEM tv;
  tv.mask = TVIF_PARAM;
  tv.hItem = item;
  // Zero stands for failure as well as for a stored zero, so callers can't tell them apart.
  if (!SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv))) return 0;
  return static_cast<DWORD_PTR>(tv.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEM tv;
  tv.mask = TVIF_PARAM;
  tv.hItem = item;
  tv.lParam = static_cast<LPARAM>(data);
  return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  TVITEM tv;
  tv.mask = TVIF_STATE;
  tv.hItem = item;
  tv.stateMask = mask;
  if (!SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv))) return 0;
  // The control may report bits that weren't asked for; with mask 0x02, a state of 0x22 comes back
  // as 0x02.
  return tv.state & mask;
}

// Bits outside the mask keep their value. To clear a bit, name it in mask and leave it out of
// state.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  TVITEM tv;
  tv.mask = TVIF_STATE;
  tv.hItem = item;
  tv.state = state;
  tv.stateMask = mask;
  return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
}

// The point is in the tree's client coordinates. The result is null when no item is there, and
// flags then tells where the point fell.
HTREEITEM CTreeCtrl::HitTest(POINT p, UINT* flags) const {
  TVHITTESTINFO info;
  info.pt = p;
  SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
  if (flags != nullptr) *flags = info.flags;
  return info.hItem;
}

// The message expects the item handle at the start of the rectangle that it will overwrite, so the
// handle must be stored before sending. On FALSE, as for an item under a collapsed parent, r holds
// no usable rectangle.
BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* r, BOOL textOnly) const {
  *reinterpret_cast<HTREEITEM*>(r) = item;
  return static_cast<BOOL>(
      SendMessage(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(r)));
}

}  // namespace platform
