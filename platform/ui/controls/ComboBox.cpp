// The combo box: a drop-down (an edit child with id 1001 and a list) or a drop-down list (the
// chosen item shown in its face).
//
// Rules reproduced:
// - The height a template gives is the height of the combo box with its list dropped; the
//   window itself takes the height of one line.
// - CBN_EDITCHANGE (after CBN_EDITUPDATE) tells the parent of changes the user makes to the edit
//   text only: text the combo box sets itself (CB_SETCURSEL, WM_SETTEXT, an item chosen in the
//   list) is not reported.
// - CB_FINDSTRING matches the start of an item and CB_FINDSTRINGEXACT the whole item, ignoring
//   case. CB_SETEDITSEL and CB_GETEDITSEL act on the edit's selection.
// - F4, Alt+Down or a press on the button drops the list; a release on an item chooses it
//   (CBN_SELENDOK, the text, CBN_CLOSEUP, CBN_SELCHANGE when it changed); Escape or a press
//   outside closes it (CBN_SELENDCANCEL). Up and Down choose the neighbouring item with the list
//   closed.
#include <algorithm>
#include <string>

#include "platform/ui/Desktop.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ComboList.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// All layout below is in client pixels. The painted sunken border takes this many on each side, so
// the button and the edit have to stay inside it.
constexpr int kEdge = 2;
constexpr int kButtonWidth = kScrollBarSize;

// State of one combo box. The items and the current selection live in the list window and are
// asked for with LB_ messages; only what the list can't tell is kept here. The displayed text is
// held as the combo box's own window text, with a copy in the edit when there is one.
struct ComboData {
  HFONT font = nullptr;
  // Null for a drop-down list, so a null test on this field also tells the two kinds apart.
  HWND edit = nullptr;
  HWND list = nullptr;
  // Full height from creation, closed box plus list. Drop subtracts the box's present height from
  // it to learn how much room the list may take.
  int droppedHeight = 0;
  bool dropped = false;
  bool focused = false;
  bool settingText = false;  // the combo box itself is changing the edit's text
  // List selection at the moment of dropping. Cancelling goes back to it, and Choose compares
  // against it to decide whether CBN_SELCHANGE is due.
  int selectionBeforeDrop = -1;
};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }
// The low two style bits hold the kind as a number, not as separate flags: CBS_DROPDOWNLIST is 3,
// which contains the bits of CBS_SIMPLE (1) and CBS_DROPDOWN (2). Hence the comparison for
// equality.
bool IsDropDownList(HWND w) { return (Style(w) & 3) == CBS_DROPDOWNLIST; }

// One line of text, the border above and below, and 6 pixels of breathing space: a font 16 high
// gives 16 + 4 + 6 = 26.
int ClosedHeight(ComboData* d) { return FontHeight(d->font) + 2 * kEdge + 6; }

RECT ButtonRect(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return RECT{r.right - kEdge - kButtonWidth, kEdge, r.right - kEdge, r.bottom - kEdge};
}

// The area left of the button, one pixel clear of the border and of the button. The edit is placed
// here, and a drop-down list paints its face in the same rectangle.
RECT EditRect(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  const RECT button = ButtonRect(w);
  return RECT{kEdge + 1, kEdge + 1, button.left - 1, r.bottom - kEdge - 1};
}

// The list is null until OnCreate makes it and again after OnDestroy, so messages arriving outside
// that span get CB_ERR instead of reaching a dead window.
LRESULT ToList(ComboData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  return d->list != nullptr ? SendMessage(d->list, message, wParam, lParam) : CB_ERR;
}

std::string ItemText(ComboData* d, int index) {
  const LRESULT n = ToList(d, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // A negative length is the error answer for an index that has no item, or for no list at all; it
  // has to be caught before it becomes a buffer size.
  if (n < 0) return std::string();
  // The length leaves out the terminator that LB_GETTEXT writes, so the buffer gets one more byte
  // and is trimmed afterwards.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  ToList(d, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// Shows text as the combo box's own (in the edit, or in the face), without CBN_EDITCHANGE.
void ShowText(HWND w, ComboData* d, const std::string& text) {
  // Goes straight to DefWindowProc to store the text. Sending WM_SETTEXT to the combo box would
  // run OnSetText, which calls this function again.
  DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (d->edit != nullptr) {
    // The edit reports EN_CHANGE while SetWindowText is still running, so the flag has to be up
    // around the call; OnCommand reads it and keeps quiet towards the parent.
    d->settingText = true;
    SetWindowText(d->edit, text.c_str());
    d->settingText = false;
    // 0 to -1 selects the whole text, so that typing replaces what was just chosen.
    if (d->focused) SendMessage(d->edit, EM_SETSEL, 0, -1);
  }
  InvalidateControl(w);
}

void ShowSelection(HWND w, ComboData* d) {
  const int current = static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0));
  ShowText(w, d, current >= 0 ? ItemText(d, current) : std::string());
}

