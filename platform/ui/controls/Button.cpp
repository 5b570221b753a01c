// The button control: push and default push buttons, check boxes (two and three states), radio
// buttons, group boxes and owner-drawn buttons.
//
// Rules reproduced:
// - A click is a press and a release inside the button; the parent then gets BN_CLICKED. An
//   auto check box toggles and an auto radio button checks itself and clears the other radio
//   buttons of its group before the notification.
// - A double click arrives as a press on buttons of a class with CS_DBLCLKS, except that radio,
//   owner-drawn and BS_NOTIFY buttons tell the parent BN_DOUBLECLICKED instead; a class without
//   CS_DBLCLKS gives two clicks (the input layer turns the second press into a plain press).
// - Owner-drawn buttons are drawn by the parent through WM_DRAWITEM, told whether the button is
//   selected (pushed), focused or disabled.
// - Group boxes let clicks through to the controls they hold (HTTRANSPARENT).
// - The style may change at run time (BM_SETSTYLE or GWL_STYLE): drawing follows the style of
//   the moment.
#include "platform/ui/DialogCalls.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// The mark sizes serve both the drawing and the caption places. kRadioSize must stay equal to the
// rows and columns of kRadio, which DrawRadio walks with a fixed 12.
constexpr int kCheckBoxSize = 13;
constexpr int kRadioSize = 12;
constexpr int kTextGap = 4;          // between a check box's or radio button's mark and its text
constexpr int kGroupTextIndent = 8;  // a group box's caption from its left and right edges

// The state of one button window beyond its style and text. SetCheck and SetPushed are the ways to
// change check and pushed, because they also refresh the dump note and repaint. A press by mouse
// (tracking) and one by the space bar (spaceDown) are kept apart, so each release ends only its
// own kind of press.
struct ButtonData {
  HFONT font = nullptr;
  // Holds a BST_ value: 0 unchecked, 1 checked, 2 indeterminate. The step in Click for
  // BS_AUTO3STATE relies on this numbering.
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;    // drawn pressed
  bool tracking = false;  // the left button went down on it and it holds the capture
  bool spaceDown = false;
  bool focused = false;
  // Set by BM_SETIMAGE and owned by whoever set it; the button never deletes it.
  HANDLE image = nullptr;
};

DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }
// The types are numbers in the low bits, not separate flags, so compare the masked value as a
// whole and never test it with a single bit.
DWORD Type(HWND w) { return Style(w) & BS_TYPEMASK; }
bool IsCheckType(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsRadioType(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// Builds the state text for window dumps: a checked box held down gives "checked pushed", a plain
// push button at rest gives "". It has to run after each change of check, pushed or the style,
// since the type decides whether the check state is mentioned.
void UpdateNote(HWND w, const ButtonData* d) {
  std::string note;
  if (IsCheckType(Type(w)) || IsRadioType(Type(w)) || (Style(w) & BS_PUSHLIKE))
    note = d->check == BST_CHECKED ? "checked" : d->check == BST_INDETERMINATE ? "indeterminate" : "";
  if (d->pushed) note += note.empty() ? "pushed" : " pushed";
  SetDumpNote(w, std::move(note));
}

void SetPushed(HWND w, ButtonData* d, bool pushed) {
  // Mouse moves during a press call this again and again; only a real change costs a note and a
  // repaint.
  if (d->pushed == pushed) return;
  d->pushed = pushed;
  UpdateNote(w, d);
  Repaint(w);
}

// The 12 x 12 radio button: characters name the colours of its ring, inside and dot.
constexpr const char* kRadio[12] = {
    "....ssss....", "..ssddddss..", ".sdd....hhl.", ".sd......hl.", "sd........hl", "sd........hl",
    "sd........hl", "sd........hl", ".sh......hl.", ".shh....hhl.", "..llhhhhll..", "....llll....",
};
// The dot covers columns 4 to 7 of rows 4 to 7. The empty rows end the inner loop in DrawRadio at
// once, at their terminating zero.
constexpr const char* kRadioDot[12] = {
    "", "", "", "", ".....xx.....", "....xxxx....", "....xxxx....", ".....xx.....", "", "", "", "",
};

// Draws pixel by pixel in the system colours of the moment: first ring and inside, then the dot
// over them. A grey button gets the face colour inside and a grey dot.
void DrawRadio(HDC dc, int left, int top, bool checked, bool grey) {
  const COLORREF inside = GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const char c = kRadio[y][x];
      COLORREF color;
      switch (c) {
        case 's': color = GetSysColor(COLOR_BTNSHADOW); break;
        case 'd': color = GetSysColor(COLOR_3DDKSHADOW); break;
        case 'h': color = GetSysColor(COLOR_3DLIGHT); break;
        case 'l': color = GetSysColor(COLOR_BTNHIGHLIGHT); break;
        // A dot in the pattern means either outside or inside the ring, so its place in the row
        // decides. In row 2, ".sdd....hhl.", the ring runs from column 1 to 10: columns 4 to 7 are
        // filled, while columns 0 and 11 are skipped and keep the background already there.
        default: {
          // Inside the ring: from its first to its last ring pixel on this row.
          const std::string_view row(kRadio[y]);
          const size_t first = row.find_first_not_of('.'), last = row.find_last_not_of('.');
          if (first == std::string_view::npos || x < static_cast<int>(first) || x > static_cast<int>(last))
            continue;
          color = inside;
        }
      }
      SetPixel(dc, left + x, top + y, color);
    }
  if (!checked) return;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; kRadioDot[y][x] != '\0'; ++x)
      if (kRadioDot[y][x] == 'x')
        SetPixel(dc, left + x, top + y, GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
}

void DrawCheckBox(HDC dc, int left, int top, WPARAM check, bool grey) {
  RECT box{left, top, left + kCheckBoxSize, top + kCheckBoxSize};
  // The indeterminate state looks like a grey checked box: face colour behind and a grey tick,
  // even when the button is enabled.
  FillRect(dc, &box, GetSysColorBrush(grey || check == BST_INDETERMINATE ? COLOR_BTNFACE : COLOR_WINDOW));
  DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
  if (check == BST_UNCHECKED) return;
  // The tick: a thick line down to the lower left third and up to the top right.
  const COLORREF ink = GetSysColor(grey || check == BST_INDETERMINATE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
  const int x0 = left + 3, y0 = top + 5;
  // Seven columns, each three pixels high. With top 0 the upper pixels lie at y 5, 6, 7 and then
  // 6, 5, 4, 3, so the tick turns at the third column and stays within x 3 to 9 of the 13 pixel
  // box.
  for (int i = 0; i < 7; ++i) {
    const int y = i < 3 ? y0 + i : y0 + 4 - i;
    for (int t = 0; t < 3; ++t) SetPixel(dc, x0 + i, y + t, ink);
  }
}

// Turns the alignment bits of the style into DrawText flags. `centred` is the horizontal default
// of the look, used when the style names no side: DT_CENTER for push buttons, DT_LEFT beside a
// mark.
UINT TextFormat(DWORD style, UINT centred) {
  UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves as the mask as well as one of the
  // cases. BS_VCENTER is built the same way from BS_TOP and BS_BOTTOM.
  switch (style & BS_CENTER) {
    case BS_LEFT: format |= DT_LEFT; break;
    case BS_RIGHT: format |= DT_RIGHT; break;
    case BS_CENTER: format |= DT_CENTER; break;
    default: format |= centred; break;
  }
  switch (style & BS_VCENTER) {
    case BS_TOP: break;
    // DrawText honours DT_BOTTOM and DT_VCENTER only together with DT_SINGLELINE, so multiline
    // captions get neither.
    case BS_BOTTOM: format |= (style & BS_MULTILINE) ? 0 : DT_BOTTOM; break;
    default: format |= (style & BS_MULTILINE) ? 0 : DT_VCENTER; break;
  }
  return format;
}

// Where captions go in the client rectangle: inside a push button's edge (and the default
// button's frame), beside a check box's or radio button's mark, and on a group box's top line.
RECT PushTextRect(RECT client, bool isDefault) {
  // A default button of 100 x 20 first shrinks to 1,1,99,19 for its frame and then to 4,3,96,17; a
  // plain one gives 3,2,97,18.
  if (isDefault) InflateRect(&client, -1, -1);
  InflateRect(&client, -3, -2);
  return client;
}

// For a check box of 100 x 20 the mark and gap take 17 pixels: the text gets x 17 to 100, or 0 to
// 83 with BS_LEFTTEXT.
RECT MarkedTextRect(const RECT& client, DWORD style, bool radio) {
  const int mark = radio ? kRadioSize : kCheckBoxSize;
  return (style & BS_LEFTTEXT) ? RECT{0, 0, client.right - mark - kTextGap, client.bottom}
                               : RECT{mark + kTextGap, 0, client.right, client.bottom};
}

RECT GroupTextRect(const RECT& client, int textHeight) {
  return RECT{kGroupTextIndent, 0, client.right - kGroupTextIndent, textHeight};
}

// How a button of that style shows its caption.
enum class Look { kOwnerDrawn, kGroup, kPush, kCheck, kRadio };

// Drawing and ButtonTextPlace both choose through this function, so they agree on the look.
// BS_PUSHLIKE turns check boxes and radio buttons into push buttons in looks only; their type, and
// with it what a click does, stays the same.
Look LookOf(DWORD style) {
  switch (style & BS_TYPEMASK) {
    case BS_OWNERDRAW: return Look::kOwnerDrawn;
    case BS_GROUPBOX: return Look::kGroup;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return (style & BS_PUSHLIKE) ? Look::kPush : Look::kRadio;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return (style & BS_PUSHLIKE) ? Look::kPush : Look::kCheck;
    default: return Look::kPush;
  }
}

// Hands the drawing to the parent. The structure lives on this stack frame, which is enough
// because SendMessage returns only after the parent has handled it; the parent must not keep the
// pointer or the device context.
void DrawOwner(HWND w, ButtonData* d, HDC dc, const RECT& client, UINT action) {
  LeaveDrawingToParent(w);
  DRAWITEMSTRUCT di;
  di.CtlType = ODT_BUTTON;
  di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
  di.itemAction = action;
  di.itemState =
      (d->pushed ? ODS_SELECTED : 0) | (d->focused ? ODS_FOCUS : 0) | (IsWindowEnabled(w) ? 0 : ODS_DISABLED);
  di.hwndItem = w;
  di.hDC = dc;
  di.rcItem = client;
  SendMessage(GetParent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void DrawPush(HWND w, ButtonData* d, HDC dc, const RECT& client, DWORD style) {
  RECT r = client;
  const bool enabled = IsWindowEnabled(w) != FALSE;
  const bool isDefault = Type(w) == BS_DEFPUSHBUTTON;
  // A push-like check box or radio button stays down while checked, even when nobody is pressing
  // it.
  const bool down = d->pushed || ((style & BS_PUSHLIKE) && d->check == BST_CHECKED);
  if (isDefault) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // Being pressed and being checked look different: a press gives a flat shadow frame, a checked
  // push-like button at rest a sunken edge.
  if (d->pushed) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  } else {
    RECT edge = r;
    DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
  RECT text = PushTextRect(client, isDefault);
  // Caption and icon both take their place from this rectangle, so the shift moves either of them
  // with the press.
  if (down) OffsetRect(&text, 1, 1);
  if (d->image != nullptr && (style & (BS_ICON | BS_BITMAP))) {
    if (style & BS_ICON)
      DrawIconEx(dc, (text.left + text.right - 32) / 2, (text.top + text.bottom - 32) / 2,
                 static_cast<HICON>(d->image), 0, 0, 0, nullptr, DI_NORMAL);
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawControlText(dc, GetWindowString(w), text, TextFormat(style, DT_CENTER), enabled);
  }
  if (d->focused) {
    RECT focus = r;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
}

// Check boxes and radio buttons: the mark at the left (right with BS_LEFTTEXT), the text beside.
void DrawMarked(HWND w, ButtonData* d, HDC dc, const RECT& client, DWORD style, bool radio) {
  // The whole client area must be filled here, because WM_ERASEBKGND leaves the background of
  // these types alone.
  FillRect(dc, &client, ControlColors(w, dc, WM_CTLCOLORSTATIC));
  const bool enabled = IsWindowEnabled(w) != FALSE;
  const int mark = radio ? kRadioSize : kCheckBoxSize;
  // In a client area 20 high, a check box starts at y 3 and a radio button at y 4.
  const int top = (client.bottom - mark) / 2;
  const bool leftText = (style & BS_LEFTTEXT) != 0;
  const int markLeft = leftText ? client.right - mark : 0;
  if (radio)
    DrawRadio(dc, markLeft, top, d->check == BST_CHECKED, d->pushed || !enabled);
  else
    DrawCheckBox(dc, markLeft, top, d->check, d->pushed || !enabled);
  const RECT text = MarkedTextRect(client, style, radio);
  const std::string caption = GetWindowString(w);
  DrawControlText(dc, caption, text, TextFormat(style, DT_LEFT), enabled);
  // The focus rectangle goes round the caption, not the whole control, so an empty caption shows
  // none.
  if (d->focused && !caption.empty()) {
    // DrawText with DT_CALCRECT changes the rectangle it is given to the measured size, hence the
    // copy. The vertical flags are taken out because the measured height is centred by hand below:
    // 13 high in a client area of 20 gives a focus rectangle from y 2 to 17.
    RECT extent = text;
    DrawText(dc, caption.c_str(), -1, &extent,
             DT_CALCRECT | (TextFormat(style, DT_LEFT) & ~(DT_VCENTER | DT_BOTTOM)));
    const int height = extent.bottom - extent.top;
    RECT focus{text.left - 1, (client.bottom - height) / 2 - 1, std::min(extent.right + 1, client.right),
               (client.bottom + height) / 2 + 1};
    DrawFocusRect(dc, &focus);
  }
}

// Paints just the etched edge and a strip behind the caption. The area inside the frame keeps what
// is already there.
void DrawGroup(HWND w, HDC dc, const RECT& client) {
  const std::string caption = GetWindowString(w);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  RECT frame = client;
  // The top line runs through the middle of the caption: with a text height of 16 the frame starts
  // at y 8.
  frame.top += tm.tmHeight / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  if (caption.empty()) return;
  RECT text = GroupTextRect(client, tm.tmHeight);
  DrawText(dc, caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE);
  // Widens the measured caption by two pixels on each side, so that the fill cuts a gap into the
  // etched line. The left edge then moves back, which puts the text at kGroupTextIndent again.
  text.left -= 2, text.right += 2;
  FillRect(dc, &text, ControlColors(w, dc, WM_CTLCOLORSTATIC));
  text.left += 2;
  DrawControlText(dc, caption, text, DT_SINGLELINE | DT_LEFT, IsWindowEnabled(w) != FALSE);
}

// BeginPaint and EndPaint must stay paired around every look, as BeginPaint is what validates the
// window; without it WM_PAINT would keep coming. The previous font goes back into the device
// context before EndPaint gives it up.
void Paint(HWND w, ButtonData* d, UINT action) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  const DWORD style = Style(w);
  HGDIOBJ old = SelectObject(dc, ControlFont(d->font));
  switch (LookOf(style)) {
    case Look::kOwnerDrawn: DrawOwner(w, d, dc, client, action); break;
    case Look::kGroup: DrawGroup(w, dc, client); break;
    case Look::kRadio: DrawMarked(w, d, dc, client, style, true); break;
    case Look::kCheck: DrawMarked(w, d, dc, client, style, false); break;
    case Look::kPush: DrawPush(w, d, dc, client, style); break;
  }
  SelectObject(dc, old);
  EndPaint(w, &ps);
}

// Changes the state without telling the parent; only Click sends BN_CLICKED. So a program may set
// checks by message without hearing its own change as a click.
void SetCheck(HWND w, ButtonData* d, WPARAM check) {
  if (d->check == check) return;
  d->check = check;
  UpdateNote(w, d);
  Repaint(w);
}

// A click: the automatic state change, then BN_CLICKED to the parent.
void Click(HWND w, ButtonData* d) {
  // The state changes before the notification, so a parent that asks for BM_GETCHECK in its
  // handler gets the new value. The types without AUTO are left to the parent to change.
  switch (Type(w)) {
    // An indeterminate value also becomes checked here.
    case BS_AUTOCHECKBOX: SetCheck(w, d, d->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Goes round unchecked 0, checked 1, indeterminate 2 and back to 0.
    case BS_AUTO3STATE: SetCheck(w, d, (d->check + 1) % 3); break;
    // The walk ends when it comes back to this button or finds nothing more. The style bits alone
    // do not prove that a control is a radio button, as other classes use the same bits for other
    // things, so each one is also asked for its dialog code. BM_SETCHECK clears it through its own
    // handler, which notifies nobody.
    case BS_AUTORADIOBUTTON: {
      SetCheck(w, d, BST_CHECKED);
      HWND parent = GetParent(w);
      // Clear the other auto radio buttons of the group.
      for (HWND other = GetNextDlgGroupItem(parent, w, FALSE); other != nullptr && other != w;
           other = GetNextDlgGroupItem(parent, other, FALSE))
        if ((GetWindowLongPtr(other, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
            SendMessage(other, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
          SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
      break;
    }
    default: break;
  }
  // The parent's handler may open a modal loop or destroy the button, so this comes last, and the
  // callers of Click do not touch the window or its data afterwards.
  NotifyParent(w, BN_CLICKED);
}

// The coordinates are signed: while the button holds the capture, the pointer may be left of or
// above it and give negative values. The right and bottom edges count as outside, so at a width of
// 100 x 99 is in and x 100 is out.
bool Inside(HWND w, LPARAM lParam) {
  RECT client;
  GetClientRect(w, &client);
  return PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE;
}

// Tells the dialog code what the button is, for instance which one is the default. Click relies on
// DLGC_RADIOBUTTON too, when it clears the rest of a group.
LRESULT OnGetDialogCode(HWND w, ButtonData*, WPARAM, LPARAM) {
  switch (Type(w)) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
  }
}

LRESULT OnSetFont(HWND w, ButtonData* d, WPARAM wParam, LPARAM lParam) {
  // Only the handle is kept; the font stays the caller's and must live as long as the button uses
  // it.
  d->font = reinterpret_cast<HFONT>(wParam);
  if (lParam) InvalidateControl(w);
  return 0;
}

LRESULT OnSetText(HWND w, ButtonData*, UINT message, WPARAM wParam, LPARAM lParam) {
  // DefWindowProc stores the text first, since painting reads the caption back from the window.
  const LRESULT r = DefWindowProc(w, message, wParam, lParam);
  Repaint(w);
  return r;
}

LRESULT OnSetFocus(HWND w, ButtonData* d, WPARAM, LPARAM) {
  d->focused = true;
  Repaint(w);
  if (Style(w) & BS_NOTIFY) NotifyParent(w, BN_SETFOCUS);
  return 0;
}

// Losing the focus cancels a press without a click, whether it came from the mouse or the space
// bar.
LRESULT OnKillFocus(HWND w, ButtonData* d, WPARAM, LPARAM) {
  d->focused = false;
  d->spaceDown = false;
  // Giving up the capture brings WM_CAPTURECHANGED, and OnCaptureChanged then clears tracking.
  if (d->tracking && GetCapture() == w) ReleaseCapture();
  SetPushed(w, d, false);
  Repaint(w);
  // The messages sent above can run other code, so the window is checked again before its style is
  // read and the parent told.
  if (IsWindow(w) && (Style(w) & BS_NOTIFY)) NotifyParent(w, BN_KILLFOCUS);
  return 0;
}

LRESULT OnLButtonDown(HWND w, ButtonData* d, WPARAM, LPARAM) {
  if (Type(w) == BS_GROUPBOX) return 0;
  SetFocus(w);
  // Moving the focus runs handlers of the control that loses it and of the parent, and one of them
  // may destroy this button. The check has to come before the data is touched.
  if (!IsWindow(w)) return 0;
  // With the capture, the moves and the release reach this button even when the pointer has left
  // it, so a press can always be ended.
  SetCapture(w);
  d->tracking = true;
  SetPushed(w, d, true);
  return 0;
}

// A double click the button does not report is a press.
LRESULT OnLButtonDoubleClick(HWND w, ButtonData* d, WPARAM wParam, LPARAM lParam) {
  const DWORD type = Type(w);
  if ((Style(w) & BS_NOTIFY) || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ||
      type == BS_OWNERDRAW || type == BS_USERBUTTON) {
    // No press starts here, so tracking stays false and the release that follows gives no second
    // BN_CLICKED.
    NotifyParent(w, BN_DOUBLECLICKED);
    return 0;
  }
  return OnLButtonDown(w, d, wParam, lParam);
}

LRESULT OnLButtonUp(HWND w, ButtonData* d, WPARAM, LPARAM lParam) {
  // A release without a press on this button, such as one dragged in from elsewhere, is no click.
  if (!d->tracking) return 0;
  // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED this causes is not taken for a
  // cancelled press.
  d->tracking = false;
  const bool click = Inside(w, lParam);
  ReleaseCapture();
  // The button is up again before Click runs, so it does not stay drawn pressed while the parent's
  // handler runs a dialog.
  SetPushed(w, d, false);
  if (click) Click(w, d);
  return 0;
}

// Another window took the capture during a press, for example a box that opened: the press ends
// without a click. Here lParam is the window that gains the capture.
LRESULT OnCaptureChanged(HWND w, ButtonData* d, WPARAM, LPARAM lParam) {
  if (d->tracking && reinterpret_cast<HWND>(lParam) != w) {
    d->tracking = false;
    SetPushed(w, d, false);
  }
  return 0;
}

LRESULT OnKeyDown(HWND w, ButtonData* d, WPARAM wParam, LPARAM) {
  if (wParam == VK_SPACE && Type(w) != BS_GROUPBOX) {
    // A held key repeats this message; the flag is then simply set again and SetPushed does
    // nothing.
    d->spaceDown = true;
    SetPushed(w, d, true);
  }
  return 0;
}

LRESULT OnKeyUp(HWND w, ButtonData* d, WPARAM wParam, LPARAM) {
  // The space bar must have gone down on this button. A key pressed in another control and
  // released here after a focus change does not click.
  if (wParam == VK_SPACE && d->spaceDown) {
    d->spaceDown = false;
    SetPushed(w, d, false);
    Click(w, d);
  }
  return 0;
}

LRESULT OnSetCheck(HWND w, ButtonData* d, WPARAM wParam, LPARAM) {
  WPARAM check = wParam;
  // Two-state check boxes and radio buttons have no third state, so they take indeterminate as
  // checked.
  if (check == BST_INDETERMINATE && Type(w) != BS_3STATE && Type(w) != BS_AUTO3STATE) check = BST_CHECKED;
  SetCheck(w, d, check);
  return 0;
}

LRESULT OnSetStyle(HWND w, ButtonData* d, WPARAM wParam, LPARAM lParam) {
  // Replaces only the low 16 bits, which hold the button's own styles, and keeps the window styles
  // above them: 0x50010000 with wParam 1 becomes 0x50010001.
  const DWORD style = (Style(w) & 0xFFFF0000u) | (static_cast<DWORD>(wParam) & 0xFFFFu);
  SetWindowLongPtr(w, GWL_STYLE, style);
  // A new type or BS_PUSHLIKE can change whether the note mentions the check state.
  UpdateNote(w, d);
  if (lParam) Repaint(w);
  return 0;
}

// A click by message: no focus, capture or pointer position is involved, but the state change and
// BN_CLICKED are the same as for a mouse click. A disabled button ignores it.
LRESULT OnClick(HWND w, ButtonData* d, WPARAM, LPARAM) {
  if (!IsWindowEnabled(w)) return 0;
  SetPushed(w, d, true);
  SetPushed(w, d, false);
  Click(w, d);
  return 0;
}

// Returns the previous handle, so that the caller can free it or put it back. What is drawn
// depends on BS_ICON in the style, not on wParam.
LRESULT OnSetImage(HWND w, ButtonData* d, WPARAM, LPARAM lParam) {
  HANDLE previous = d->image;
  d->image = reinterpret_cast<HANDLE>(lParam);
  Repaint(w);
  return reinterpret_cast<LRESULT>(previous);
}

LRESULT HandleButton(HWND w, ButtonData* d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return Type(w) == BS_GROUPBOX ? HTTRANSPARENT : DefWindowProc(w, message, wParam, lParam);
    case WM_GETDLGCODE: return OnGetDialogCode(w, d, wParam, lParam);
    case WM_SETFONT: return OnSetFont(w, d, wParam, lParam);
    case WM_SETTEXT: return OnSetText(w, d, message, wParam, lParam);
    case WM_ENABLE: Repaint(w); return 0;
    // Answering 1 claims the background as erased, which avoids flicker, since painting fills what
    // it needs. Owner-drawn buttons get the default erasing, as their parent may not cover
    // everything.
    case WM_ERASEBKGND: return Type(w) == BS_OWNERDRAW ? DefWindowProc(w, message, wParam, lParam) : 1;
    case WM_PAINT: Paint(w, d, ODA_DRAWENTIRE); return 0;
    case WM_SETFOCUS: return OnSetFocus(w, d, wParam, lParam);
    case WM_KILLFOCUS: return OnKillFocus(w, d, wParam, lParam);
    case WM_LBUTTONDBLCLK: return OnLButtonDoubleClick(w, d, wParam, lParam);
    case WM_LBUTTONDOWN: return OnLButtonDown(w, d, wParam, lParam);
    case WM_MOUSEMOVE:
      // During a press the button follows the pointer: it comes up when the pointer leaves and
      // goes down again when it returns.
      if (d->tracking) SetPushed(w, d, Inside(w, lParam));
      return 0;
    case WM_LBUTTONUP: return OnLButtonUp(w, d, wParam, lParam);
    case WM_CAPTURECHANGED: return OnCaptureChanged(w, d, wParam, lParam);
    case WM_KEYDOWN: return OnKeyDown(w, d, wParam, lParam);
    case WM_KEYUP: return OnKeyUp(w, d, wParam, lParam);
    case BM_GETCHECK: return static_cast<LRESULT>(d->check);
    case BM_SETCHECK: return OnSetCheck(w, d, wParam, lParam);
    case BM_GETSTATE:
      // The parts use separate bits: checked 1, pushed 4 and focus 8 together give 13.
      return static_cast<LRESULT>(d->check | (d->pushed ? BST_PUSHED : 0) | (d->focused ? BST_FOCUS : 0));
    // Changes only the pressed look; it starts no press and gives no click.
    case BM_SETSTATE: SetPushed(w, d, wParam != 0); return 0;
    case BM_SETSTYLE: return OnSetStyle(w, d, wParam, lParam);
    case BM_CLICK: return OnClick(w, d, wParam, lParam);
    case BM_SETIMAGE: return OnSetImage(w, d, wParam, lParam);
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(d->image);
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

// Reports where and how the caption is drawn, using the same rectangle and format helpers as the
// painting, so a change to one of those helpers reaches both. False means that the button draws no
// caption of its own or has no data; font and text may be filled in by then, so use `place` only
// on true. The one pixel shift of a pressed button is not included.
bool ButtonTextPlace(HWND w, TextPlace* place) {
  const ButtonData* d = ControlData<ButtonData>(w);
  if (d == nullptr) return false;
  RECT client;
  GetClientRect(w, &client);
  const DWORD style = Style(w);
  place->font = ControlFont(d->font);
  place->text = GetWindowString(w);
  switch (LookOf(style)) {
    case Look::kOwnerDrawn: return false;
    case Look::kGroup:
      place->area = GroupTextRect(client, FontHeight(d->font));
      place->format = DT_SINGLELINE | DT_LEFT;
      return true;
    case Look::kRadio:
    case Look::kCheck:
      place->area = MarkedTextRect(client, style, LookOf(style) == Look::kRadio);
      place->format = TextFormat(style, DT_LEFT);
      return true;
    case Look::kPush:
      if (d->image != nullptr && (style & (BS_ICON | BS_BITMAP))) return false;
      place->area = PushTextRect(client, Type(w) == BS_DEFPUSHBUTTON);
      place->format = TextFormat(style, DT_CENTER);
      return true;
  }
  return false;
}

void RegisterButtonClass() {
  // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive at all, and OnLButtonDoubleClick depends on
  // it.
  RegisterControlClass(WC_BUTTON, ControlProc<ButtonData, HandleButton>, CS_DBLCLKS | CS_PARENTDC,
                       LoadCursor(nullptr, IDC_ARROW), nullptr);
}

}  // namespace platform
