// Keyboard navigation in dialogs: tab stops, groups, Enter and Escape, and mnemonics.
#include <vector>

#include "platform/ui/DialogCalls.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Mnemonics.h"
#include "platform/ui/WindowCalls.h"

namespace platform {
namespace {

// Navigation keeps no list of its own: the controls are collected afresh from the window tree for
// each request, so controls added, hidden or disabled meanwhile are taken into account.
// IsDialogMessage turns key messages into a tab, group, default, cancel or mnemonic action, and
// moves of the focus end in FocusDialogControl, which also keeps the default button's frame right.
DWORD StyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)); }

// A control navigation may reach: its own styles say visible and enabled (the dialog itself may
// still be hidden, as while it is being made).
bool Usable(HWND w) { return (StyleOf(w) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

// The dialog's controls in tab order: its children in z-order (creation order), with the
// children of WS_EX_CONTROLPARENT children in their place.
void Collect(HWND parent, std::vector<HWND>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (GetWindowLongPtr(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
      // A hidden or disabled container takes its children out of the navigation with it. The
      // container itself is never listed.
      if (Usable(c)) Collect(c, out);
    } else {
      out.push_back(c);
    }
  }
}

std::vector<HWND> Controls(HWND dialog) {
  std::vector<HWND> all;
  Collect(dialog, all);
  return all;
}

// The dialog control that holds window (a combo box for its edit, say); null when none does.
HWND ControlOf(const std::vector<HWND>& controls, HWND window) {
  // The climb stops at the first window without WS_CHILD, because GetParent would give the owner
  // of a popup, which does not contain it.
  for (HWND w = window; w != nullptr; w = (StyleOf(w) & WS_CHILD) ? GetParent(w) : nullptr)
    for (HWND c : controls)
      if (c == w) return c;
  return nullptr;
}

// With a message the control can answer for that very key; without one it tells its general kind.
LRESULT DialogCode(HWND control, MSG* msg) {
  return SendMessage(control, WM_GETDLGCODE, msg != nullptr ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

bool IsStaticLabel(HWND c) {
  return (DialogCode(c, nullptr) & DLGC_STATIC) && !(StyleOf(c) & 0x80 /* SS_NOPREFIX */);
}

// Acts on the control whose mnemonic is c: clicks a button, or focuses the control after a
// label. False when no control has it.
bool RunMnemonic(HWND dialog, char32_t c) {
  c = MnemonicKey(c);
  const std::vector<HWND> controls = Controls(dialog);
  const HWND focus = ControlOf(controls, GetFocus());
  size_t start = 0;
  // The search starts after the focused control and wraps round, so pressing a shared mnemonic
  // again moves on to the next control that has it. With 5 controls and the focus on index 3 the
  // order is 4, 0, 1, 2, 3.
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i] == focus) start = i + 1;
  for (size_t n = 0; n < controls.size(); ++n) {
    HWND target = controls[(start + n) % controls.size()];
    if (!Usable(target) || MnemonicOf(GetWindowString(target)) != c) continue;
    const LRESULT code = DialogCode(target, nullptr);
    if (code & DLGC_STATIC) {
      if (!IsStaticLabel(target)) continue;
      // A label cannot take the focus, so it goes to the next tab stop after the label.
      target = GetNextDlgTabItem(dialog, target, FALSE);
      // The key counts as used even though there is nothing to focus.
      if (target == nullptr) return true;
      FocusDialogControl(dialog, target);
      return true;
    }
    // A push button is clicked without taking the focus; check boxes and radio buttons get the
    // focus first.
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      SendMessage(target, BM_CLICK, 0, 0);
    } else if (code & DLGC_BUTTON) {
      FocusDialogControl(dialog, target);
      SendMessage(target, BM_CLICK, 0, 0);
    } else {
      FocusDialogControl(dialog, target);
    }
    return true;
  }
  return false;
}

// Enter: the focused push button, else the default one, else IDOK.
void PressDefault(HWND dialog, HWND focus, LRESULT focusCode) {
  if (focus != nullptr && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) &&
      IsWindowEnabled(focus)) {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(focus)), BN_CLICKED),
                reinterpret_cast<LPARAM>(focus));
    return;
  }
  const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
  // With no default set, Enter means IDOK. The command is sent even if no control has that id, but
  // a disabled button swallows the key.
  const int id =
      HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def)) : IDOK;
  HWND button = GetDlgItem(dialog, id);
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
              reinterpret_cast<LPARAM>(button));
}

// Works without a Cancel button too: the dialog then gets IDCANCEL with a null control handle. A
// disabled button blocks Escape.
void PressCancel(HWND dialog) {
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  if (cancel != nullptr && !IsWindowEnabled(cancel)) return;
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

}  // namespace

