// The list box: items with texts and data, single or multiple selection, owner-drawn items of
// fixed or variable height, and the drop-down list of combo boxes ("ComboLBox").
//
// Rules reproduced:
// - A click selects the item under it (LBS_MULTIPLESEL toggles it; LBS_EXTENDEDSEL toggles with
//   Control and selects a range with Shift); the parent hears LBN_SELCHANGE, and LBN_DBLCLK for
//   a double click, when the list has LBS_NOTIFY. Selections made by messages are not told.
// - Owner-drawn lists ask their parent for item heights with WM_MEASUREITEM (once for
//   LBS_OWNERDRAWFIXED, for each new item with LBS_OWNERDRAWVARIABLE, whose itemData is then the
//   value it is added with, its text for a list with strings) and have it draw each item with
//   WM_DRAWITEM; without LBS_HASSTRINGS an item's "text" is its data.
// - LB_FINDSTRING matches the start of a text and LB_FINDSTRINGEXACT the whole text, both
//   ignoring case, searching after the start index and wrapping around.
// - Unless it has LBS_NOINTEGRALHEIGHT or items of varying height, a list is made no higher
//   than the whole items that fit the height it was made with, so that no item shows cut off.
// - LB_ITEMFROMPOINT answers the nearest item in the low word and 1 in the high word when the
//   point lies outside the client area.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/InputCalls.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/ScrollCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ComboList.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// One full wheel notch scrolls this many items; HandleList multiplies it by the number of whole
// notches in the wheel delta.
constexpr int kWheelItems = 3;
// Left inset of item texts, shared by Paint and ListBoxTextPlace so that the reported place agrees
// with what is drawn.
constexpr int kTextIndent = 2;
// An index that names no item: nothing selected, no caret, nothing found. A search's result
// answers LB_FINDSTRING as it is, so kNoItem must be LB_ERR.
constexpr int kNoItem = -1;
static_assert(kNoItem == LB_ERR);

// One row of the list. In a list with strings the added value becomes text and data stays 0 until
// LB_SETITEMDATA; in a list without strings the added value is data itself.
struct Item {
  std::string text;
  ULONG_PTR data = 0;
  // Counts only in lists with multiple selection; a single-selection list goes by
  // ListData::current instead.
  bool selected = false;
  // Zero means the item has no height of its own, and HeightOf then answers the list's itemHeight.
  int height = 0;
};

