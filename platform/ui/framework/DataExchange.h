#pragma once
// Dialog data exchange, shaped as the class framework's: DoDataExchange moves values between a
// dialog's controls and its members in one direction or the other (UpdateData), with range
// validation, and binds control objects to controls by id.
//
// Rules reproduced:
// - Saving, a text that is not a number of the member's kind fails with the platform's own
//   message ("Please enter an integer.", "Please enter a positive integer.", "Please enter a
//   number."), and a number out of a DDV_ range with "Please enter an integer between 20 and
//   65535." (its bounds). The message box carries the program's name and the exclamation icon;
//   then the failing edit gets the focus with its text selected, the rest of the exchange is
//   skipped and UpdateData answers FALSE, so the dialog stays open.
// - DDX_Control binds the object to the control with that id (subclassing it) the first time,
//   and refuses a control of another class than the object expects (a CButton on an edit, say):
//   the exchange fails without a message, which is a program's mistake.
#include <string>

#include "platform/ui/framework/Wnd.h"

namespace platform {

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;

  // The control with that id, remembered as the one a failure points at; null when there is
  // none.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Ends the exchange as failed: the last prepared control gets the focus (an edit its text
  // selected too).
  void Fail();
  bool Failed() const { return failed_; }
  HWND LastControl() const { return last_; }

 private:
  HWND last_ = nullptr;
  bool lastIsEdit_ = false;
  bool failed_ = false;
};

void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of the group that starts at id (-1: none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max);
// Loading limits the edit to count characters; saving refuses a longer text.
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count);

}  // namespace platform
