/*
 * Moves values between a dialog's controls and its variables, in the direction m_bSaveAndValidate
 * gives. One CDataExchange is passed through a run of DDX_ and DDV_ calls, which share its record
 * of the last prepared control and its failed flag. Once that flag is set the later calls return
 * at once, so one exchange reports one failure. A DDV_ call belongs straight after the DDX_ call
 * for the same control, because a refusal sends the focus to the control prepared last.
 */
#include "platform/ui/framework/DataExchange.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The platform's own texts.
constexpr const char* kNotInteger = "Please enter an integer.";
constexpr const char* kNotPositive = "Please enter a positive integer.";
constexpr const char* kNotNumber = "Please enter a number.";

// The box comes first because it takes the focus while it is open; Fail then puts the focus on the
// refused control.
void Refuse(CDataExchange* dx, const std::string& text) {
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// strtoll stops at the first character it cannot read, so the text counts only if that is the
// terminator: " 42 " gives 42, while "42x" and "4 2" are refused. errno is cleared first because
// strtoll sets it on overflow but does not reset it. Blank text is refused beforehand, since
// strtoll would read it as 0. *value can be written even when the answer is false.
bool ParseInteger(const std::string& text, long long* value) {
  const std::string t = Trimmed(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(t.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// The exchange's next step runs only while nothing has failed.
bool Live(CDataExchange* dx) { return dx != nullptr && !dx->Failed(); }

// An integer member and its edit: loaded as decimal text, saved when the text is a number from
// min to max, refused with the platform's text otherwise.
template <class T>
void ExchangeInteger(CDataExchange* dx, int id, T& value, long long min, long long max, const char* refusal) {
  if (!Live(dx)) return;
  HWND edit = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    SetWindowText(edit, std::to_string(value).c_str());
    return;
  }
  // Held as long long so that the range is tested before narrowing: 3000000000 is refused for an
  // int but stored for a UINT, and -1 is refused for a UINT. A refusal leaves the member as it
  // was.
  long long v;
  if (!ParseInteger(GetWindowString(edit), &v) || v < min || v > max) return Refuse(dx, refusal);
  value = static_cast<T>(v);
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = GetDlgItem(m_pDlgWnd->m_hWnd, id);
  // A missing control leaves the earlier one recorded, so a failure still has somewhere to send
  // the focus.
  if (control != nullptr) last_ = control, lastIsEdit_ = false;
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND control = PrepareCtrl(id);
  // Set after PrepareCtrl, which clears the flag for a control it finds.
  lastIsEdit_ = control != nullptr;
  return control;
}

void CDataExchange::Fail() {
  failed_ = true;
  // A failure while loading only sets the flag; the focus moves only when saving.
  if (last_ == nullptr || !m_bSaveAndValidate) return;
  SetFocus(last_);
  if (lastIsEdit_) SendMessage(last_, EM_SETSEL, 0, -1);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  ExchangeInteger(dx, id, value, INT_MIN, INT_MAX, kNotInteger);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  ExchangeInteger(dx, id, value, 0, UINT_MAX, kNotPositive);
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
  if (!Live(dx)) return;
  HWND edit = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    char text[64];
    // %g keeps six significant digits and drops trailing zeros: 2.50 is shown as 2.5 and 1234567
    // as 1.23457e+06, a form strtod reads back.
    std::snprintf(text, sizeof text, "%g", value);
    SetWindowText(edit, text);
    return;
  }
  const std::string t = Trimmed(GetWindowString(edit));
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (t.empty() || *end != '\0') return Refuse(dx, kNotNumber);
  value = v;
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  if (!Live(dx)) return;
  HWND edit = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = GetWindowString(edit);
  else
    SetWindowText(edit, value.c_str());
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (!Live(dx)) return;
  HWND button = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(SendMessage(button, BM_GETCHECK, 0, 0));
  else
    SendMessage(button, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Walks the siblings from the first button up to the next one with WS_GROUP, counting only radio
// buttons. With radio A, a label and radio B in the group, a checked B saves 1, because the label
// does not advance the index. Loading -1 matches no index and so clears the whole group.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  if (!Live(dx)) return;
  HWND first = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND button = first; button != nullptr; button = GetWindow(button, GW_HWNDNEXT)) {
    if (button != first && (GetWindowLongPtr(button, GWL_STYLE) & WS_GROUP)) break;
    if (!(SendMessage(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (dx->m_bSaveAndValidate) {
      if (SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      SendMessage(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

// With nothing selected CB_GETCURSEL answers CB_ERR, which is -1; loading -1 clears the selection
// again.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  if (!Live(dx)) return;
  HWND combo = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    index = static_cast<int>(SendMessage(combo, CB_GETCURSEL, 0, 0));
  else
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value) {
  if (!Live(dx)) return;
  HWND combo = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = GetWindowString(combo);
  } else if (SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(value.c_str())) == CB_ERR) {
    SetWindowText(combo, value.c_str());
  }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  if (!Live(dx)) return;
  HWND list = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    index = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
  else
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // An object that already has a window is left alone, so repeated exchanges bind it once,
  // whichever direction runs first.
  if (!Live(dx) || control.m_hWnd != nullptr) return;
  HWND window = dx->PrepareCtrl(id);
  char name[64] = {};
  if (window != nullptr) GetClassName(window, name, sizeof name);
  const char* expected = control.ExpectedClassName();
  if (window == nullptr || (expected != nullptr && strcasecmp(name, expected) != 0) ||
      !control.SubclassWindow(window)) {
    std::fprintf(stderr, "DDX_Control: control %d (%s) cannot be bound to an object expecting %s\n", id,
                 window != nullptr ? name : "missing", expected != nullptr ? expected : "any window");
    dx->Fail();
  }
}

// Tests a value that DDX_Text has already stored: with bounds 20 and 65535, a typed 70000 is in
// the member by the time it is refused here.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
  if (!Live(dx) || !dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  Refuse(dx, "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".");
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max) {
  if (!Live(dx) || !dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  Refuse(dx, "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".");
}

void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count) {
  if (!Live(dx)) return;
  if (!dx->m_bSaveAndValidate) {
    // The limit goes to the control prepared last, so the edit's DDX_Text has to come just before.
    SendMessage(dx->LastControl(), EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
    return;
  }
  if (static_cast<int>(value.size()) > count)
    Refuse(dx, "Enter no more than " + std::to_string(count) + " characters.");
}

}  // namespace platform
