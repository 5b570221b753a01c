#pragma once
// The login dialog: an e-mail address (with a history of earlier ones) and a password. A worker
// thread asks the login server's retranslator, which keeps the dialog usable meanwhile. The
// thread posts its result to the dialog's window; a dialog that is gone by then simply never
// hears it.
#include <string>

#include "kernel/base/ObjectList.h"
#include "kernel/base/String.h"
#include "kernel/base/Thread.h"
#include "platform/ui/framework/Controls.h"
#include "zprlite/Skin/HistoryEdit.h"
#include "zprlite/Skin/SkinButton.h"
#include "zprlite/Skin/SkinDlg.h"

namespace ZPRLite {

inline constexpr platform::UINT kLoginResultMessage = platform::WM_USER + 2000;
inline constexpr int kUserNameHistory = 100;
inline constexpr const char* kUserNameSection = "UserName";
// Each step of the login (connect, handshake, bind, the call) waits at most this long. Cancel
// interrupts the bind and the call at once; a handshake under way ends within this limit.
inline constexpr uint32_t kLoginStepLimitMs = 5000;
// How long Cancel waits for a stopped login thread before leaving it to end by itself.
inline constexpr uint32_t kLoginCancelWaitMs = 1000;

// A failed login reads "Login failed for USER: " and its cause.
inline constexpr const char* kLoginFailedStart = "Login failed for ";
inline constexpr const char* kWrongVersionText = "Invalid product version. Please update to latest version.";
inline constexpr const char* kOutOfMemoryText = "Out of memory.";
// Texts that go into attribute lists may not hold these: the list has no escapes.
inline constexpr const char* kBadCharacterText = "The text may not hold double quotes or line breaks.";

// True when text can be a value of an attribute list (no '"', CR or LF).
bool IsListValue(const std::string& text);

// Where a login result goes: posted to a window, never called on an object.
class ILoginCallback {
 public:
  virtual ~ILoginCallback() = default;
  virtual void OnLoginResult(int result) = 0;
};

class LoginThread : public ZPRKernel::Thread {
 public:
  static constexpr int kLoggedIn = 0;
  static constexpr int kNoMemory = -1;
  static constexpr int kBindFailed = -2;
  static constexpr int kCallFailed = -3;      // the login server answered with a refusal
  static constexpr int kNoAnswer = -4;        // it took the call and did not answer in time
  static constexpr int kConnectionLost = -5;  // it closed the connection instead of answering

  // The thread owns the callback.
  LoginThread(ILoginCallback* callback, const char* address, const char* user, const char* password);
  ~LoginThread() override;
  int DoLogin();
  const ZPRKernel::String& LoginID() const { return m_strLoginID; }
  // Why the login server refused the login ("" when it gave no reason or was not reached).
  const std::string& RefusalReason() const { return m_strRefusal; }
  // Why the login server could not be connected to, in the system's words ("Connection
  // refused"); "" when it could or was not tried.
  const std::string& ConnectError() const { return m_strConnectError; }
  // The login server's address (host:port of its object broker).
  const char* Address() { return m_strAddress.GetBuffer(); }
  // Bounds each step; tests shorten it.
  static void SetStepLimit(uint32_t ms);
  static uint32_t StepLimit();

 protected:
  int ThreadProc() override;

 private:
  ILoginCallback* m_pCallback;
  ZPRKernel::String m_strAddress;
  ZPRKernel::String m_strUserName;
  ZPRKernel::String m_strPassword;
  ZPRKernel::String m_strLoginID;
  std::string m_strRefusal;
  std::string m_strConnectError;
};

class CLoginDlg : public CSkinDlg {
 public:
  explicit CLoginDlg(platform::CWnd* parent = nullptr);

  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  platform::BOOL OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

  std::string m_strUserName;
  std::string m_strPassword;
  std::string m_strLoginID;

  CPgHistoryEdit m_cbUserName;
  CSkinButton m_btnOK, m_btnCancel, m_btnRegister;
  platform::CStatusBarCtrl m_wndStatus;

 protected:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;

 private:
  void OnCancelButton();
  void StopLogin();
  void OnRegister();
  void OnLoginResult(int result);
  // The failed login's cause in words.
  std::string FailureCause(int result);

  ZPRKernel::ThreadList m_LoginThreads;
  ZPRKernel::RefPtr<LoginThread> m_pLoginThread;
  // Why the login's thread could not be started, when it could not ("" otherwise).
  std::string m_strStartFailure;
  platform::HICON m_hIcon = nullptr;
};

}  // namespace ZPRLite