void Close(HWND w, ComboData* d) {
  if (!d->dropped) return;
  // Cleared before the capture and the list are touched, so a nested Close returns at once and
  // CBN_CLOSEUP goes out once for each drop.
  d->dropped = false;
  if (GetCapture() == d->list) ReleaseCapture();
  ShowWindow(d->list, SW_HIDE);
  InvalidateControl(w);
  // Comes last because the parent may destroy the combo box in its handler; callers test IsWindow
  // before using w again.
  NotifyParent(w, CBN_CLOSEUP);
}

void Drop(HWND w, ComboData* d) {
  if (d->dropped || d->list == nullptr) return;
  NotifyParent(w, CBN_DROPDOWN);
  // The parent often fills the list while handling CBN_DROPDOWN, which is why counting comes
  // later, but it may also destroy the window, and then d must not be used.
  if (!IsWindow(w)) return;
  if (d->edit != nullptr) {
    const std::string text = GetWindowString(d->edit);
    const LRESULT found =
        ToList(d, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    // Typed text doesn't move the list's selection, so it is matched up here. With no whole-item
    // match, found is -1 and the selection is cleared. This runs before selectionBeforeDrop is
    // taken, so cancelling returns to the matched item.
    ToList(d, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  }
  d->selectionBeforeDrop = static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0));
  RECT r;
  GetWindowRect(w, &r);
  const int count = static_cast<int>(ToList(d, LB_GETCOUNT, 0, 0));
  const int itemHeight = static_cast<int>(ToList(d, LB_GETITEMHEIGHT, 0, 0));
  // Room for the list, but never less than one item and its border. With droppedHeight 120, a box
  // 26 high and items of 16, room is max(18, 94) = 94. Three items then need 50 and get 50; ten
  // would need 162 and are held to 94; an empty list still shows one blank row, 18 high.
  const int room = std::max(itemHeight + 2, d->droppedHeight - RectHeight(r));
  const int height = std::min(room, std::max(1, count) * itemHeight + 2);
  // Below the box when it fits there, as the window's menus are kept: on the screen, or beside
  // the window where the display put it beyond the screen.
  const RECT area = KeepWithinArea(w);
  // Otherwise the list goes above the box. With the box from 674 to 700, a height of 94 and the
  // area ending at 768, the bottom would be 794, so top becomes 674 - 94 = 580.
  const int top = r.bottom + height <= area.bottom ? r.bottom : r.top - height;
  // Shown without activation, so the focus stays in the combo box or its edit and keys keep
  // arriving here to be passed on.
  SetWindowPos(d->list, HWND_TOP, r.left, top, RectWidth(r), height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  const int current = static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0));
  if (current >= 0) ToList(d, LB_SETTOPINDEX, static_cast<WPARAM>(current), 0);
  d->dropped = true;
  // With the capture, the list also receives presses made outside it, which is how such a press
  // can close it.
  SetCapture(d->list);
  InvalidateControl(w);
}

// Chooses item index as the user does (by the list or the keys).
void Choose(HWND w, ComboData* d, int index, bool fromList) {
  // While the list is dropped its selection may already have moved to the item being chosen, so
  // the value saved by Drop is the one to compare with. With the list closed, the present
  // selection is still the old one and must be read before LB_SETCURSEL.
  const int before = fromList ? d->selectionBeforeDrop : static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0));
  ToList(d, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (fromList) NotifyParent(w, CBN_SELENDOK);
  if (!IsWindow(w)) return;
  ShowSelection(w, d);
  if (fromList) Close(w, d);
  // Sent after the text is updated and the list closed, so a handler that reads the combo box sees
  // the new state. Choosing the same item again sends nothing.
  if (IsWindow(w) && index != before) NotifyParent(w, CBN_SELCHANGE);
}

