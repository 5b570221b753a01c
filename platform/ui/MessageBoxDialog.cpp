// The message box as a dialog: its icon, its text measured to a sensible width, and its buttons
// in a row, laid out in dialog units from a template built here.
#include <algorithm>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ResourceCalls.h"
#include "platform/ui/WindowCalls.h"

namespace platform {
namespace {

// In dialog units.
constexpr int kMargin = 7;
constexpr int kIconWidth = 22;
constexpr int kIconHeight = 20;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 6;
// The widest a line of text may get before it wraps, in pixels; on a narrower screen the text
// wraps to what the screen leaves.
constexpr int kMaxTextWidth = 380;
// The box's window style: a dialog frame, a caption with the close box, no system-menu icon.
constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;

// Pixels to dialog units across, rounded up so that nothing is cut, and back, rounded down, in a
// dialog whose 4 horizontal units are baseX pixels.
int UnitsAcross(int pixels, int baseX) { return (pixels * 4 + baseX - 1) / baseX; }
int PixelsAcross(int units, int baseX) { return units * baseX / 4; }

const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "";
  }
}

LPCSTR IconOf(UINT flags) {
  switch (flags & 0xF0) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

// The text's size in dialog units, as the template's font draws it wrapped to wrapWidth pixels (a
// word longer than that is broken, as the box's label breaks it).
SIZE TextSize(const DialogTemplate& t, const SIZE& base, const std::string& text, int wrapWidth) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateDialogFont(t);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, wrapWidth, 0};
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r,
           DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // Pixels to dialog units, rounded up so that nothing is cut.
  return SIZE{UnitsAcross(r.right, base.cx) + 1, (r.bottom * 8 + base.cy - 1) / base.cy};
}

bool HasButton(UINT flags, int id) {
  for (int i = 0; i < MessageBoxButtonCount(flags); ++i)
    if (MessageBoxButton(flags, i) == id) return true;
  return false;
}

// What a box ended from outside (EndModalLoops) answers: the button that declines.
int DecliningButton(UINT flags) {
  for (int id : {IDCANCEL, IDNO, IDABORT})
    if (HasButton(flags, id)) return id;
  return IDOK;
}

INT_PTR MessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const UINT flags = static_cast<UINT>(lParam);
    SetWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(flags));
    // Without a way to cancel, the close box is out of use.
    if (!HasButton(flags, IDCANCEL) && (flags & MB_TYPEMASK) != MB_OK)
      EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    SetFocus(GetDlgItem(dialog, MessageBoxDefaultButton(flags)));
    return FALSE;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const UINT flags = static_cast<UINT>(GetWindowLongPtr(dialog, DWLP_USER));
  const int id = LOWORD(wParam);
  if (HasButton(flags, id))
    EndDialog(dialog, id);
  else if (id == IDCANCEL && (flags & MB_TYPEMASK) == MB_OK)
    EndDialog(dialog, IDOK);
  return TRUE;
}

}  // namespace

int ShowMessageBoxDialog(const MessageBoxRequest& request) {
  const UINT flags = request.flags;
  const int buttons = MessageBoxButtonCount(flags);
  if (buttons == 0) return 0;
  DialogTemplate t;
  t.style = kBoxStyle;
  if (flags & (MB_TOPMOST | MB_SYSTEMMODAL)) t.exStyle |= WS_EX_TOPMOST;
  t.caption = request.caption;
  const LPCSTR icon = IconOf(flags);
  // The units the dialog manager lays the box out in, from the font the box draws with.
  HFONT boxFont = CreateDialogFont(t);
  const SIZE base = BaseUnitsOf(boxFont != nullptr ? boxFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  if (boxFont != nullptr) DeleteObject(boxFont);
  const int textLeft = kMargin + (icon != nullptr ? kIconWidth + kMargin : 0);
  // The box fits on the screen: its client area is at most the screen less the frame, and the
  // text wraps to what is left of that beside the icon and the margins.
  const int frameWidth = 2 * kDialogFrameWidth;
  const int widestClient = std::max(GetScreenSize().cx - frameWidth, 1);
  const int wrapWidth =
      std::clamp(widestClient - PixelsAcross(textLeft + kMargin, base.cx) - base.cx, 1, kMaxTextWidth);
  const SIZE text = TextSize(t, base, request.text, wrapWidth);
  const int contentHeight = std::max<int>(text.cy, icon != nullptr ? kIconHeight : 0);
  int textTop = kMargin + (contentHeight - text.cy) / 2;
  if (icon != nullptr) {
    DialogItemTemplate i;
    i.className = WC_STATIC;
    i.text = "#" + std::to_string(reinterpret_cast<uintptr_t>(icon));
    i.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    i.x = kMargin, i.y = kMargin, i.cx = kIconWidth, i.cy = kIconHeight;
    t.items.push_back(i);
  }
  DialogItemTemplate label;
  label.className = WC_STATIC;
  label.text = request.text;
  label.id = 0xFFFF;
  label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
  label.x = textLeft, label.y = textTop, label.cx = text.cx, label.cy = text.cy;
  t.items.push_back(label);
  const int rowWidth = buttons * kButtonWidth + (buttons - 1) * kButtonGap;
  t.cx = std::max(textLeft + text.cx + kMargin, rowWidth + 2 * kMargin);
  // As wide as the title needs, as far as the screen allows.
  const int titleClient = CaptionWidthFor(request.caption, kBoxStyle, WS_EX_DLGMODALFRAME, false) - frameWidth;
  t.cx = std::min<int>(std::max<int>(t.cx, UnitsAcross(titleClient, base.cx)), widestClient * 4 / base.cx);
  const int buttonTop = kMargin + contentHeight + 10;
  const int defaultButton = MessageBoxDefaultButton(flags);
  for (int b = 0; b < buttons; ++b) {
    DialogItemTemplate item;
    item.className = WC_BUTTON;
    item.id = MessageBoxButton(flags, b);
    item.text = ButtonText(item.id);
    item.style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (item.id == defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    if (b == 0) item.style |= WS_GROUP;
    item.x = (t.cx - rowWidth) / 2 + b * (kButtonWidth + kButtonGap);
    item.y = buttonTop;
    item.cx = kButtonWidth, item.cy = kButtonHeight;
    t.items.push_back(item);
  }
  t.cy = buttonTop + kButtonHeight + kMargin;
  INT_PTR result = DialogBoxIndirectParam(nullptr, &t, request.owner, MessageBoxProc, static_cast<LPARAM>(flags));
  // The box itself gives IDCANCEL only from a Cancel button; without one, it was ended from outside.
  if (result == IDCANCEL && !HasButton(flags, IDCANCEL)) result = DecliningButton(flags);
  return result > 0 ? static_cast<int>(result) : 0;
}

}  // namespace platform