// The state kept for each list window. Positions are item indexes, not pixels, so Insert and
// Delete must shift caret, anchor and current whenever items move.
struct ListData {
  HFONT font = nullptr;
  std::vector<Item> items;
  // Index of the first item shown; ItemRect, ItemAt and Paint all lay out items downwards from it.
  int top = 0;
  // The item that keyboard moves start from and that carries the focus rectangle.
  int caret = kNoItem;
  // The end of a Shift range that stays put while the other end follows the clicks.
  int anchor = kNoItem;
  int current = kNoItem;  // the selection of a single-selection list
  int itemHeight = 0;
  bool focused = false;
  // In a plain list: the button is down and the selection follows the mouse. In a combo list: a
  // press began on an item, or the scroll bar has the mouse for now.
  bool tracking = false;
  bool scrollBar = false;  // it was made with WS_VSCROLL
  int madeHeight = 0;      // the height it was made with, which whole items then fill
  HWND combo = nullptr;    // the combo box whose drop-down list this is
};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }
bool MultipleSelection(HWND w) { return (Style(w) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool OwnerDrawn(HWND w) { return (Style(w) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// A list that is not owner-drawn has strings whatever its style says, since Paint needs a text to
// draw.
bool HasStrings(HWND w) { return !OwnerDrawn(w) || (Style(w) & LBS_HASSTRINGS); }
int Count(const ListData* d) { return static_cast<int>(d->items.size()); }
// The cast to a signed type makes a WPARAM of -1 count as negative instead of as a huge index. An
// empty list has no valid index.
bool Valid(const ListData* d, WPARAM index) {
  return static_cast<intptr_t>(index) >= 0 && static_cast<int>(index) < Count(d);
}

int HeightOf(const ListData* d, int i) {
  return d->items[static_cast<size_t>(i)].height > 0 ? d->items[static_cast<size_t>(i)].height
                                                     : d->itemHeight;
}

int ClientHeight(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return r.bottom;
}

// Adds up heights between the top item and index. With top 2 and items 16 high, item 4 spans y 32
// to 48 and item 0 spans -32 to -16, above the client area. The index must be valid, because
// HeightOf reads the item.
RECT ItemRect(HWND w, const ListData* d, int index) {
  RECT client;
  GetClientRect(w, &client);
  int y = 0;
  if (index >= d->top)
    for (int i = d->top; i < index; ++i) y += HeightOf(d, i);
  else
    for (int i = index; i < d->top; ++i) y -= HeightOf(d, i);
  return RECT{0, y, client.right, y + HeightOf(d, index)};
}

// How many items from `from` fit in the client area (at least one).
int FitFrom(HWND w, const ListData* d, int from) {
  const int height = ClientHeight(w);
  int used = 0, n = 0;
  for (int i = from; i < Count(d); ++i) {
    used += HeightOf(d, i);
    // The test of n lets the first item count even if it is taller than the client area. With a
    // height of 50 and items of 16, three items use 48 and the fourth would reach 64, so the
    // answer is 3.
    if (used > height && n > 0) break;
    ++n;
  }
  // Covers a start at or past the end, where the loop counts nothing.
  return std::max(1, n);
}

// The largest top index that still fills the client area.
int LastTop(HWND w, const ListData* d) {
  const int height = ClientHeight(w);
  // Walks back from the end while whole items still fit. Ten items of 16 in a height of 50 give 7,
  // so that items 7 to 9 fill the view.
  int used = 0, top = Count(d);
  while (top > 0 && used + HeightOf(d, top - 1) <= height) used += HeightOf(d, --top);
  // If even the last item is too tall, the loop leaves top at Count, which is no item; this brings
  // it back to the last one, or to 0 for an empty list.
  return std::min(top, std::max(0, Count(d) - 1));
}

// Lists the selected indexes for the window's dump note, such as "selected=1,3". The note is empty
// when nothing is selected.
void UpdateNote(HWND w, const ListData* d) {
  std::string note;
  for (int i = 0; i < Count(d); ++i)
    if (MultipleSelection(w) ? d->items[static_cast<size_t>(i)].selected : i == d->current)
      note += (note.empty() ? "selected=" : ",") + std::to_string(i);
  SetDumpNote(w, std::move(note));
}

// The scroll bar counts in items. The page size depends on the heights of the items now in view,
// so it has to be worked out again after a move of top as well as after a change of items or size.
void UpdateScrollBar(HWND w, ListData* d) {
  if (!d->scrollBar) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | ((Style(w) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
  si.nMin = 0;
  si.nMax = std::max(0, Count(d) - 1);
  // Ten items with three fitting give a range of 0 to 9 and a page of 3, so the thumb stops at 7,
  // the same limit LastTop gives for equal heights.
  si.nPage = static_cast<UINT>(std::min(Count(d), FitFrom(w, d, d->top)));
  si.nPos = d->top;
  // With no items the page above comes out as 0; a page of 1 covers the whole range 0 to 0, which
  // leaves nothing to scroll.
  if (Count(d) == 0) si.nPage = 1;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
}

void SetTop(HWND w, ListData* d, int top) {
  // Callers rely on this clamp: they pass top - 1 at the very start, or Count(d) to reach the end,
  // without checking.
  top = std::clamp(top, 0, LastTop(w, d));
  if (top == d->top) return;
  d->top = top;
  UpdateScrollBar(w, d);
  InvalidateControl(w);
}

// Scrolls only as far as needed to bring the item into view, and not at all if it is wholly
// visible. An invalid index is ignored.
void ShowItem(HWND w, ListData* d, int index) {
  if (!Valid(d, static_cast<WPARAM>(index))) return;
  if (index < d->top)
    SetTop(w, d, index);
  else if (index >= d->top + FitFrom(w, d, d->top)) {
    // Starts with the item at the top and moves back while it still fits below. With three items
    // fitting and index 6, top goes to 5 and 4 but not to 3, since the three items from 3 end at
    // 5; item 6 becomes the last row.
    int top = index;
    while (top > 0 && FitFrom(w, d, top - 1) > index - (top - 1)) --top;
    SetTop(w, d, top);
  }
}

// To be called after items or selection change, so that the note, the scroll bar and the picture
// agree with the data again.
void Changed(HWND w, ListData* d) {
  UpdateNote(w, d);
  UpdateScrollBar(w, d);
  InvalidateControl(w);
}

// A combo box's list does not send LBN_ codes; its combo box is told through the kComboList
// messages instead.
void Notify(HWND w, ListData* d, WORD code) {
  if (d->combo == nullptr && (Style(w) & LBS_NOTIFY)) NotifyParent(w, code);
}

// Shrinks the list to the whole items that fit the height it was made with.
void FitWholeItems(HWND w, ListData* d) {
  // Rows of varying height have no common row size to round to, a drop-down list keeps the height
  // it was given, and the height must be positive because it divides below.
  if ((Style(w) & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) || d->combo != nullptr ||
      d->itemHeight <= 0)
    return;
  RECT window, client;
  GetWindowRect(w, &window);
  GetClientRect(w, &client);
  // What the window has besides its client area, such as borders; it has to be taken off before
  // counting rows and put back after.
  const int frame = RectHeight(window) - RectHeight(client);
  // Works from madeHeight, not the present height, so repeated font changes do not shrink the list
  // step by step. Made 100 high with a frame of 2 and items of 16, it gets 98 / 16 = 6 rows and a
  // height of 6 * 16 + 2 = 98.
  const int rows = std::max(1, (d->madeHeight - frame) / d->itemHeight);
  // The minimum matters when not even one item fits: the one row forced above must not make the
  // list higher than it was made.
  const int height = std::min(d->madeHeight, rows * d->itemHeight + frame);
  if (height != RectHeight(window))
    SetWindowPos(w, nullptr, 0, 0, RectWidth(window), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Answers 0 for a list that draws its own items, which HeightOf takes as "use the list's height".
int Measure(HWND w, ListData* d, int index, ULONG_PTR data) {
  if (!OwnerDrawn(w)) return 0;
  MEASUREITEMSTRUCT mi;
  mi.CtlType = ODT_LISTBOX;
  mi.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
  mi.itemID = static_cast<UINT>(index);
  // Filled in beforehand so that a parent that leaves the field alone keeps the list's current
  // height.
  mi.itemHeight = static_cast<UINT>(d->itemHeight);
  mi.itemData = data;
  SendMessage(GetParent(w), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  return static_cast<int>(mi.itemHeight);
}

// Adds an item and returns the index it ended up at, which in a sorted list may differ from the
// one asked for.
LRESULT Insert(HWND w, ListData* d, int index, LPARAM value) {
  Item item;
  if (HasStrings(w))
    item.text = value != 0 ? reinterpret_cast<const char*>(value) : "";
  else
    item.data = static_cast<ULONG_PTR>(value);
  // A negative index, as LB_ADDSTRING passes, means the end.
  if (index < 0 || index > Count(d)) index = Count(d);
  // Only an insertion at the end is moved to its sorted place. The search passes equal texts, so
  // equals stay in the order they were added: "c" added to "a", "C", "d" goes to index 2.
  if (index == Count(d) && (Style(w) & LBS_SORT) && HasStrings(w)) {
    index = 0;
    while (index < Count(d) &&
           strcasecmp(d->items[static_cast<size_t>(index)].text.c_str(), item.text.c_str()) <= 0)
      ++index;
  }
  // The parent measures the new item by the value it was added with (its text, for a list with
  // strings), as the item is not in the list yet.
  if (Style(w) & LBS_OWNERDRAWVARIABLE) item.height = Measure(w, d, index, static_cast<ULONG_PTR>(value));
  d->items.insert(d->items.begin() + index, std::move(item));
  // Keeps these indexes on the same items as before. kNoItem is below any index and stays as it
  // is.
  for (int* i : {&d->current, &d->caret, &d->anchor})
    if (*i >= index) ++*i;
  Changed(w, d);
  return index;
}

// Removes one item, whose index the caller must have checked. The parent of an owner-drawn list is
// told first, while the item's data can still be read.
void Delete(HWND w, ListData* d, int index) {
  if (OwnerDrawn(w)) {
    DELETEITEMSTRUCT di;
    di.CtlType = ODT_LISTBOX;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
    di.itemID = static_cast<UINT>(index);
    di.hwndItem = w;
    di.itemData = d->items[static_cast<size_t>(index)].data;
    SendMessage(GetParent(w), WM_DELETEITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
  }
  d->items.erase(d->items.begin() + index);
  // An index on the deleted item becomes kNoItem and later ones move down: deleting item 2 with
  // current 2 and caret 4 leaves current at none and caret at 3.
  for (int* i : {&d->current, &d->caret, &d->anchor}) {
    if (*i == index)
      *i = kNoItem;
    else if (*i > index)
      --*i;
  }
  // After deleting at the end, top could lie past the last item.
  d->top = std::clamp(d->top, 0, std::max(0, Count(d) - 1));
  Changed(w, d);
}

// The item whose text starts with (or is, with exact) text, searching after start; kNoItem if
// none.
int Find(const ListData* d, int start, const char* text, bool exact) {
  if (text == nullptr) return kNoItem;
  const size_t length = std::strlen(text);
  const int n = Count(d);
  for (int k = 1; k <= n; ++k) {
    // Visits each item once and comes to start itself last. With five items and start 3 the order
    // is 4, 0, 1, 2, 3; a start outside the list gives 0 to 4.
    const int i = (start < 0 || start >= n ? k - 1 : (start + k) % n);
    const std::string& t = d->items[static_cast<size_t>(i)].text;
    if (exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, length) == 0) return i;
  }
  return kNoItem;
}

// The item at p: above the list the one before the top item, below the items the last one;
// kNoItem for an empty list. *outside: p lies outside the client area.
int ItemAt(HWND w, const ListData* d, POINT p, bool* outside) {
  RECT client;
  GetClientRect(w, &client);
  *outside = !PtInRect(&client, p);
  if (Count(d) == 0) return kNoItem;
  int y = 0;
  int i = d->top;
  // Naming the item just above the view lets a drag above the list scroll it, as SelectOne then
  // shows that item.
  if (p.y < 0) return std::max(0, d->top - 1);
  // The walk does not stop at the bottom edge, so a point below the client area finds the item
  // that would lie there, and a drag downwards scrolls too.
  for (; i < Count(d); ++i) {
    y += HeightOf(d, i);
    if (p.y < y) return i;
  }
  return Count(d) - 1;
}

// Selects one item of a single-selection list (and moves the caret there).
bool SelectOne(HWND w, ListData* d, int index) {
  // Compared before current is overwritten; callers use the answer to send LBN_SELCHANGE only for
  // a real change.
  const bool changed = d->current != index;
  d->current = index;
  d->caret = d->anchor = index;
  ShowItem(w, d, index);
  Changed(w, d);
  return changed;
}

// Applies a press to the selection according to the list's style. A single-selection list reports
// only a change, the others report each click on an item. The negative index that ItemAt gives for
// an empty list is ignored.
void Click(HWND w, ListData* d, int index, WPARAM keys) {
  if (index < 0) return;
  if (!MultipleSelection(w)) {
    if (SelectOne(w, d, index)) Notify(w, d, LBN_SELCHANGE);
    return;
  }
  const bool extended = (Style(w) & LBS_EXTENDEDSEL) != 0;
  // LBS_MULTIPLESEL toggles whatever keys are held. In an extended list Control is tested before
  // Shift, so holding both toggles.
  if (!extended || (keys & MK_CONTROL)) {
    d->items[static_cast<size_t>(index)].selected = !d->items[static_cast<size_t>(index)].selected;
    d->anchor = index;
  } else if ((keys & MK_SHIFT) && d->anchor >= 0) {
    // Replaces the whole selection by the range and leaves the anchor alone, so the next Shift
    // click turns about the same item: with anchor 2, a click on 5 selects 2 to 5 and then one on
    // 0 selects 0 to 2.
    for (int i = 0; i < Count(d); ++i)
      d->items[static_cast<size_t>(i)].selected =
          i >= std::min(d->anchor, index) && i <= std::max(d->anchor, index);
  } else {
    for (Item& item : d->items) item.selected = false;
    d->items[static_cast<size_t>(index)].selected = true;
    d->anchor = index;
  }
  d->caret = index;
  ShowItem(w, d, index);
  Changed(w, d);
  // Comes last so that a parent asking for the selection in its handler gets the new one, and so
  // that the list's data is not touched after that handler has run.
  Notify(w, d, LBN_SELCHANGE);
}

// Moves to an item by keyboard; out-of-range targets are clamped, so callers may add and subtract
// freely.
void KeyMove(HWND w, ListData* d, int to) {
  if (Count(d) == 0) return;
  to = std::clamp(to, 0, Count(d) - 1);
  if (!MultipleSelection(w)) {
    if (SelectOne(w, d, to)) Notify(w, d, LBN_SELCHANGE);
    // Sent even when the selection stayed the same, for instance at either end of the list.
    if (d->combo != nullptr) SendMessage(d->combo, kComboListTracked, static_cast<WPARAM>(to), 0);
    return;
  }
  // With multiple selection the keys move only the caret; the space bar then toggles the item
  // there.
  d->caret = to;
  ShowItem(w, d, to);
  InvalidateControl(w);
}

// Fills the whole client area and then draws the items from top downwards until one starts below
// the bottom edge, so an item that is partly visible is still drawn.
void Paint(HWND w, ListData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  HBRUSH brush = ControlColors(w, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &client, brush);
  HGDIOBJ old = SelectObject(dc, ControlFont(d->font));
  const bool enabled = IsWindowEnabled(w) != FALSE;
  for (int i = d->top; i < Count(d); ++i) {
    const RECT r = ItemRect(w, d, i);
    if (r.top >= client.bottom) break;
    const Item& item = d->items[static_cast<size_t>(i)];
    const bool selected = MultipleSelection(w) ? item.selected : i == d->current;
    const bool focus = d->focused && i == d->caret;
    if (OwnerDrawn(w)) {
      DRAWITEMSTRUCT di;
      di.CtlType = ODT_LISTBOX;
      di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
      di.itemID = static_cast<UINT>(i);
      di.itemAction = ODA_DRAWENTIRE;
      // For owner-drawn items the states are only passed on; showing the selection and the focus
      // is up to the parent.
      di.itemState = (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      di.hwndItem = w;
      di.hDC = dc;
      di.rcItem = r;
      di.itemData = item.data;
      SendMessage(GetParent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
      continue;
    }
    // Kept so that the highlight or grey colour of one item does not carry over to the next; it is
    // set back after the text is drawn.
    const COLORREF text = GetTextColor(dc);
    if (selected) {
      FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else if (!enabled) {
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    SetBkMode(dc, TRANSPARENT);
    RECT t = r;
    t.left += kTextIndent;
    DrawText(dc, item.text.c_str(), static_cast<int>(item.text.size()), &t,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((Style(w) & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0));
    SetTextColor(dc, text);
    if (focus && MultipleSelection(w))
      DrawFocusRect(dc, &r);
    else if (focus && d->combo == nullptr)
      DrawFocusRect(dc, &r);
  }
  // An empty list still shows that it has the focus, with a rectangle where the first item would
  // be.
  if (d->focused && Count(d) == 0) {
    RECT r{0, 0, client.right, d->itemHeight};
    DrawFocusRect(dc, &r);
  }
  // The list's font must be out of the device context before EndPaint gives it back.
  SelectObject(dc, old);
  EndPaint(w, &ps);
}

// A press on a combo box's open list: on an item it tracks until the release chooses; on the
// list's scroll bar it scrolls; anywhere else it closes the list.
void ComboPress(HWND w, ListData* d, POINT client) {
  // Screen coordinates are needed because the scroll bar belongs to the window but lies outside
  // its client area.
  POINT screen = client;
  ClientToScreen(w, &screen);
  RECT window;
  GetWindowRect(w, &window);
  if (!PtInRect(&window, screen)) {
    // The point lives on this stack frame, so the message has to be sent and not posted.
    SendMessage(d->combo, kComboListCancelled, 0, reinterpret_cast<LPARAM>(&screen));
    return;
  }
  if (NonClientHitTest(w, screen) == HTVSCROLL) {
    d->tracking = true;  // losing the capture to the scroll bar does not close the list
    TrackScrollBar(w, SB_VERT, screen);
    d->tracking = false;
    SetCapture(w);  // the list keeps the mouse while it is open
  }
}

// Declared early because OnLButtonDoubleClick and OnSelectString pass messages back through it.
LRESULT HandleList(HWND w, ListData* d, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT OnNcCreate(HWND w, ListData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
  d->scrollBar = (cs->style & WS_VSCROLL) != 0;
  // Has to be known before WM_CREATE, where FitWholeItems leaves a combo box's list at its given
  // height.
  if (IsComboListCreation(cs)) d->combo = ComboOfCreation(cs);
  // A starting height from the default font, until WM_SETFONT or the parent's measurement replaces
  // it.
  d->itemHeight = FontHeight(nullptr);
  d->madeHeight = cs->cy;
  return DefWindowProc(w, message, wParam, lParam);
}

LRESULT OnCreate(HWND w, ListData* d, WPARAM, LPARAM) {
  // Measured before FitWholeItems, which divides by this height. No item exists yet, so index and
  // data are 0.
  if (Style(w) & LBS_OWNERDRAWFIXED) d->itemHeight = Measure(w, d, 0, 0);
  FitWholeItems(w, d);
  UpdateScrollBar(w, d);
  return 0;
}

LRESULT OnSetFont(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  d->font = reinterpret_cast<HFONT>(wParam);
  // An owner-drawn list keeps the height its parent gave, whatever the font.
  if (!OwnerDrawn(w)) d->itemHeight = FontHeight(d->font);
  FitWholeItems(w, d);
  UpdateScrollBar(w, d);
  if (lParam) InvalidateControl(w);
  return 0;
}

LRESULT OnSize(HWND w, ListData* d, WPARAM, LPARAM) {
  // Not a no-op: a taller window lowers the largest top. Ten items of 16 with top 7 in a height of
  // 50 go back to top 4 when it grows to 100.
  SetTop(w, d, d->top);
  // Needed as well, since SetTop returns early when top holds although the page size may have
  // changed.
  UpdateScrollBar(w, d);
  return 0;
}

LRESULT OnSetFocus(HWND w, ListData* d, WPARAM, LPARAM) {
  d->focused = true;
  // Gives the keys and the focus rectangle a place to start without selecting anything.
  if (d->caret < 0 && Count(d) > 0) d->caret = 0;
  InvalidateControl(w);
  Notify(w, d, LBN_SETFOCUS);
  return 0;
}

LRESULT OnKillFocus(HWND w, ListData* d, WPARAM, LPARAM) {
  d->focused = false;
  InvalidateControl(w);
  Notify(w, d, LBN_KILLFOCUS);
  return 0;
}

// In a combo box's list a press only starts tracking, and the release makes the choice. A plain
// list takes the focus and selects at once.
LRESULT OnLButtonDown(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  bool outside;
  const int index = ItemAt(w, d, p, &outside);
  if (d->combo != nullptr) {
    if (outside)
      ComboPress(w, d, p);
    else
      d->tracking = true;
    return 0;
  }
  if (!d->focused) SetFocus(w);
  // Taking the focus runs the handlers of the parent and of the window that lost it, which may
  // destroy this list.
  if (outside || !IsWindow(w)) return 0;
  Click(w, d, index, wParam);
  // Asked again because the parent's LBN_SELCHANGE handler has run in between.
  if (!MultipleSelection(w) && IsWindow(w)) {
    // The capture keeps mouse moves coming when a drag leaves the list. Lists with multiple
    // selection do not select by dragging.
    SetCapture(w);
    d->tracking = true;
  }
  return 0;
}

LRESULT OnMouseMove(HWND w, ListData* d, WPARAM, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  bool outside;
  const int index = ItemAt(w, d, p, &outside);
  if (d->combo != nullptr) {
    // The selection of an open drop-down list follows the mouse without a button held, and stays
    // on the last item when the mouse leaves.
    if (!outside && index >= 0 && index != d->current) SelectOne(w, d, index);
    return 0;
  }
  // The order of the tests matters: SelectOne changes the selection, so it must run only once the
  // others have passed.
  if (d->tracking && index >= 0 && index != d->current && SelectOne(w, d, index)) Notify(w, d, LBN_SELCHANGE);
  return 0;
}

LRESULT OnLButtonUp(HWND w, ListData* d, WPARAM, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Read before it is cleared, because both branches below depend on it.
  const bool wasTracking = d->tracking;
  d->tracking = false;
  if (d->combo != nullptr) {
    bool outside;
    const int index = ItemAt(w, d, p, &outside);
    // A release chooses only if the press began on an item of this list, so a stray release,
    // without such a press, leaves the list open.
    if (wasTracking && !outside && index >= 0)
      SendMessage(d->combo, kComboListChosen, static_cast<WPARAM>(index), 0);
    return 0;
  }
  if (wasTracking && GetCapture() == w) ReleaseCapture();
  return 0;
}

LRESULT OnLButtonDoubleClick(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  // The second press selects as a press does; then the parent hears of the double click.
  HandleList(w, d, WM_LBUTTONDOWN, wParam, lParam);
  if (d->combo == nullptr && IsWindow(w)) Notify(w, d, LBN_DBLCLK);
  return 0;
}

// When another window takes the mouse from an open drop-down list, the list closes, except while
// tracking says that the scroll bar or a press on an item is at work.
LRESULT OnCaptureChanged(HWND w, ListData* d, WPARAM, LPARAM lParam) {
  if (d->combo != nullptr && reinterpret_cast<HWND>(lParam) != w && IsWindowVisible(w) && !d->tracking)
    PostMessage(d->combo, kComboListCancelled, 0, 0);
  if (d->combo == nullptr) d->tracking = false;
  return 0;
}

LRESULT OnKeyDown(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  // Without a caret a single-selection list starts from its selection. If that is also none, at is
  // -1 and Down leads to item 0.
  const int at = d->caret < 0 ? (MultipleSelection(w) ? 0 : d->current) : d->caret;
  switch (wParam) {
    case VK_UP: KeyMove(w, d, at - 1); break;
    case VK_DOWN: KeyMove(w, d, at + 1); break;
    // A page is one item less than what fits, so that one item stays as a landmark: with five
    // fitting, item 10 leads to 6, or to 14 for Page Down.
    case VK_PRIOR: KeyMove(w, d, at - FitFrom(w, d, d->top) + 1); break;
    case VK_NEXT: KeyMove(w, d, at + FitFrom(w, d, d->top) - 1); break;
    case VK_HOME: KeyMove(w, d, 0); break;
    case VK_END: KeyMove(w, d, Count(d) - 1); break;
    case VK_SPACE:
      // Passing MK_CONTROL makes Click toggle the item in an extended list too, instead of
      // clearing the others.
      if (MultipleSelection(w) && Valid(d, static_cast<WPARAM>(at))) Click(w, d, at, MK_CONTROL);
      break;
    default: break;
  }
  return 0;
}

LRESULT OnChar(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  if (wParam < 0x20 || !HasStrings(w)) return 0;
  const char text[2] = {static_cast<char>(wParam), '\0'};
  // Searching after the caret makes a repeated letter step through its items and wrap around: in
  // "Ape", "Bee", "Ant" with the caret on 0, typing a goes to 2 and then back to 0.
  const int found = Find(d, d->caret, text, false);
  if (found >= 0) KeyMove(w, d, found);
  return 0;
}

LRESULT OnVScroll(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP: SetTop(w, d, d->top - 1); break;
    case SB_LINEDOWN: SetTop(w, d, d->top + 1); break;
    case SB_PAGEUP: SetTop(w, d, d->top - FitFrom(w, d, d->top)); break;
    case SB_PAGEDOWN: SetTop(w, d, d->top + FitFrom(w, d, d->top)); break;
    case SB_THUMBTRACK:
    // The scroll bar's range is in items, so the thumb position is a top index as it stands.
    case SB_THUMBPOSITION: SetTop(w, d, static_cast<SHORT>(HIWORD(wParam))); break;
    case SB_TOP: SetTop(w, d, 0); break;
    case SB_BOTTOM: SetTop(w, d, Count(d)); break;
    default: break;
  }
  return 0;
}

LRESULT OnInsertString(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  // An index of -1 stays negative here, passes the test below and makes Insert append.
  const int index = static_cast<int>(static_cast<intptr_t>(wParam));
  if (index > Count(d)) return LB_ERR;
  const DWORD style = Style(w);
  // An explicit position is kept even in a sorted list.
  SetWindowLongPtr(w, GWL_STYLE, style & ~LBS_SORT);
  const LRESULT r = Insert(w, d, index, lParam);
  // Put back once the item is in, so that later LB_ADDSTRING calls sort again.
  SetWindowLongPtr(w, GWL_STYLE, style);
  return r;
}

LRESULT OnDeleteString(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  if (!Valid(d, wParam)) return LB_ERR;
  Delete(w, d, static_cast<int>(wParam));
  return Count(d);
}

// Goes through Delete for each item so that an owner-drawn list's parent hears WM_DELETEITEM for
// all of them; working from the end leaves nothing to move up. Selection, caret and anchor end as
// kNoItem on the way.
LRESULT OnResetContent(HWND w, ListData* d, WPARAM, LPARAM) {
  while (Count(d) > 0) Delete(w, d, Count(d) - 1);
  d->top = 0;
  return 0;
}

LRESULT OnSetCurSel(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  if (MultipleSelection(w)) return LB_ERR;
  // An invalid index such as -1 clears the selection and answers LB_ERR, so that answer does not
  // mean nothing happened. The caret stays where it was.
  if (!Valid(d, wParam)) {
    d->current = kNoItem;
    Changed(w, d);
    return LB_ERR;
  }
  SelectOne(w, d, static_cast<int>(wParam));
  return static_cast<LRESULT>(wParam);
}

LRESULT OnSetSel(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  if (!MultipleSelection(w)) return LB_ERR;
  const int index = static_cast<int>(lParam);
  // An index of -1 means all items and leaves the caret alone, while a single item also takes the
  // caret.
  if (index == -1) {
    for (Item& item : d->items) item.selected = wParam != 0;
  } else if (Valid(d, static_cast<WPARAM>(index))) {
    d->items[static_cast<size_t>(index)].selected = wParam != 0;
    d->caret = index;
  } else {
    return LB_ERR;
  }
  Changed(w, d);
  return 0;
}

LRESULT OnGetSel(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  if (!Valid(d, wParam)) return LB_ERR;
  return MultipleSelection(w) ? (d->items[wParam].selected ? 1 : 0)
                              : (static_cast<int>(wParam) == d->current ? 1 : 0);
}

LRESULT OnSelItemRange(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  if (!MultipleSelection(w)) return LB_ERR;
  // The range comes packed in one value, first in the low word and last in the high word, both
  // included. An end past the list is cut off, and a first above last changes nothing.
  const int first = LOWORD(static_cast<uintptr_t>(lParam)), last = HIWORD(static_cast<uintptr_t>(lParam));
  for (int i = std::max(0, first); i <= last && i < Count(d); ++i)
    d->items[static_cast<size_t>(i)].selected = wParam != 0;
  Changed(w, d);
  return 0;
}

LRESULT OnGetSelCount(HWND w, ListData* d, WPARAM, LPARAM) {
  if (!MultipleSelection(w)) return LB_ERR;
  return std::count_if(d->items.begin(), d->items.end(), [](const Item& i) { return i.selected; });
}

// Writes the selected indexes in rising order, at most wParam of them, and returns how many it
// wrote.
LRESULT OnGetSelItems(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  if (!MultipleSelection(w)) return LB_ERR;
  auto* out = reinterpret_cast<int*>(lParam);
  int n = 0;
  for (int i = 0; i < Count(d) && n < static_cast<int>(wParam); ++i)
    if (d->items[static_cast<size_t>(i)].selected) out[n++] = i;
  return n;
}

// The caller's buffer must have room for the terminator, which the returned length leaves out:
// "abc" copies 4 bytes and returns 3. Without strings the item's data value is copied instead, and
// its size returned.
LRESULT OnGetText(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  if (!Valid(d, wParam)) return LB_ERR;
  const Item& item = d->items[wParam];
  if (!HasStrings(w)) {
    std::memcpy(reinterpret_cast<void*>(lParam), &item.data, sizeof item.data);
    return sizeof item.data;
  }
  std::memcpy(reinterpret_cast<char*>(lParam), item.text.c_str(), item.text.size() + 1);
  return static_cast<LRESULT>(item.text.size());
}

LRESULT OnSelectString(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  const int found =
      Find(d, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<const char*>(lParam), false);
  if (found < 0) return LB_ERR;
  // Neither branch notifies the parent, as the selection comes from a message.
  if (MultipleSelection(w))
    HandleList(w, d, LB_SETSEL, TRUE, found);
  else
    SelectOne(w, d, found);
  return found;
}

LRESULT OnSetItemData(HWND, ListData* d, WPARAM wParam, LPARAM lParam) {
  if (!Valid(d, wParam)) return LB_ERR;
  d->items[wParam].data = static_cast<ULONG_PTR>(lParam);
  return TRUE;
}

LRESULT OnSetTopIndex(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  // Index 0 is accepted for an empty list although it names no item.
  if (!Valid(d, wParam) && !(wParam == 0 && Count(d) == 0)) return LB_ERR;
  SetTop(w, d, static_cast<int>(wParam));
  return 0;
}

// The rectangle is in client coordinates and may lie outside the client area when the item is
// scrolled out of view.
LRESULT OnGetItemRect(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  if (!Valid(d, wParam) || lParam == 0) return LB_ERR;
  *reinterpret_cast<RECT*>(lParam) = ItemRect(w, d, static_cast<int>(wParam));
  return 1;
}

LRESULT OnSetCaretIndex(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  if (!Valid(d, wParam)) return LB_ERR;
  d->caret = static_cast<int>(wParam);
  ShowItem(w, d, d->caret);
  InvalidateControl(w);
  return 0;
}

LRESULT OnSetItemHeight(HWND w, ListData* d, WPARAM wParam, LPARAM lParam) {
  if (lParam <= 0 || lParam > 255) return LB_ERR;
  // Only a list with varying heights stores the height in the item; otherwise it becomes the
  // height of all rows, whatever index was passed.
  if ((Style(w) & LBS_OWNERDRAWVARIABLE) && Valid(d, wParam))
    d->items[wParam].height = static_cast<int>(lParam);
  else
    d->itemHeight = static_cast<int>(lParam);
  Changed(w, d);
  return 0;
}

LRESULT OnGetItemHeight(HWND w, ListData* d, WPARAM wParam, LPARAM) {
  if ((Style(w) & LBS_OWNERDRAWVARIABLE) && Valid(d, wParam)) return HeightOf(d, static_cast<int>(wParam));
  return d->itemHeight;
}

LRESULT OnItemFromPoint(HWND w, ListData* d, WPARAM, LPARAM lParam) {
  bool outside;
  const int index = ItemAt(w, d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
  // An empty list answers index 0 rather than -1, which would fill the low word. Item 4 for a
  // point outside gives 0x00010004.
  return MAKELONG(static_cast<WORD>(std::max(0, index)), outside ? 1 : 0);
}

// Entry point for both window classes: messages that are not handled here go to DefWindowProc.
LRESULT HandleList(HWND w, ListData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return OnNcCreate(w, d, message, wParam, lParam);
    case WM_CREATE: return OnCreate(w, d, wParam, lParam);
    // Keeps a dialog from using the arrow keys and characters for its own navigation, so that they
    // reach OnKeyDown and OnChar.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT: return OnSetFont(w, d, wParam, lParam);
    case WM_SIZE: return OnSize(w, d, wParam, lParam);
    case WM_ENABLE: InvalidateControl(w); return 0;
    // Claims the background is erased, since Paint fills the whole client area; erasing it here as
    // well would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(w, d); return 0;
    case WM_SETFOCUS: return OnSetFocus(w, d, wParam, lParam);
    case WM_KILLFOCUS: return OnKillFocus(w, d, wParam, lParam);
    case WM_MOUSEACTIVATE:
      // A click on the drop-down list must not activate it, or the window that holds the combo box
      // would lose its active state.
      return d->combo != nullptr ? MA_NOACTIVATE : DefWindowProc(w, message, wParam, lParam);
    case WM_LBUTTONDOWN: return OnLButtonDown(w, d, wParam, lParam);
    case WM_MOUSEMOVE: return OnMouseMove(w, d, wParam, lParam);
    case WM_LBUTTONUP: return OnLButtonUp(w, d, wParam, lParam);
    case WM_LBUTTONDBLCLK: return OnLButtonDoubleClick(w, d, wParam, lParam);
    case WM_CAPTURECHANGED: return OnCaptureChanged(w, d, wParam, lParam);
    case WM_KEYDOWN: return OnKeyDown(w, d, wParam, lParam);
    case WM_CHAR: return OnChar(w, d, wParam, lParam);
    case WM_MOUSEWHEEL:
      // The division comes first, so whole notches count: a delta of 120 lowers top by 3 and one
      // of -240 raises it by 6.
      SetTop(w, d, d->top - static_cast<SHORT>(HIWORD(wParam)) / WHEEL_DELTA * kWheelItems);
      return 0;
    case WM_VSCROLL: return OnVScroll(w, d, wParam, lParam);
    case LB_ADDSTRING: return Insert(w, d, -1, lParam);
    case LB_INSERTSTRING: return OnInsertString(w, d, wParam, lParam);
    case LB_DELETESTRING: return OnDeleteString(w, d, wParam, lParam);
    case LB_RESETCONTENT: return OnResetContent(w, d, wParam, lParam);
    case LB_GETCOUNT: return Count(d);
    case LB_SETCURSEL: return OnSetCurSel(w, d, wParam, lParam);
    case LB_GETCURSEL:
      // With multiple selection there is no single current item, so the caret is the answer.
      if (MultipleSelection(w)) return d->caret;
      return d->current >= 0 ? d->current : LB_ERR;
    case LB_SETSEL: return OnSetSel(w, d, wParam, lParam);
    case LB_GETSEL: return OnGetSel(w, d, wParam, lParam);
    case LB_SELITEMRANGE: return OnSelItemRange(w, d, wParam, lParam);
    case LB_GETSELCOUNT: return OnGetSelCount(w, d, wParam, lParam);
    case LB_GETSELITEMS: return OnGetSelItems(w, d, wParam, lParam);
    case LB_GETTEXT: return OnGetText(w, d, wParam, lParam);
    case LB_GETTEXTLEN:
      if (!Valid(d, wParam)) return LB_ERR;
      return HasStrings(w) ? static_cast<LRESULT>(d->items[wParam].text.size()) : sizeof(ULONG_PTR);
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return Find(d, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<const char*>(lParam),
                  message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: return OnSelectString(w, d, wParam, lParam);
    case LB_GETITEMDATA: return Valid(d, wParam) ? static_cast<LRESULT>(d->items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA: return OnSetItemData(w, d, wParam, lParam);
    case LB_GETTOPINDEX: return d->top;
    case LB_SETTOPINDEX: return OnSetTopIndex(w, d, wParam, lParam);
    case LB_GETITEMRECT: return OnGetItemRect(w, d, wParam, lParam);
    case LB_SETCARETINDEX: return OnSetCaretIndex(w, d, wParam, lParam);
    case LB_GETCARETINDEX: return d->caret;
    case LB_SETANCHORINDEX: d->anchor = static_cast<int>(wParam); return 0;
    case LB_GETANCHORINDEX: return d->anchor;
    case LB_SETITEMHEIGHT: return OnSetItemHeight(w, d, wParam, lParam);
    case LB_GETITEMHEIGHT: return OnGetItemHeight(w, d, wParam, lParam);
    case LB_ITEMFROMPOINT: return OnItemFromPoint(w, d, wParam, lParam);
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

// Tells where and how the text of an item is drawn. It answers false, with place untouched, for an
// invalid index or an owner-drawn list, whose parent decides what is drawn.
bool ListBoxTextPlace(HWND w, int index, TextPlace* place) {
  const ListData* d = ControlData<ListData>(w);
  if (d == nullptr || OwnerDrawn(w) || !Valid(d, static_cast<WPARAM>(index))) return false;
  place->area = ItemRect(w, d, index);
  place->area.left += kTextIndent;
  // Must stay the same as the format Paint passes to DrawText, or the place no longer matches the
  // picture.
  place->format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((Style(w) & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0);
  place->font = ControlFont(d->font);
  place->text = d->items[static_cast<size_t>(index)].text;
  return true;
}


// Both classes share one handler; OnNcCreate finds out which kind of list is being made.
// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all.
void RegisterListBoxClasses() {
  RegisterControlClass(WC_LISTBOX, ControlProc<ListData, HandleList>, CS_DBLCLKS | CS_PARENTDC,
                       LoadCursor(nullptr, IDC_ARROW), nullptr);
  // CS_SAVEBITS suits a list that is open only briefly: the system may keep the picture beneath it
  // and restore it on closing without a repaint.
  RegisterControlClass(kComboListClass, ControlProc<ListData, HandleList>, CS_DBLCLKS | CS_SAVEBITS,
                       LoadCursor(nullptr, IDC_ARROW), nullptr);
}

}  // namespace platform
