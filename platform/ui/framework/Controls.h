/*
 * Wraps the standard Windows controls so that callers use typed methods in place of raw window
 * messages. A call packs its arguments into a message, the control does the work, and the reply is
 * cast back, with the control's own error codes passed on rather than translated. The classes add
 * no data members, so the control itself is the only place where items, selection and positions
 * are kept. Buttons, statics, combo boxes and list boxes share a base that turns reflected
 * owner-draw requests into virtual calls; the others derive straight from CWnd.
 */
#pragma once
// The class framework's control objects: thin objects over the standard controls' messages.
// Owner-drawn controls draw themselves: the parent reflects WM_DRAWITEM and WM_MEASUREITEM to
// them (Wnd.h), where DrawItem and MeasureItem run. Each names the window class it expects, so
// DDX_Control refuses to bind it to another kind of control.
#include <string>

#include "platform/ui/framework/Wnd.h"

namespace platform {

// A control that draws its owner-drawn items itself when its parent reflects the requests.
class COwnerDrawnControl : public CWnd {
 public:
  // The defaults do nothing, yet OnChildNotify still reports the request as handled. An
  // owner-drawn control whose class doesn't override this gets no drawing for its items.
  virtual void DrawItem(DRAWITEMSTRUCT*) {}
  virtual void MeasureItem(MEASUREITEMSTRUCT*) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CButton : public COwnerDrawnControl {
 public:
  const char* ExpectedClassName() const override { return WC_BUTTON; }
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The result is BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE, so compare it with those values
  // and don't treat it as a plain boolean.
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // Changes only the pushed look; the check mark is set by SetCheck.
  void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
  // Button styles occupy the low word and general window styles the high word, so 0x50000003
  // yields 0x0003.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Returns the image set before, or null. The button doesn't destroy either handle, so the caller
  // still has to free them.
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
  }
};

class CStatic : public COwnerDrawnControl {
 public:
  const char* ExpectedClassName() const override { return WC_STATIC; }
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
  // The control shows the bitmap only if it has the SS_BITMAP style. The return value is the
  // earlier image, which the caller must take care of.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
};

class CEdit : public CWnd {
 public:
  const char* ExpectedClassName() const override { return WC_EDIT; }
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  // FALSE means the user can't undo the replacement. With nothing selected, the text goes in at
  // the caret.
  void ReplaceSel(LPCSTR text) { SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text)); }
  // Limits what the user can type, not text set by the program. Zero selects the control's own
  // maximum.
  void LimitText(int count = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(count)); }
  // An empty edit control still counts as one line, so the result is at least 1.
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  BOOL LineScroll(int lines, int chars = 0) {
    // The message takes the horizontal amount first, the reverse of this method's parameters.
    // Negative amounts scroll up or left.
    return static_cast<BOOL>(SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines));
  }
  int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) {
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly)));
  }
  // Going through unsigned char stops sign extension: as a signed char, 0xB7 is -73 and would
  // widen to a huge WPARAM instead of 183. Zero turns masking off.
  void SetPasswordChar(char c) { SendMessage(EM_SETPASSWORDCHAR, static_cast<unsigned char>(c)); }
};