// Moves the selection by delta items with the list closed, stopping at the ends rather than
// wrapping. The change counts as the user's, so it goes through Choose and reaches the parent.
void Step(HWND w, ComboData* d, int delta) {
  const int count = static_cast<int>(ToList(d, LB_GETCOUNT, 0, 0));
  if (count == 0) return;
  int current = static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0));
  // With no selection, typed text that equals an item serves as the starting point, so Down goes
  // on from that item.
  if (current < 0 && d->edit != nullptr) {
    const std::string text = GetWindowString(d->edit);
    current = static_cast<int>(
        ToList(d, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str())));
  }
  // Without any starting point the first item is taken, whichever way the step goes. Otherwise,
  // with 5 items and the selection at 3, a step of 8 gives clamp(11, 0, 4) = 4.
  const int next = current < 0 ? 0 : std::clamp(current + delta, 0, count - 1);
  if (next != current) Choose(w, d, next, false);
}

void Paint(HWND w, ComboData* d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  const bool enabled = IsWindowEnabled(w) != FALSE;
  HBRUSH brush = enabled ? ControlColors(w, dc, WM_CTLCOLOREDIT) : GetSysColorBrush(COLOR_BTNFACE);
  FillRect(dc, &client, brush);
  RECT edge = client;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  RECT button = ButtonRect(w);
  FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &button, d->dropped ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
  const int cx = (button.left + button.right) / 2 + (d->dropped ? 1 : 0),
            cy = (button.top + button.bottom) / 2 - 1;
  // Draws the arrow as four rows of 7, 5, 3 and 1 pixels: row 0 runs from -3 to 3, row 3 is the
  // single point 0. It shifts right by one pixel while the list is dropped, to look pressed.
  for (int i = 0; i < 4; ++i)
    for (int x = -3 + i; x <= 3 - i; ++x)
      SetPixel(dc, cx + x, cy + i, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  // Only a drop-down list paints its text; otherwise the edit child covers this area and draws its
  // own.
  if (IsDropDownList(w)) {
    RECT face = EditRect(w);
    const std::string text = GetWindowString(w);
    HGDIOBJ old = SelectObject(dc, ControlFont(d->font));
    if (d->focused && !d->dropped) {
      FillRect(dc, &face, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else if (!enabled) {
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    SetBkMode(dc, TRANSPARENT);
    RECT t = face;
    t.left += 2;
    // DT_NOPREFIX shows an ampersand in an item as it is instead of underlining the next letter.
    // ComboBoxTextPlace reports the same format and indent, so the two must change together.
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &t,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (d->focused && !d->dropped) DrawFocusRect(dc, &face);
    SelectObject(dc, old);
  }
  EndPaint(w, &ps);
}

bool FocusWithin(HWND w, ComboData* d) {
  HWND focus = GetFocus();
  return focus != nullptr && (focus == w || focus == d->edit);
}

// Reached from WM_SETFOCUS for a drop-down list and from EN_SETFOCUS when there is an edit. The
// focused flag keeps CBN_SETFOCUS to one per stay.
void GainFocus(HWND w, ComboData* d) {
  if (d->focused) return;
  d->focused = true;
  InvalidateControl(w);
  NotifyParent(w, CBN_SETFOCUS);
}

void LoseFocus(HWND w, ComboData* d) {
  // Focus passing between the box and its own edit is not a loss, so the parent hears nothing of
  // it.
  if (!d->focused || FocusWithin(w, d)) return;
  d->focused = false;
  if (d->dropped) {
    // Leaving with the list open gives up the highlighted item: the earlier selection is put back
    // before closing.
    ToList(d, LB_SETCURSEL, static_cast<WPARAM>(d->selectionBeforeDrop), 0);
    Close(w, d);
  }
  InvalidateControl(w);
  if (IsWindow(w)) NotifyParent(w, CBN_KILLFOCUS);
}

void OnKey(HWND w, ComboData* d, UINT message, WPARAM key) {
  const bool alt = message == WM_SYSKEYDOWN;
  // These keys toggle the list. Closing it this way accepts the highlighted item, just as Enter
  // does; only Escape cancels.
  if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP))) {
    if (d->dropped)
      Choose(w, d, static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0)), true);
    else
      Drop(w, d);
    return;
  }
  if (d->dropped) {
    if (key == VK_RETURN)
      Choose(w, d, static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0)), true);
    else if (key == VK_ESCAPE)
      SendMessage(w, kComboListCancelled, 0, 0);
    else
      SendMessage(d->list, WM_KEYDOWN, key, 0);
    return;
  }
  switch (key) {
    case VK_UP: Step(w, d, -1); break;
    case VK_DOWN: Step(w, d, 1); break;
    case VK_PRIOR: Step(w, d, -8); break;
    case VK_NEXT: Step(w, d, 8); break;
    case VK_HOME:
      // Any delta larger than the item count works, since Step clamps it to the first or last
      // item. With an edit, Home and End are left out here because they move the caret in the
      // text.
      if (IsDropDownList(w)) Step(w, d, -1 << 20);
      break;
    case VK_END:
      if (IsDropDownList(w)) Step(w, d, 1 << 20);
      break;
    default: break;
  }
}

