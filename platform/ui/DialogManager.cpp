// Dialogs from templates: creation, the modal loop, ending, and the default dialog procedure.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Activation.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MenuCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// The property under which a dialog window carries its DialogState. CreateFromTemplate allocates
// the state, DefDlgProc attaches it during WM_NCCREATE, and WM_NCDESTROY removes the property and
// frees the state. Between those two messages the window owns the state, and the creation code,
// the modal loop and EndDialog reach it by looking up this property.
constexpr const char* kStateProperty = "TarvoDialogState";
constexpr int kScreenDpi = 96;

// What CreateWindowEx carries to the dialog's WM_NCCREATE.
struct Creation {
  DLGPROC proc = nullptr;
  DialogState* state = nullptr;
  bool attached = false;  // the window took the state over (and frees it when it goes)
};

// Rounds to the nearest integer, halves away from zero, and multiplies in 64 bits so that the
// product cannot overflow. MulDiv(-5, 6, 4) is -7.5 exactly and gives (-30 - 2) / 4 = -8. The
// denominator must be positive for the rounding to go the right way.
int MulDiv(int value, int numerator, int denominator) {
  const int64_t product = int64_t{value} * numerator;
  return static_cast<int>((product >= 0 ? product + denominator / 2 : product - denominator / 2) /
                          denominator);
}


// Converts both edges rather than the size, so that items which touch in dialog units also touch
// in pixels. With baseX 6, an item at x 3 and 3 wide runs from pixel 5 to 9, where its neighbour
// at x 6 begins; converting the width by itself would give 5 and overlap it.
RECT ToPixels(const DialogState& s, int x, int y, int cx, int cy) {
  return RECT{MulDiv(x, s.baseX, 4), MulDiv(y, s.baseY, 8), MulDiv(x + cx, s.baseX, 4),
              MulDiv(y + cy, s.baseY, 8)};
}

bool IsClass(const std::string& name, const char* other) { return strcasecmp(name.c_str(), other) == 0; }

// The first visible, enabled tab stop of the dialog.
HWND FirstTabStop(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

void CreateControls(HWND dialog, HINSTANCE module, const DialogTemplate& t, const DialogState& s, bool* ok) {
  *ok = true;
  for (const DialogItemTemplate& item : t.items) {
    const RECT r = ToPixels(s, item.x, item.y, item.cx, item.cy);
    // Working copies, because the template is shared and must stay as it was loaded.
    DWORD style = item.style, exStyle = item.exStyle;
    // The sunken look the platform gives bordered edits and lists in dialogs.
    if ((style & WS_BORDER) && (IsClass(item.className, WC_EDIT) || IsClass(item.className, WC_LISTBOX) ||
                                IsClass(item.className, WC_COMBOBOX))) {
      style &= ~WS_BORDER;
      exStyle |= WS_EX_CLIENTEDGE;
    }
    // For a child window the menu argument carries the control id, which is what GetDlgItem later
    // searches for.
    HWND control = CreateWindowEx(exStyle, item.className.c_str(), item.text.c_str(), style, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, dialog,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), module, nullptr);
    if (control == nullptr) {
      // With DS_NOFAILCREATE a control that cannot be made is just left out. Without it the
      // remaining controls are still tried, but the caller then destroys the dialog.
      if (!(t.style & DS_NOFAILCREATE)) *ok = false;
      continue;
    }
    SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
  }
}

// Where a top-level dialog of that window size goes: centred over its owner (or the screen)
// with DS_CENTER, else at the template's position from the owner's client area; kept on the
// screen, or beside the owner where the display put it beyond the screen.
POINT PlaceDialog(const DialogTemplate& t, const DialogState& s, HWND owner, SIZE size) {
  RECT area;
  if (owner != nullptr)
    GetWindowRect(owner, &area);
  else
    GetWindowRect(GetDesktopWindow(), &area);
  POINT p;
  if (t.style & DS_CENTER) {
    // Half of the spare room goes on each side: an owner 800 wide at 100 and a dialog 300 wide
    // give 100 + 250 = 350. A dialog larger than its owner gets a negative offset and sticks out
    // evenly.
    p = POINT{area.left + (RectWidth(area) - size.cx) / 2, area.top + (RectHeight(area) - size.cy) / 2};
  } else {
    // Without an owner these are screen coordinates already; with one they count from its client
    // area and still need shifting.
    p = POINT{MulDiv(t.x, s.baseX, 4), MulDiv(t.y, s.baseY, 8)};
    if (owner != nullptr) ClientToScreen(owner, &p);
  }
  const RECT screen = KeepWithinArea(owner);
  // The lower bound is applied last, so a dialog too big for the area keeps its left and top edges
  // in view and overflows to the right and bottom. With an area from 0 to 640 and a width of 700,
  // min gives at most -60 and max brings it back to 0.
  p.x = std::max(screen.left, std::min(p.x, screen.right - size.cx));
  p.y = std::max(screen.top, std::min(p.y, screen.bottom - size.cy));
  return p;
}

}  // namespace

