// The calls on a dialog's items by id.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/ui/DialogCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"

namespace platform {

// Each call here finds the control with GetDlgItem and hands the work to the matching window or
// message call, so nothing is kept between calls. The integer calls are built on the text ones.
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) { return SetWindowText(GetDlgItem(dialog, id), text); }

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  return static_cast<UINT>(GetWindowText(GetDlgItem(dialog, id), buffer, size));
}

std::string GetDlgItemString(HWND dialog, int id) { return GetWindowString(GetDlgItem(dialog, id)); }

// Since 0 is also the failure result, only translated tells a control that reads "0" from one
// whose text is no number.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  const std::string text = GetDlgItemString(dialog, id);
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  const bool negative = text[i] == '-';
  if (negative && !isSigned) return 0;
  const size_t digits = i + (negative || text[i] == '+' ? 1 : 0);
  if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return 0;
  // One stray character fails the whole read, even a trailing blank: "12 " gives 0 with translated
  // FALSE.
  for (size_t k = digits; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return 0;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long long value = std::strtoll(text.c_str() + i, nullptr, 10);
  if (errno == ERANGE || (isSigned ? (value < INT_MIN || value > INT_MAX) : value > UINT_MAX)) return 0;
  if (translated != nullptr) *translated = TRUE;
  return isSigned ? static_cast<UINT>(static_cast<int>(value)) : static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The cast decides the sign: 0xFFFFFFFF becomes "-1" when signed and "4294967295" otherwise.
  const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemText(dialog, id, text.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) return FALSE;
  SendMessage(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  // Ids in the range without a control are passed over, and a check outside the range leaves every
  // button in it cleared.
  for (int id = first; id <= last; ++id)
    if (HWND button = GetDlgItem(dialog, id))
      SendMessage(button, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? SendMessage(item, message, wParam, lParam) : 0;
}

}  // namespace platform