class CComboBox : public COwnerDrawnControl {
 public:
  const char* ExpectedClassName() const override { return WC_COMBOBOX; }
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Returns the new item's index, which in a sorted combo box need not be the last, or a negative
  // error code. Use the returned index for SetItemData.
  int AddString(LPCSTR text) { return Int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  // Ignores the sort style and puts the text exactly at index; -1 appends it.
  int InsertString(int index, LPCSTR text) {
    return Int(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  // Returns the number of items left. Items after the deleted one move down by one, so delete from
  // the highest index when removing several.
  int DeleteString(UINT index) { return Int(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return Int(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return Int(SendMessage(CB_GETCURSEL)); }
  // Passing -1 clears the selection and also returns CB_ERR, so that result isn't a failure. The
  // parent gets no selection-change notice.
  int SetCurSel(int index) { return Int(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  // Matches the beginning of an item, ignoring case. The search begins after start and wraps
  // round: with five items and start 2 the order is 3, 4, 0, 1, 2. Pass -1 to search from the top.
  int FindString(int start, LPCSTR text) const {
    return Int(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  // Searches in the same order as FindString, but the whole item must match, still ignoring case.
  int FindStringExact(int start, LPCSTR text) const {
    return Int(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  int SelectString(int start, LPCSTR text) {
    return Int(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  std::string GetLBText(int index) const;
  int GetLBTextLen(int index) const { return Int(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index))); }
  // An error comes back as CB_ERR widened to all bits set, which looks the same as a stored value
  // of -1.
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return Int(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  // Both positions travel in one 32-bit value, 16 bits each. An end of -1 becomes 0xFFFF, which
  // selects through to the end of the text.
  BOOL SetEditSel(int start, int end) {
    return static_cast<BOOL>(
        SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end))));
  }
  // Start is in the low word and end in the high word, so 0x00050002 means from 2 to 5. The caller
  // has to split it.
  DWORD GetEditSel() const { return static_cast<DWORD>(SendMessage(CB_GETEDITSEL)); }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
  BOOL LimitText(int count) {
    return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(count)));
  }

 private:
  // Indexes and counts fit in an int, and the negative codes CB_ERR and CB_ERRSPACE keep their
  // values when narrowed.
  static int Int(LRESULT r) { return static_cast<int>(r); }
};

class CListBox : public COwnerDrawnControl {
 public:
  const char* ExpectedClassName() const override { return WC_LISTBOX; }
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCSTR text) { return Int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, LPCSTR text) {
    return Int(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return Int(SendMessage(LB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return Int(SendMessage(LB_GETCOUNT)); }
  // Meant for single-selection lists, where LB_ERR means that nothing is selected. With multiple
  // selection, use GetSelCount and GetSelItems.
  int GetCurSel() const { return Int(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int index) { return Int(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
  int GetSel(int index) const { return Int(SendMessage(LB_GETSEL, static_cast<WPARAM>(index))); }
  // Works only on multiple-selection lists; SetCurSel serves the others. An index of -1 applies
  // the change to every item. The message takes the flag before the index.
  int SetSel(int index, BOOL select = TRUE) {
    return Int(SendMessage(LB_SETSEL, static_cast<WPARAM>(select), index));
  }
  int GetSelCount() const { return Int(SendMessage(LB_GETSELCOUNT)); }
  // The array must have room for max entries. The result is the number of indexes written, or
  // LB_ERR for a single-selection list.
  int GetSelItems(int max, int* items) const {
    return Int(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(items)));
  }
  int GetCaretIndex() const { return Int(SendMessage(LB_GETCARETINDEX)); }
  int SetCaretIndex(int index) { return Int(SendMessage(LB_SETCARETINDEX, static_cast<WPARAM>(index))); }
  std::string GetText(int index) const;
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return Int(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  int GetItemRect(int index, RECT* r) const {
    return Int(SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
  }
  // The nearest item to a client point; *outside says whether the point lies outside the list.
  UINT ItemFromPoint(POINT p, BOOL& outside) const;
  int FindString(int start, LPCSTR text) const {
    return Int(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  int FindStringExact(int start, LPCSTR text) const {
    return Int(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  // Pass index 0 unless the list has the variable-height owner-draw style, since otherwise all
  // items share one height.
  int SetItemHeight(int index, UINT height) {
    return Int(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), height));
  }
  int GetTopIndex() const { return Int(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int index) { return Int(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index))); }

 private:
  static int Int(LRESULT r) { return static_cast<int>(r); }
};

class CStatusBarCtrl : public CWnd {
 public:
  const char* ExpectedClassName() const override { return STATUSCLASSNAME; }
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Each entry is a part's right edge in client coordinates, not its width, and -1 reaches the
  // window's edge. The edges 100, 200, -1 make three parts, the second running from 100 to 200.
  BOOL SetParts(int count, const int* rights) {
    return static_cast<BOOL>(
        SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rights)));
  }
  // Returns how many parts the bar has, which can exceed count; no more than count edges are
  // written.
  int GetParts(int count, int* rights) const {
    return static_cast<int>(
        SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rights)));
  }
  BOOL SetText(LPCSTR text, int part, int type) {
    // The part index fills the low byte and the type flags lie above it, so part 1 with type
    // 0x0200 is sent as 0x0201. GetText reports the type back separately.
    return static_cast<BOOL>(
        SendMessage(SB_SETTEXT, static_cast<WPARAM>(part | type), reinterpret_cast<LPARAM>(text)));
  }
  std::string GetText(int part, int* type = nullptr) const;
  BOOL GetRect(int part, RECT* r) const {
    return static_cast<BOOL>(SendMessage(SB_GETRECT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(r)));
  }
  void SetSimple(BOOL simple = TRUE) { SendMessage(SB_SIMPLE, static_cast<WPARAM>(simple)); }
  // The new height shows only after the bar receives a WM_SIZE message.
  void SetMinHeight(int height) { SendMessage(SB_SETMINHEIGHT, static_cast<WPARAM>(height)); }
};

class CSliderCtrl : public CWnd {
 public:
  const char* ExpectedClassName() const override { return TRACKBAR_CLASS; }
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  // Two messages are used because the combined range message has only 16 bits for each limit. The
  // first never redraws, so the slider repaints at most once, when the maximum is set.
  void SetRange(int min, int max, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGEMIN, FALSE, min);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), max);
  }
  int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
  int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
};

class CProgressCtrl : public CWnd {
 public:
  const char* ExpectedClassName() const override { return PROGRESS_CLASS; }
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Both limits share one 32-bit value, the low one in the low word: 0 and 100 are sent as
  // 0x00640000.
  void SetRange(short low, short high) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high)));
  }
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
  // Advances by the amount given to SetStep and returns the previous position. Going past the
  // maximum starts the bar over from the beginning.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

class CTreeCtrl : public CWnd {
 public:
  const char* ExpectedClassName() const override { return WC_TREEVIEW; }
  HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const TVINSERTSTRUCT& insert) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
  }
  // Deletes the item's whole subtree too, so handles to its descendants are no longer valid
  // either. DeleteAllItems relies on this by passing TVI_ROOT.
  BOOL DeleteItem(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  // Gives the first top-level item, or null for an empty tree. Reach the other top-level items
  // with GetNextSiblingItem.
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  // Null removes the selection.
  BOOL SelectItem(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
  }
  BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
  std::string GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  // Returns the list used before, if there was one. The tree doesn't destroy its image lists, so
  // the caller must do so.
  HIMAGELIST SetImageList(HIMAGELIST list, int kind) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list)));
  }
  BOOL SortChildren(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item)));
  }
  // FALSE isn't an error: the reply is nonzero only when the tree scrolled and no parent had to be
  // expanded.
  BOOL EnsureVisible(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM HitTest(POINT p, UINT* flags = nullptr) const;
  BOOL GetItemRect(HTREEITEM item, RECT* r, BOOL textOnly) const;
  UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
};

}  // namespace platform