// The pixels of 4 horizontal and 8 vertical dialog units in a dialog of that font, measured as
// the platform measures them: the average width of the 52 letters, rounded, and the cell height.
// The constants stand in when the font draws nothing.
SIZE BaseUnitsOf(HFONT font) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE letters{};
  TEXTMETRIC tm{};
  const bool measured = GetTextExtentPoint32(dc, kLetters, 52, &letters) && GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (!measured || letters.cx <= 0 || tm.tmHeight <= 0) return SIZE{kDialogBaseUnitX, kDialogBaseUnitY};
  // Dividing by 26 leaves twice the average width, and adding 1 before halving rounds it: 338
  // pixels give 13, then 14 / 2 = 7.
  return SIZE{(letters.cx / 26 + 1) / 2, tm.tmHeight};
}

HFONT CreateDialogFont(const DialogTemplate& t) {
  if (!(t.style & DS_SETFONT)) return nullptr;
  // A negative height asks for the character height rather than the cell height. 8 points at 96
  // dpi give 768 / 72, rounded to 11, so -11 is passed.
  return CreateFont(-MulDiv(t.pointSize, kScreenDpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                    t.fontFace.c_str());
}

namespace {

// Builds the window in a fixed order: font, base units, pixel size, hidden window, controls,
// default button, WM_INITDIALOG, focus. Each step needs the ones before it, as the size depends on
// the font and the dialog procedure expects its controls to exist. Returns null when the window or
// a required control cannot be made, or when the dialog is gone after WM_INITDIALOG.
HWND CreateFromTemplate(HINSTANCE module, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM init,
                        bool modal) {
  auto* state = new DialogState;
  state->modal = modal;
  state->font = CreateDialogFont(t);
  // Decided before the stock font is filled in below, so that only a font created here is marked
  // for deletion.
  state->ownsFont = state->font != nullptr;
  if (state->font == nullptr) state->font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const SIZE base = BaseUnitsOf(state->font);
  state->baseX = base.cx;
  state->baseY = base.cy;

  const bool child = (t.style & WS_CHILD) != 0;
  // The window starts hidden, so that neither the building of the controls nor the changes made in
  // WM_INITDIALOG are seen. Modeless dialogs are shown at the end of this function, modal ones by
  // DialogBoxIndirectParam.
  DWORD style = t.style & ~WS_VISIBLE;
  DWORD exStyle = t.exStyle;
  if (t.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (t.style & DS_CONTROL) exStyle |= WS_EX_CONTROLPARENT;
  // A child window has no menu, as that argument of CreateWindowEx holds its id.
  HMENU menu = !child && !t.menu.empty() ? LoadMenu(module, t.menu.c_str()) : nullptr;
  const RECT client = ToPixels(*state, 0, 0, t.cx, t.cy);
  // The template gives the size of the client area, so the frame, caption and menu bar are added
  // around it.
  RECT frame = client;
  AdjustWindowRectEx(&frame, style, menu != nullptr, exStyle);
  const SIZE size{RectWidth(frame), RectHeight(frame)};
  // An owner has to be a top-level window, so a control passed as parent is replaced by the window
  // it sits in.
  HWND owner = parent != nullptr && !child ? GetAncestor(parent, GA_ROOT) : nullptr;
  POINT at = child ? POINT{MulDiv(t.x, state->baseX, 4), MulDiv(t.y, state->baseY, 8)}
                   : PlaceDialog(t, *state, owner, size);

  // Lives on the stack, which is enough because DefDlgProc reads it during WM_NCCREATE, inside the
  // CreateWindowEx call.
  Creation creation{proc, state};
  const char* className = t.className.empty() ? WC_DIALOG : t.className.c_str();
  HWND dialog = CreateWindowEx(exStyle, className, t.caption.c_str(), style, at.x, at.y, size.cx, size.cy,
                               child ? parent : owner, child ? nullptr : menu, module, &creation);
  if (dialog == nullptr) {
    if (menu != nullptr) DestroyMenu(menu);
    // Creation can fail after WM_NCCREATE has attached the state. The window has then freed it in
    // WM_NCDESTROY, and freeing it here as well would be a double delete.
    if (!creation.attached) {
      if (state->ownsFont) DeleteObject(state->font);
      delete state;
    }
    return nullptr;
  }
  SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  bool ok;
  CreateControls(dialog, module, t, *state, &ok);
  if (!ok) {
    // This also frees the state and its font, through WM_NCDESTROY.
    DestroyWindow(dialog);
    return nullptr;
  }
  // The template's default push button answers DM_GETDEFID from now on.
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    if (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
      // The first one in z-order wins. It has to be known before WM_INITDIALOG, since moving the
      // focus compares button ids with it to decide which button gets the default frame.
      state->defaultId = GetDlgCtrlID(c);
      break;
    }
  HWND first = FirstTabStop(dialog);
  // A nonzero answer asks for the focus to be set here; a procedure that has placed it itself
  // returns 0. The handler may also have destroyed the dialog or the control, hence the window
  // checks before either is used.
  if (SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init) && IsWindow(dialog) &&
      first != nullptr && IsWindow(first))
    FocusDialogControl(dialog, first);
  if (!IsWindow(dialog)) return nullptr;
  if ((t.style & WS_VISIBLE) && !modal) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// A template of the module by name, or null (the set stays alive for the process).
const DialogTemplate* FindTemplate(HINSTANCE module, LPCSTR name) {
  std::shared_ptr<const ResourceSet> set = FindResources(module);
  if (!set) return nullptr;
  const auto found = set->dialogs.find(NameKey(name));
  return found != set->dialogs.end() ? &found->second : nullptr;
}

// Messages whose answer the dialog procedure gives directly instead of through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  return message == WM_INITDIALOG || message == WM_QUERYDRAGICON || message == WM_COMPAREITEM ||
         message == WM_VKEYTOITEM || message == WM_CHARTOITEM ||
         (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

// Leaves the focus alone when it is already inside the dialog. The remembered control is used only
// if it still exists, still belongs to this dialog and is visible and enabled; otherwise the first
// tab stop takes its place.
void RestoreFocus(HWND dialog, DialogState* s) {
  if (IsChild(dialog, GetFocus())) return;
  HWND target = s->lastFocus != nullptr && IsWindow(s->lastFocus) && IsChild(dialog, s->lastFocus) &&
                        (GetWindowLongPtr(s->lastFocus, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE
                    ? s->lastFocus
                    : FirstTabStop(dialog);
  if (target != nullptr) SetFocus(target);
}

void SaveFocus(HWND dialog, DialogState* s) {
  HWND focus = GetFocus();
  // When the focus is already elsewhere, the control remembered earlier is kept.
  if (focus != nullptr && IsChild(dialog, focus)) s->lastFocus = focus;
}

// The default handling of a dialog's messages, after its dialog procedure left them.
LRESULT DefaultDialogHandling(HWND dialog, DialogState* s, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The dialog asks itself for the brush, which gives its dialog procedure the chance to
      // choose the background. Without an answer the button face colour is used.
      auto brush = reinterpret_cast<HBRUSH>(
          SendMessage(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
      RECT client;
      GetClientRect(dialog, &client);
      FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // Closing counts as pressing Cancel, so a disabled Cancel button blocks it. A dialog without
      // such a button still gets the command, with a null control handle. The command is posted,
      // so it arrives only after this message has been finished.
      if (cancel == nullptr || IsWindowEnabled(cancel))
        PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE)
        SaveFocus(dialog, s);
      else
        RestoreFocus(dialog, s);
      return 0;
    case WM_SETFOCUS: RestoreFocus(dialog, s); return 0;
    case WM_SHOWWINDOW:
      if (!wParam) SaveFocus(dialog, s);
      return DefWindowProc(dialog, message, wParam, lParam);
    // The id goes in the low word and DC_HASDEFID in the high word, by which PressDefault tells a
    // real default from none.
    case DM_GETDEFID: return s->defaultId != 0 ? MAKELONG(static_cast<WORD>(s->defaultId), DC_HASDEFID) : 0;
    case DM_SETDEFID: {
      // The push buttons' look follows: the old default loses its frame, the new one gets it.
      for (int id : {s->defaultId, static_cast<int>(wParam)}) {
        // An id of 0 means no default. Controls that are not push buttons keep their style.
        HWND button = id != 0 ? GetDlgItem(dialog, id) : nullptr;
        if (button != nullptr &&
            (SendMessage(button, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
          SendMessage(button, BM_SETSTYLE, id == static_cast<int>(wParam) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                      TRUE);
      }
      s->defaultId = static_cast<int>(wParam);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero low word of lParam means that wParam is the control to focus; otherwise wParam
      // is a direction, nonzero for the previous tab stop.
      HWND target = LOWORD(static_cast<uintptr_t>(lParam))
                        ? reinterpret_cast<HWND>(wParam)
                        : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
      if (target != nullptr) FocusDialogControl(dialog, target);
      return 0;
    }
    case WM_NCDESTROY: {
      // The property goes before the state is deleted, so that a later lookup finds null instead
      // of a freed pointer. The state must not be used after this case.
      RemoveProp(dialog, kStateProperty);
      if (s->ownsFont) DeleteObject(s->font);
      delete s;
      return DefWindowProc(dialog, message, wParam, lParam);
    }
    default: return DefWindowProc(dialog, message, wParam, lParam);
  }
}

}  // namespace

// Gives null for a window that has no state attached, or has lost it in WM_NCDESTROY. The pointer
// is only borrowed: look it up again after any call that may run messages, since these can destroy
// the dialog.
DialogState* FindDialogState(HWND dialog) {
  return static_cast<DialogState*>(GetProp(dialog, kStateProperty));
}

// The window procedure of dialogs. The dialog procedure sees each message first, WM_NCCREATE
// excepted, and what it leaves goes to DefaultDialogHandling. Messages that arrive before the
// state is attached go straight to DefWindowProc.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    auto* creation = cs != nullptr ? static_cast<Creation*>(cs->lpCreateParams) : nullptr;
    if (creation != nullptr) {
      // From here on the window frees the state, and CreateFromTemplate must not, even if creation
      // fails later.
      creation->attached = true;
      SetProp(dialog, kStateProperty, creation->state);
      SetWindowLongPtr(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(creation->proc));
    }
  }
  DialogState* s = FindDialogState(dialog);
  if (s == nullptr) return DefWindowProc(dialog, message, wParam, lParam);
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(dialog, DWLP_DLGPROC));
  if (proc != nullptr && message != WM_NCCREATE) {
    // Cleared first, so that a procedure which returns TRUE without setting a result answers 0 and
    // not the value left by an earlier message.
    SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
    const INT_PTR handled = proc(dialog, message, wParam, lParam);
    // If the procedure destroyed the dialog, s has been freed, so nothing below may run.
    if (!IsWindow(dialog)) return handled;
    // For these the return value is itself the answer, such as the brush for WM_CTLCOLORSTATIC,
    // and DWLP_MSGRESULT is not consulted.
    if (AnswersDirectly(message) && handled != 0) return handled;
    if (handled) return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
    // FALSE is a full answer here: it tells CreateFromTemplate to leave the focus where the
    // procedure put it.
    if (message == WM_INITDIALOG) return 0;
  }
  return DefaultDialogHandling(dialog, s, message, wParam, lParam);
}

HWND CreateDialogIndirectParam(HINSTANCE module, const DialogTemplate* dialog, HWND parent, DLGPROC proc,
                               LPARAM init) {
  if (dialog == nullptr) return nullptr;
  return CreateFromTemplate(module, *dialog, parent, proc, init, false);
}

HWND CreateDialogParam(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init) {
  return CreateDialogIndirectParam(module, FindTemplate(module, templateName), parent, proc, init);
}

HWND CreateDialog(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc) {
  return CreateDialogParam(module, templateName, parent, proc, 0);
}

// Creates the dialog, disables its owner and pumps messages until EndDialog marks the state ended,
// the loop scope ends, WM_QUIT arrives or the window is destroyed. EndDialog only records the
// result; the window is destroyed here after the loop.
INT_PTR DialogBoxIndirectParam(HINSTANCE module, const DialogTemplate* t, HWND owner, DLGPROC proc,
                               LPARAM init) {
  if (t == nullptr) return kDialogNotMade;
  if (owner != nullptr) owner = OwnerInFront(owner);
  HWND dialog = CreateFromTemplate(module, *t, owner, proc, init, true);
  if (dialog == nullptr) return kDialogNotMade;
  DialogState* s = FindDialogState(dialog);
  HWND top = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
  // EndDialog may already have been called in WM_INITDIALOG; the owner is then left alone and the
  // dialog is never shown. An owner that was disabled before is not recorded either, so closing
  // this dialog does not enable it too early.
  const bool disable = !s->ended && top != nullptr && IsWindowEnabled(top);
  if (disable) {
    s->owner = top;
    s->ownerDisabled = true;
    EnableWindow(top, FALSE);
  }
  if (!s->ended) {
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
  }
  MSG msg;
  bool quit = false, dismissed = false;
  ModalLoopScope loop(dialog);
  // The state is looked up on every pass because a dispatched message may have destroyed the
  // dialog. IsWindow has to come first, as the lookup would then give null.
  while (IsWindow(dialog) && !FindDialogState(dialog)->ended) {
    if (loop.Ended()) {
      dismissed = true;
      break;
    }
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // The quit message is put back so that the caller's message loop ends as well.
      PostQuitMessage(static_cast<int>(msg.wParam));
      quit = true;
      break;
    }
    // TRUE means the message has already been handled or dispatched, so dispatching it here would
    // deliver it twice.
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // Stays the result after WM_QUIT, or when the window was destroyed inside the loop and its state
  // went with it.
  INT_PTR result = ModalLoop::kQuitResult;
  if (IsWindow(dialog)) {
    s = FindDialogState(dialog);
    if (dismissed)
      result = IDCANCEL;
    else if (!quit)
      result = s->result;
    // Still set when the loop ended without EndDialog. The owner is enabled before the dialog is
    // destroyed, so that it can take the activation.
    if (s->ownerDisabled) {
      s->ownerDisabled = false;
      EnableWindow(s->owner, TRUE);
    }
    DestroyWindow(dialog);
  } else if (disable) {
    // The state is gone by now, so the local copies tell whether there is an owner to enable.
    EnableWindow(top, TRUE);  // the dialog was destroyed without EndDialog
  }
  return result;
}

INT_PTR DialogBoxParam(HINSTANCE module, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM init) {
  return DialogBoxIndirectParam(module, FindTemplate(module, templateName), owner, proc, init);
}

INT_PTR DialogBox(HINSTANCE module, LPCSTR templateName, HWND owner, DLGPROC proc) {
  return DialogBoxParam(module, templateName, owner, proc, 0);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogState* s = FindDialogState(dialog);
  if (s == nullptr) return FALSE;
  s->result = result;
  // A modeless dialog has no loop here that would destroy it, so it is only hidden and its creator
  // still has to destroy it.
  if (!s->modal) {
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
  }
  s->ended = true;
  // The owner comes back before the dialog goes, so that it is the one activated.
  if (s->ownerDisabled) {
    s->ownerDisabled = false;
    EnableWindow(s->owner, TRUE);
  }
  ShowWindow(dialog, SW_HIDE);
  PostMessage(nullptr, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// Converts from dialog units to pixels in place: with base units 7 and 16, {0, 0, 4, 8} becomes
// {0, 0, 7, 16}. For a window without dialog state it returns FALSE and leaves the rectangle as it
// was.
BOOL MapDialogRect(HWND dialog, RECT* r) {
  DialogState* s = FindDialogState(dialog);
  if (s == nullptr || r == nullptr) return FALSE;
  *r = ToPixels(*s, r->left, r->top, r->right - r->left, r->bottom - r->top);
  return TRUE;
}

// These are the fixed units, not those of a particular dialog's font; MapDialogRect uses the
// latter.
LONG GetDialogBaseUnits() { return MAKELONG(kDialogBaseUnitX, kDialogBaseUnitY); }

void RegisterDialogClass() {
  WNDCLASSEX wc;
  wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
  wc.lpfnWndProc = DefDlgProc;
  // Room for the DWLP_ slots, where DefDlgProc keeps the dialog procedure and the message result.
  // A class named by a template needs the same space if it relies on DefDlgProc.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = WC_DIALOG;
  RegisterClassEx(&wc);
}

}  // namespace platform