void FocusDialogControl(HWND dialog, HWND control) {
  if (control == nullptr) return;
  const LRESULT code = DialogCode(control, nullptr);
  // 0 and -1 select the whole text, so that typing replaces it.
  if (code & DLGC_HASSETSEL) SendMessage(control, EM_SETSEL, 0, -1);
  SetFocus(control);
  // A push button with the focus looks like the default one; elsewhere the default comes back.
  DialogState* s = FindDialogState(dialog);
  // A window without dialog state gets the focus but no change of button frames.
  if (s == nullptr) return;
  const bool pushFocused = (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
  for (HWND c : Controls(dialog)) {
    const LRESULT cc = DialogCode(c, nullptr);
    // The low four bits of a button's style are its type, and only 0 and 1, the plain and the
    // default push button, may be restyled. Other types would be turned into push buttons by
    // BM_SETSTYLE.
    if (!(cc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) || (StyleOf(c) & 0xF) > 1)
      continue;  // push buttons only
    // Only the look moves with the focus. defaultId stays as it is, which is how the real default
    // gets its frame back when the focus goes to another kind of control.
    const bool shouldBeDefault =
        pushFocused ? c == control : GetDlgCtrlID(c) == s->defaultId && s->defaultId != 0;
    // Buttons that already look right are left alone, which saves a redraw.
    if (shouldBeDefault != ((cc & DLGC_DEFPUSHBUTTON) != 0))
      SendMessage(c, BM_SETSTYLE, shouldBeDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<HWND> controls = Controls(dialog);
  const auto stop = [](HWND c) { return Usable(c) && (StyleOf(c) & WS_TABSTOP); };
  const HWND from = ControlOf(controls, control);
  const size_t n = controls.size();
  // n stands for not found. The search then begins at the first control, or at the last when going
  // backwards.
  size_t at = n;
  for (size_t i = 0; i < n; ++i)
    if (controls[i] == from) at = i;
  for (size_t k = 1; k <= n; ++k) {
    size_t i;
    if (at == n)
      i = previous ? n - k : k - 1;
    else
      i = previous ? (at + n - k) % n : (at + k) % n;
    if (stop(controls[i])) return controls[i];
  }
  // Without any usable tab stop the starting control comes back, or null if there was none.
  return from;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<HWND> controls = Controls(dialog);
  const HWND from = ControlOf(controls, control);
  size_t at = controls.size();
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i] == from) at = i;
  if (at == controls.size()) return nullptr;
  // The group runs from the last WS_GROUP control at or before it to the next one.
  size_t first = at;
  while (first > 0 && !(StyleOf(controls[first]) & WS_GROUP)) --first;
  // One past the end of the group. The search for it starts after the control itself, which may
  // carry WS_GROUP as the first of its group.
  size_t last = at + 1;
  while (last < controls.size() && !(StyleOf(controls[last]) & WS_GROUP)) ++last;
  const size_t size = last - first;
  for (size_t k = 1; k < size; ++k) {
    // Wraps within the group: for a group at 2 to 4, going back from 2 gives 2 + (0 + 3 - 1) % 3 =
    // 4.
    const size_t i = first + (previous ? (at - first + size - k) % size : (at - first + k) % size);
    if (Usable(controls[i])) return controls[i];
  }
  return from;
}

// TRUE means the message is finished with, dispatched if need be, and the caller must not dispatch
// it again. FALSE is returned only for messages that do not belong to this dialog.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (msg == nullptr || dialog == nullptr || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
    return FALSE;
  HWND focus = GetFocus();
  const bool ownFocus = focus != nullptr && (focus == dialog || IsChild(dialog, focus));
  switch (msg->message) {
    case WM_KEYDOWN: {
      const LRESULT code = ownFocus ? DialogCode(focus, msg) : 0;
      // The focused control wants this key for itself, so it skips the navigation and is
      // dispatched below like an ordinary message.
      if (code & DLGC_WANTALLKEYS) break;
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          if (HWND next = GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) != 0))
            FocusDialogControl(dialog, next);
          return TRUE;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND next = GetNextDlgGroupItem(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          // The focus may be in a part of a control, such as the edit of a combo box, so the
          // comparison is with the control that holds it.
          if (next != nullptr && next != ControlOf(Controls(dialog), focus)) {
            FocusDialogControl(dialog, next);
            // Arrows select as they move, but only among automatic radio buttons; others just get
            // the focus.
            if ((DialogCode(next, nullptr) & DLGC_RADIOBUTTON) && (StyleOf(next) & 0xF) == BS_AUTORADIOBUTTON)
              SendMessage(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: PressDefault(dialog, ownFocus ? focus : nullptr, code); return TRUE;
        case VK_ESCAPE: PressCancel(dialog); return TRUE;
        default: break;
      }
      break;
    }
    case WM_CHAR: {
      const LRESULT code = ownFocus ? DialogCode(focus, msg) : 0;
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      // Tab, Enter and Escape act on WM_KEYDOWN, so their characters are dropped here.
      if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B) return TRUE;
      // A letter without Alt works as a mnemonic when the focused control does not ask for
      // characters.
      if (RunMnemonic(dialog, static_cast<char32_t>(msg->wParam))) return TRUE;
      break;
    }
    case WM_SYSCHAR:
      // With Alt held the focused control is not asked, so mnemonics work from within an edit as
      // well.
      if (RunMnemonic(dialog, static_cast<char32_t>(msg->wParam))) return TRUE;
      break;
    default: break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

}  // namespace platform
