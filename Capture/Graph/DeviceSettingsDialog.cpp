/*
 * Builds a modal dialog at run time from the list of controls a device reports, and sends each
 * change back to the device. ShowDeviceSettings reads the controls, has a template laid out from
 * them and keeps a SettingsState on its stack while the dialog runs; SettingsProc finds that state
 * through the dialog's DWLP_USER slot. Item ids are computed from row and part, so a notification
 * leads back to its control by arithmetic. That makes the order of state.controls fixed while the
 * dialog is open. User changes pass through Apply, which sets the value and then refreshes all
 * rows.
 */
#include "Capture/Graph/DeviceSettingsDialog.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/media/DeviceControls.h"
#include "platform/ui/Ui.h"

namespace Capture {

using namespace platform;

namespace {

// Layout in dialog units. The label column fits the longest name at about 4.5 units a
// character (the dialog font's average width is 4), within bounds; a longer name ends in "...".
constexpr int kMargin = 7;
constexpr int kMinLabelWidth = 60;
constexpr int kMaxLabelWidth = 132;
constexpr int kGap = 4;
constexpr int kControlWidth = 120;
constexpr int kValueWidth = 28;
constexpr int kSliderHeight = 15;
constexpr int kSliderPitch = 18;
constexpr int kLinePitch = 15;
constexpr int kComboHeight = 80;  // with its list dropped
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

struct Columns {
  int label;    // its width; it starts at the margin
  int control;  // where the control starts
  int value;    // where the value text starts
  int dialog;   // the dialog's width
};

// Only integers and menus put their name in the label column, so check boxes and buttons do not
// widen it.
Columns ColumnsFor(const std::vector<DeviceControl>& controls) {
  size_t longest = 0;
  for (const DeviceControl& control : controls)
    if (control.type == DeviceControlType::Integer || control.type == DeviceControlType::Menu)
      longest = std::max(longest, control.name.size());
  Columns c;
  // Multiplying by 9 and halving gives 4.5 units a character in whole numbers. A 20 character name
  // needs 90 + 4 = 94 units, 10 characters come to 49 and are raised to 60, and 29 come to 134 and
  // are cut to 132.
  c.label = std::clamp(static_cast<int>(longest) * 9 / 2 + kGap, kMinLabelWidth, kMaxLabelWidth);
  c.control = kMargin + c.label + kGap;
  c.value = c.control + kControlWidth + kGap;
  // For a 94 unit label the control starts at 105, the value at 229, and the dialog is 264 wide.
  c.dialog = c.value + kValueWidth + kMargin;
  return c;
}

// Row r's items: its label, its control and (for an integer) its value text.
constexpr int kFirstRowId = 1000;
// Must stay above the highest part number, or neighbouring rows would share ids.
constexpr int kIdsPerRow = 4;
constexpr int kLabelPart = 0;
constexpr int kControlPart = 1;
constexpr int kValuePart = 2;

// Row 2's control is 1000 + 2 * 4 + 1 = 1009; RowOf undoes this. Starting at 1000 keeps the rows
// clear of IDOK and IDCANCEL.
int ItemId(size_t row, int part) { return kFirstRowId + static_cast<int>(row) * kIdsPerRow + part; }

// The device pointer is borrowed: the ComPtr in ShowDeviceSettings holds the reference until the
// modal call has returned.
struct SettingsState {
  IDeviceControls* device;
  std::vector<DeviceControl> controls;
  HWND owner;
};

// Null until Init has stored the state, which SettingsProc has to allow for because a dialog gets
// some messages before WM_INITDIALOG.
SettingsState* StateOf(HWND dialog) {
  return reinterpret_cast<SettingsState*>(GetWindowLongPtr(dialog, DWLP_USER));
}

// A step of zero or less counts as 1, so the slider arithmetic never divides by zero. The 64-bit
// result also widens the sums it is used in.
int64_t StepOf(const DeviceControl& control) { return std::max<int32_t>(control.step, 1); }

// A slider position counts steps from the minimum.
int SliderPosition(const DeviceControl& control, int32_t value) {
  // Adding half a step rounds to the nearest position: with minimum 0 and step 10, 24 gives 2 and
  // 26 gives 3. The difference is taken in 64 bits because a full 32-bit range would overflow an
  // int32_t.
  const int64_t steps =
      (static_cast<int64_t>(value) - control.minimum + StepOf(control) / 2) / StepOf(control);
  return static_cast<int>(std::clamp<int64_t>(steps, 0, INT32_MAX));
}

int32_t SliderValue(const DeviceControl& control, int position) {
  const int64_t value = control.minimum + static_cast<int64_t>(position) * StepOf(control);
  // The last position can overshoot when the range is not a whole number of steps. From 0 to 25 in
  // steps of 10, the maximum sits at position 3, which would be 30 and is brought back to 25.
  return static_cast<int32_t>(std::clamp<int64_t>(value, control.minimum, control.maximum));
}

DialogItemTemplate Item(const char* className, const std::string& text, int id, DWORD style, int x, int y,
                        int cx, int cy) {
  DialogItemTemplate item;
  item.className = className;
  item.text = text;
  item.id = id;
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  return item;
}

// Stacks the rows downwards, with y as the top of the next one. Rows create only the parts they
// need, so some ids have no window, and code that loops over the parts must accept a null item.
DialogTemplate MakeTemplate(const std::vector<DeviceControl>& controls, const std::string& caption) {
  const Columns col = ColumnsFor(controls);
  DialogTemplate t;
  t.caption = caption;
  int y = kMargin;
  for (size_t row = 0; row < controls.size(); ++row) {
    const DeviceControl& control = controls[row];
    // SS_NOPREFIX shows an ampersand in a device's control name as it is instead of underlining
    // the next letter.
    const DWORD label = SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS;
    switch (control.type) {
      case DeviceControlType::Integer:
        t.items.push_back(
            Item(WC_STATIC, control.name, ItemId(row, kLabelPart), label, kMargin, y + 3, col.label, 9));
        t.items.push_back(Item(TRACKBAR_CLASS, "", ItemId(row, kControlPart),
                               WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, col.control, y, kControlWidth,
                               kSliderHeight));
        t.items.push_back(Item(WC_STATIC, "", ItemId(row, kValuePart), SS_RIGHT | SS_NOPREFIX, col.value,
                               y + 3, kValueWidth, 9));
        y += kSliderPitch;
        break;
      case DeviceControlType::Boolean:
        // A check box carries its own text, so it starts at the margin and spans both the label
        // and the control column.
        t.items.push_back(Item(WC_BUTTON, control.name, ItemId(row, kControlPart),
                               WS_TABSTOP | BS_AUTOCHECKBOX, kMargin, y, col.label + kGap + kControlWidth,
                               10));
        y += kLinePitch;
        break;
      case DeviceControlType::Menu:
        t.items.push_back(
            Item(WC_STATIC, control.name, ItemId(row, kLabelPart), label, kMargin, y + 2, col.label, 9));
        t.items.push_back(Item(WC_COMBOBOX, "", ItemId(row, kControlPart),
                               WS_TABSTOP | WS_VSCROLL | WS_BORDER | CBS_DROPDOWNLIST, col.control, y,
                               kControlWidth, kComboHeight));
        y += kLinePitch;
        break;
      case DeviceControlType::Button:
        t.items.push_back(Item(WC_BUTTON, control.name, ItemId(row, kControlPart), WS_TABSTOP | BS_PUSHBUTTON,
                               col.control, y, kControlWidth, kButtonHeight - 1));
        y += kLinePitch;
        break;
    }
  }
  y += 4;
  t.items.push_back(Item(WC_BUTTON, "OK", IDOK, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON,
                         col.dialog - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight));
  t.cx = col.dialog;
  // A single integer row gives y = 7 + 18 + 4 = 29 for the OK button and a height of 29 + 14 + 7 =
  // 50.
  t.cy = y + kButtonHeight + kMargin;
  return t;
}

// Shows a row's value and whether it can be changed.
void ShowRow(HWND dialog, size_t row, const DeviceControl& control) {
  HWND item = GetDlgItem(dialog, ItemId(row, kControlPart));
  if (item == nullptr) return;
  // The whole row greys, so a control another one rules is seen to be out of reach.
  const BOOL changeable = !(control.readOnly || control.inactive);
  // Parts that this kind of row does not have are simply passed over.
  for (int part : {kLabelPart, kControlPart, kValuePart})
    if (HWND partItem = GetDlgItem(dialog, ItemId(row, part))) EnableWindow(partItem, changeable);
  switch (control.type) {
    case DeviceControlType::Integer:
      // Setting a position, check mark or selection from code sends no change notification, so
      // showing a value does not lead back into Apply.
      SendMessage(item, TBM_SETPOS, TRUE, SliderPosition(control, control.value));
      // The text is the device's exact value, while the slider can only stand at the nearest step.
      SetDlgItemInt(dialog, ItemId(row, kValuePart), static_cast<UINT>(control.value), TRUE);
      break;
    case DeviceControlType::Boolean:
      CheckDlgButton(dialog, ItemId(row, kControlPart), control.value != 0 ? BST_CHECKED : BST_UNCHECKED);
      break;
    case DeviceControlType::Menu: {
      const LRESULT count = SendMessage(item, CB_GETCOUNT, 0, 0);
      // Choices are matched by their stored value, not by their place in the list. If none
      // matches, -1 clears the selection.
      LRESULT chosen = -1;
      for (LRESULT i = 0; i < count; ++i)
        if (SendMessage(item, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == control.value) chosen = i;
      SendMessage(item, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
      break;
    }
    case DeviceControlType::Button: break;
  }
}

// Reads every control again and shows what the device holds now.
void Refresh(HWND dialog, SettingsState& state) {
  std::vector<DeviceControl> now;
  // A failed read is treated as an empty list, so each row then falls back to asking for its value
  // alone.
  if (FAILED(state.device->GetControls(&now))) now.clear();
  for (size_t row = 0; row < state.controls.size(); ++row) {
    DeviceControl& shown = state.controls[row];
    // Matched by id, because the fresh list may differ in order or length while the rows on screen
    // must stay put. Elements are updated in place, so references into state.controls survive a
    // refresh.
    const auto found =
        std::find_if(now.begin(), now.end(), [&](const DeviceControl& c) { return c.id == shown.id; });
    if (found != now.end()) {
      shown.value = found->value;
      shown.readOnly = found->readOnly;
      shown.inactive = found->inactive;
    } else if (shown.type != DeviceControlType::Button) {
      // A control missing from the fresh list keeps its flags, and keeps its old value too unless
      // the device answers S_OK. Buttons are left out, as no value of theirs is shown.
      int32_t value = 0;
      if (state.device->GetControlValue(shown.id, &value) == S_OK) shown.value = value;
    }
    ShowRow(dialog, row, shown);
  }
}

void Apply(HWND dialog, SettingsState& state, size_t row, int32_t value) {
  // A refusal leaves the value the device had, which the refresh shows.
  state.device->SetControlValue(state.controls[row].id, value);
  Refresh(dialog, state);
}

// The row of a control's item id, or false.
bool RowOf(const SettingsState& state, int id, size_t* row) {
  // Accepts only the control part: 1009 gives 9 % 4 = 1 and row 9 / 4 = 2, while the label 1008
  // and the value text 1010 are refused.
  if (id < kFirstRowId || (id - kFirstRowId) % kIdsPerRow != kControlPart) return false;
  *row = static_cast<size_t>((id - kFirstRowId) / kIdsPerRow);
  return *row < state.controls.size();
}

void Init(HWND dialog, SettingsState& state) {
  SetWindowLongPtr(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
  for (size_t row = 0; row < state.controls.size(); ++row) {
    const DeviceControl& control = state.controls[row];
    HWND item = GetDlgItem(dialog, ItemId(row, kControlPart));
    if (control.type == DeviceControlType::Integer) {
      // The range is in steps, not values: -64 to 64 in steps of 1 makes positions 0 to 128, with
      // a page of 12. A short range still pages by at least 1.
      const int last = SliderPosition(control, control.maximum);
      SendMessage(item, TBM_SETRANGEMIN, FALSE, 0);
      SendMessage(item, TBM_SETRANGEMAX, FALSE, last);
      SendMessage(item, TBM_SETLINESIZE, 0, 1);
      SendMessage(item, TBM_SETPAGESIZE, 0, std::max(1, last / 10));
    } else if (control.type == DeviceControlType::Menu) {
      for (const DeviceControlChoice& choice : control.choices) {
        const LRESULT at = SendMessage(item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.label.c_str()));
        // The choice's value travels as item data, which ShowRow and the selection handler read
        // back. A negative index means the string was not added.
        if (at >= 0) SendMessage(item, CB_SETITEMDATA, static_cast<WPARAM>(at), choice.value);
      }
    }
    // Comes after the range and the list entries are in place, since a position is limited to the
    // current range and a selection needs its entry to exist.
    ShowRow(dialog, row, control);
  }
  // At the owner's client origin plus the offset, in screen coordinates, moved back onto the
  // screen where an owner near its edge would put OK out of reach.
  POINT at{kDeviceSettingsOffset, kDeviceSettingsOffset};
  if (state.owner != nullptr) ClientToScreen(state.owner, &at);
  RECT own;
  RECT screen;
  // Measured from the window because the template's sizes are in dialog units and the placement
  // needs pixels.
  GetWindowRect(dialog, &own);
  GetWindowRect(GetDesktopWindow(), &screen);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  // On a screen from 0 to 1920, a 400 wide dialog wanted at 1700 moves to 1520. The inner max
  // keeps the upper bound from falling below the lower one, which std::clamp requires; a dialog
  // wider than the screen then starts at its left edge.
  at.x = std::clamp<LONG>(at.x, screen.left, std::max(screen.left, screen.right - width));
  at.y = std::clamp<LONG>(at.y, screen.top, std::max(screen.top, screen.bottom - height));
  SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Init(dialog, *reinterpret_cast<SettingsState*>(lParam));
    // TRUE lets the dialog manager give the focus to the first control that can take it.
    return TRUE;
  }
  SettingsState* state = StateOf(dialog);
  if (state == nullptr) return FALSE;
  size_t row = 0;
  switch (message) {
    case WM_HSCROLL: {
      HWND slider = reinterpret_cast<HWND>(lParam);
      if (slider == nullptr || !RowOf(*state, GetDlgCtrlID(slider), &row)) return FALSE;
      // The slider is asked directly because the message carries a position only for thumb
      // movements, not for keys or page clicks.
      const int position = static_cast<int>(SendMessage(slider, TBM_GETPOS, 0, 0));
      const int32_t value = SliderValue(state->controls[row], position);
      // One drag can send several messages for the same position; those that match the value
      // already held are not sent on.
      if (value != state->controls[row].value) Apply(dialog, *state, row, value);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id);
        return TRUE;
      }
      if (!RowOf(*state, id, &row)) return FALSE;
      const DeviceControl& control = state->controls[row];
      if (control.type == DeviceControlType::Boolean && code == BN_CLICKED) {
        // An automatic check box has already flipped by the time it reports the click, so its
        // state is the new value.
        Apply(dialog, *state, row, IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0);
      } else if (control.type == DeviceControlType::Button && code == BN_CLICKED) {
        Apply(dialog, *state, row, 1);
      } else if (control.type == DeviceControlType::Menu && code == CBN_SELCHANGE) {
        // A list walked with the keys tells each item it passes; the device hears only changes.
        const LRESULT at = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
        const auto value =
            static_cast<int32_t>(SendDlgItemMessage(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        // The index is tested first: with no selection the item data call returns an error value
        // that must not reach the device.
        if (at >= 0 && value != control.value) Apply(dialog, *state, row, value);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

int ShowDeviceSettings(IBaseFilter* device, const std::string& deviceName, HWND owner) {
  const std::string caption = deviceName + " Properties";
  const std::string name = deviceName.empty() ? "The device" : deviceName;
  // A person who asked for the settings learns why no dialog opens.
  auto sayWhy = [&](const std::string& text) {
    MessageBox(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
    return kDeviceWithoutSettings;
  };
  if (device == nullptr) return sayWhy(name + " is not available.");
  ComPtr<IDeviceControls> controls;
  // A local is enough, since the modal call below returns only after the dialog has ended.
  SettingsState state{nullptr, {}, owner};
  // The order matters: GetControls is called only once the interface has been obtained, and the
  // emptiness test only counts after a successful read.
  if (FAILED(device->QueryInterface(IID_IDeviceControls, controls.OutVoid())) || !controls ||
      FAILED(controls->GetControls(&state.controls)) || state.controls.empty())
    return sayWhy(name + " has no settings that can be changed.");
  state.device = controls.Get();
  const DialogTemplate dialog = MakeTemplate(state.controls, caption);
  // The state's address arrives as the lParam of WM_INITDIALOG, where Init stores it for later
  // messages.
  const INT_PTR result =
      DialogBoxIndirectParam(nullptr, &dialog, owner, SettingsProc, reinterpret_cast<LPARAM>(&state));
  // OK and cancel both count as shown, as changes have already reached the device by then.
  return result == kDialogNotMade ? kDeviceSettingsNotMade : kDeviceSettingsShown;
}

}  // namespace Capture