LRESULT OnNcCreate(HWND w, ComboData*, UINT message, WPARAM wParam, LPARAM lParam) {
  // Scroll-bar styles are meant for the drop-down list, which always has its own.
  SetWindowLongPtr(w, GWL_STYLE,
                   GetWindowLongPtr(w, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VSCROLL | WS_HSCROLL));
  return DefWindowProc(w, message, wParam, lParam);
}

LRESULT OnCreate(HWND w, ComboData* d, WPARAM, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
  // Must be saved before the SetWindowPos at the end of this function shrinks the window to one
  // line.
  d->droppedHeight = cs->cy;
  const DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | ((cs->style & CBS_SORT) ? LBS_SORT : 0);
  // The drop-down list belongs to no window (it stays on top by its own style), as the
  // platform's: an owner would destroy it before the combo box hears WM_DESTROY, and
  // controls that store their items when they go read them there.
  d->list = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kComboListClass, "", listStyle, 0, 0, cs->cx,
                           cs->cy, nullptr, nullptr, cs->hInstance, w);
  if (!IsDropDownList(w)) {
    DWORD editStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    if (cs->style & CBS_UPPERCASE) editStyle |= ES_UPPERCASE;
    if (cs->style & CBS_LOWERCASE) editStyle |= ES_LOWERCASE;
    d->edit =
        CreateWindowEx(0, WC_EDIT, "", editStyle, 0, 0, 10, 10, w,
                       reinterpret_cast<HMENU>(static_cast<intptr_t>(kComboEditId)), cs->hInstance, nullptr);
  }
  SetWindowPos(w, nullptr, 0, 0, cs->cx, ClosedHeight(d), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

LRESULT OnDestroy(HWND, ComboData* d, WPARAM, LPARAM) {
  // With no owner, nothing else would take the list down together with the combo box. Clearing the
  // handle makes ToList answer CB_ERR from here on.
  if (d->list != nullptr && IsWindow(d->list)) DestroyWindow(d->list);
  d->list = nullptr;
  return 0;
}

LRESULT OnSize(HWND w, ComboData* d, WPARAM, LPARAM) {
  if (d->edit != nullptr) {
    const RECT e = EditRect(w);
    MoveWindow(d->edit, e.left, e.top, RectWidth(e), RectHeight(e), TRUE);
  }
  return 0;
}

LRESULT OnSetFont(HWND w, ComboData* d, WPARAM wParam, LPARAM lParam) {
  d->font = reinterpret_cast<HFONT>(wParam);
  if (d->edit != nullptr) SendMessage(d->edit, WM_SETFONT, wParam, lParam);
  if (d->list != nullptr) SendMessage(d->list, WM_SETFONT, wParam, lParam);
  {
    RECT r;
    GetWindowRect(w, &r);
    // The closed height follows the font, so the box is resized at once; the WM_SIZE that results
    // lets OnSize refit the edit. droppedHeight stays as created.
    SetWindowPos(w, nullptr, 0, 0, RectWidth(r), ClosedHeight(d), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

// A drop-down list can only show one of its items, so text that matches none is refused with
// CB_ERR and nothing changes. With an edit, any text is accepted and the list's selection stays
// put; Drop matches the two up later.
LRESULT OnSetText(HWND w, ComboData* d, WPARAM, LPARAM lParam) {
  const char* text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
  if (IsDropDownList(w)) {
    const LRESULT found = ToList(d, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
    if (found < 0) return CB_ERR;
    ToList(d, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  }
  ShowText(w, d, text);
  return TRUE;
}

LRESULT OnEnable(HWND w, ComboData* d, WPARAM wParam, LPARAM) {
  if (d->edit != nullptr) EnableWindow(d->edit, wParam ? TRUE : FALSE);
  InvalidateControl(w);
  return 0;
}

LRESULT OnSetFocus(HWND w, ComboData* d, WPARAM, LPARAM) {
  if (d->edit != nullptr) {
    // GainFocus is not called here: the edit's EN_SETFOCUS arrives through OnCommand and does it.
    SetFocus(d->edit);
    return 0;
  }
  GainFocus(w, d);
  return 0;
}

LRESULT OnCommand(HWND w, ComboData* d, WPARAM wParam, LPARAM lParam) {
  if (reinterpret_cast<HWND>(lParam) == d->edit && d->edit != nullptr) {
    switch (HIWORD(wParam)) {
      case EN_SETFOCUS: GainFocus(w, d); break;
      case EN_KILLFOCUS: LoseFocus(w, d); break;
      case EN_CHANGE: {
        const std::string text = GetWindowString(d->edit);
        // Keeps the combo box's own text equal to the edit's, so that reading the window text
        // gives what was typed. DefWindowProc is used because OnSetText would write the text back
        // into the edit.
        DefWindowProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (!d->settingText) {
          NotifyParent(w, CBN_EDITUPDATE);
          if (IsWindow(w)) NotifyParent(w, CBN_EDITCHANGE);
        }
        break;
      }
      default: break;
    }
  }
  return 0;
}

LRESULT OnLButtonDown(HWND w, ComboData* d, UINT, WPARAM, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const RECT button = ButtonRect(w);
  SetFocus(d->edit != nullptr ? d->edit : w);
  // Moving the focus sends notifications, and a handler may have destroyed the window.
  if (!IsWindow(w)) return 0;
  // A drop-down list reacts to a press anywhere on its face; with an edit, only the button counts.
  if (IsDropDownList(w) || PtInRect(&button, p)) {
    if (d->dropped)
      SendMessage(w, kComboListCancelled, 0, 0);
    else
      Drop(w, d);
  }
  return 0;
}

LRESULT OnKeyDown(HWND w, ComboData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  // Other Alt combinations go to the default handling, so Alt+F4 still closes the window instead
  // of dropping the list.
  if (message == WM_SYSKEYDOWN && wParam != VK_DOWN && wParam != VK_UP)
    return DefWindowProc(w, message, wParam, lParam);
  OnKey(w, d, message, wParam);
  return 0;
}

LRESULT OnChar(HWND w, ComboData* d, WPARAM wParam, LPARAM lParam) {
  if (d->dropped) return SendMessage(d->list, WM_CHAR, wParam, lParam);
  if (IsDropDownList(w) && wParam >= 0x20) {
    const char text[2] = {static_cast<char>(wParam), '\0'};
    const int current = static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0));
    // The search begins after the current item and wraps round, so repeating a letter cycles
    // through its items. With Apple, Avocado, Banana and Apple selected, "a" finds Avocado, and
    // "a" again returns to Apple.
    const LRESULT found =
        ToList(d, LB_FINDSTRING, static_cast<WPARAM>(current), reinterpret_cast<LPARAM>(text));
    if (found >= 0 && found != current) Choose(w, d, static_cast<int>(found), false);
  }
  return 0;
}

// Cancels an open list: the selection from before the drop is restored first, then the parent gets
// CBN_SELENDCANCEL, and Close follows with CBN_CLOSEUP. With the list already closed it does
// nothing, so a late cancel sends no notifications.
LRESULT On(HWND w, ComboData* d, WPARAM, LPARAM) {
  if (!d->dropped) return 0;
  ToList(d, LB_SETCURSEL, static_cast<WPARAM>(d->selectionBeforeDrop), 0);
  NotifyParent(w, CBN_SELENDCANCEL);
  if (IsWindow(w)) Close(w, d);
  return 0;
}

// The selection moved while the list is still open. The text follows at once, but
// selectionBeforeDrop is left alone so that a cancel can still restore the selection.
LRESULT OnComboListTracked(HWND w, ComboData* d, WPARAM, LPARAM) {
  ShowSelection(w, d);
  NotifyParent(w, CBN_SELCHANGE);
  return 0;
}

LRESULT OnResetContent(HWND w, ComboData* d, WPARAM, LPARAM) {
  ToList(d, LB_RESETCONTENT, 0, 0);
  // The face of a drop-down list must not go on showing an item that is gone; text in an edit
  // belongs to the user and stays.
  if (IsDropDownList(w)) ShowText(w, d, std::string());
  return CB_OKAY;
}

// An index of -1 clears the selection, and ShowSelection then empties the text as well. The parent
// is not notified, since the program made the change itself.
LRESULT OnSetCurSel(HWND w, ComboData* d, WPARAM wParam, LPARAM) {
  const LRESULT r = ToList(d, LB_SETCURSEL, wParam, 0);
  ShowSelection(w, d);
  return r;
}

LRESULT OnSelectString(HWND w, ComboData* d, WPARAM wParam, LPARAM lParam) {
  // wParam is the item after which the search starts, -1 for the beginning. If nothing matches,
  // both selection and text stay as they were.
  const LRESULT found = ToList(d, LB_FINDSTRING, wParam, lParam);
  if (found < 0) return CB_ERR;
  ToList(d, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  ShowSelection(w, d);
  return found;
}

LRESULT OnShowDropDown(HWND w, ComboData* d, WPARAM wParam, LPARAM) {
  if (wParam)
    Drop(w, d);
  else
    Close(w, d);
  return TRUE;
}

LRESULT OnGetDroppedControlRect(HWND w, ComboData* d, WPARAM, LPARAM lParam) {
  if (lParam == 0) return CB_ERR;
  RECT r;
  GetWindowRect(w, &r);
  // Reports the full height from creation, even when Drop would make the list shorter for a few
  // items: a top of 100 and a droppedHeight of 120 give a bottom of 220.
  r.bottom = r.top + d->droppedHeight;
  *reinterpret_cast<RECT*>(lParam) = r;
  return CB_OKAY;
}

LRESULT OnSetEditSel(HWND, ComboData* d, WPARAM, LPARAM lParam) {
  if (d->edit == nullptr) return CB_ERR;
  SendMessage(
      d->edit, EM_SETSEL,
      static_cast<WPARAM>(static_cast<intptr_t>(static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam))))),
      static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lParam))));
  return TRUE;
}

LRESULT HandleCombo(HWND w, ComboData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return OnNcCreate(w, d, message, wParam, lParam);
    case WM_CREATE: return OnCreate(w, d, wParam, lParam);
    case WM_DESTROY: return OnDestroy(w, d, wParam, lParam);
    case WM_SIZE: return OnSize(w, d, wParam, lParam);
    case WM_GETDLGCODE:
      // DLGC_HASSETSEL lets a dialog select the text by EM_SETSEL when tabbing in, which is
      // forwarded to the edit below. DLGC_WANTALLKEYS while dropped keeps Enter and Escape from
      // the dialog's default and cancel buttons, so they act on the list first.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (d->edit != nullptr ? DLGC_HASSETSEL : 0) |
             (d->dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT: return OnSetFont(w, d, wParam, lParam);
    case WM_SETTEXT: return OnSetText(w, d, wParam, lParam);
    case WM_ENABLE: return OnEnable(w, d, wParam, lParam);
    // Paint fills the whole client area itself, so erasing beforehand would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(w, d); return 0;
    case WM_SETFOCUS: return OnSetFocus(w, d, wParam, lParam);
    case WM_KILLFOCUS:
      // With an edit, the box loses the focus merely by handing it on in OnSetFocus; the real loss
      // is reported by EN_KILLFOCUS.
      if (d->edit == nullptr) LoseFocus(w, d);
      return 0;
    case WM_COMMAND: return OnCommand(w, d, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return OnLButtonDown(w, d, message, wParam, lParam);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return OnKeyDown(w, d, message, wParam, lParam);
    case WM_CHAR: return OnChar(w, d, wParam, lParam);
    case WM_MOUSEWHEEL:
      // Only the sign of the wheel movement counts: one item for each message, however large the
      // delta.
      if (!d->dropped) Step(w, d, static_cast<SHORT>(HIWORD(wParam)) > 0 ? -1 : 1);
      return 0;
    case kComboListChosen: Choose(w, d, static_cast<int>(wParam), true); return 0;
    case kComboListCancelled: return On(w, d, wParam, lParam);
    case kComboListTracked: return OnComboListTracked(w, d, wParam, lParam);
    // Item messages are passed to the list with its answers unchanged. That works because the CB_
    // and LB_ error codes have the same values: -1 for an error, -2 for lack of space.
    case CB_ADDSTRING: return ToList(d, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING: return ToList(d, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: return ToList(d, LB_DELETESTRING, wParam, lParam);
    case CB_RESETCONTENT: return OnResetContent(w, d, wParam, lParam);
    case CB_GETCOUNT: return ToList(d, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return ToList(d, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: return OnSetCurSel(w, d, wParam, lParam);
    case CB_SELECTSTRING: return OnSelectString(w, d, wParam, lParam);
    case CB_GETLBTEXT: return ToList(d, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN: return ToList(d, LB_GETTEXTLEN, wParam, lParam);
    case CB_FINDSTRING: return ToList(d, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT: return ToList(d, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETITEMDATA: return ToList(d, LB_GETITEMDATA, wParam, lParam);
    case CB_SETITEMDATA: return ToList(d, LB_SETITEMDATA, wParam, lParam);
    case CB_SETITEMHEIGHT: return ToList(d, LB_SETITEMHEIGHT, wParam, lParam);
    case CB_GETITEMHEIGHT: return ToList(d, LB_GETITEMHEIGHT, wParam, lParam);
    case CB_GETTOPINDEX: return ToList(d, LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX: return ToList(d, LB_SETTOPINDEX, wParam, 0);
    case CB_SHOWDROPDOWN: return OnShowDropDown(w, d, wParam, lParam);
    case CB_GETDROPPEDSTATE: return d->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: return OnGetDroppedControlRect(w, d, wParam, lParam);
    case CB_LIMITTEXT: return d->edit != nullptr ? SendMessage(d->edit, EM_LIMITTEXT, wParam, 0) : CB_ERR;
    case CB_GETEDITSEL: return d->edit != nullptr ? SendMessage(d->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL: return OnSetEditSel(w, d, wParam, lParam);
    case EM_SETSEL: return d->edit != nullptr ? SendMessage(d->edit, EM_SETSEL, wParam, lParam) : 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

// Tells where and how text is drawn: part 0 is the edit or the face, part 1 the selected item in
// the list. It returns false for any other part, when nothing is selected, or when the window has
// no combo data.
bool ComboBoxTextPlace(HWND w, int part, TextPlace* place) {
  ComboData* d = ControlData<ComboData>(w);
  if (d == nullptr) return false;
  if (part == 0) {
    if (d->edit != nullptr) return EditTextPlace(d->edit, place);
    place->area = EditRect(w);
    place->area.left += 2;
    place->format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    place->font = ControlFont(d->font);
    place->text = GetWindowString(w);
    return true;
  }
  const int current = static_cast<int>(ToList(d, LB_GETCURSEL, 0, 0));
  // A selection of 0 or more also proves that the list exists, because ToList answers CB_ERR for a
  // null one.
  return part == 1 && current >= 0 && ListBoxTextPlace(d->list, current, place);
}


bool IsComboListCreation(const CREATESTRUCT* cs) {
  // A class may be given as an atom, a small number stored in the pointer. It has to be ruled out
  // before the pointer is read as a string.
  return cs != nullptr && cs->lpszClass != nullptr && !IS_INTRESOURCE(cs->lpszClass) &&
         std::string_view(cs->lpszClass) == kComboListClass;
}

// Meaningful only for a creation that IsComboListCreation accepts: other windows put their own
// data in lpCreateParams, and cs is not tested for null here.
HWND ComboOfCreation(const CREATESTRUCT* cs) { return static_cast<HWND>(cs->lpCreateParams); }

void RegisterComboBoxClass() {
  // CS_DBLCLKS turns the second of two quick presses into WM_LBUTTONDBLCLK, which HandleCombo
  // treats like any other press, so rapid clicking keeps opening and closing the list.
  RegisterControlClass(WC_COMBOBOX, ControlProc<ComboData, HandleCombo>, CS_DBLCLKS | CS_PARENTDC,
                       LoadCursor(nullptr, IDC_ARROW), nullptr);
}

}  // namespace platform
