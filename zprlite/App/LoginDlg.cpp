#include "zprlite/App/LoginDlg.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/base/Log.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/broker/ThreadStart.h"
#include "kernel/net/Handshaker.h"
#include "kernel/net/WhyCannotConnect.h"
#include "platform/core/ProcessLimits.h"
#include "platform/shell/Process.h"
#include "platform/ui/Ui.h"
#include "platform/ui/framework/DataExchange.h"
#include "relay/Stubs/RelayStubs.h"
#include "relay/Web/WebCalls.h"
#include "zprlite/App/App.h"

namespace ZPRLite {

using namespace platform;

namespace {

constexpr int kIconId = 128;
constexpr int kStatusId = 2000;
constexpr int kUserNameId = 2009, kPasswordId = 2010, kOkId = 2012, kCancelId = 2011, kRegisterId = 2008;

std::atomic<uint32_t> g_loginStepLimitMs{kLoginStepLimitMs};

// Posts the result to the dialog's window; the window may be gone, then nothing happens.
class PostingCallback : public ILoginCallback {
 public:
  explicit PostingCallback(HWND window) : m_hWnd(window) {}
  void OnLoginResult(int result) override {
    PostMessage(m_hWnd, kLoginResultMessage, static_cast<WPARAM>(static_cast<intptr_t>(result)), 0);
  }

 private:
  HWND m_hWnd;
};

// Why a connection to the login server at "host:port" cannot be made within limitMs, in the
// system's words; "" when it can. It tells a server that took the login's connection and said
// nothing from one that cannot be reached, and why. A login stopped meanwhile (`stop` set) ends
// the wait at once.
std::string WhyLoginServerUnreachable(const std::string& address, uint32_t limitMs,
                                      const platform::Event* stop) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::strerror(EINVAL);
  return ZPRKernel::WhyCannotConnect(address.substr(0, colon), std::atoi(address.c_str() + colon + 1),
                                     static_cast<int>(limitMs), stop);
}

// The login server's broker address as the settings give it ("host:port").
std::string LoginServerAddress() {
  return TheSettings().GetLoginServerHostDefault() + ":" +
         std::to_string(TheSettings().GetLoginServerPortDefault() + 1);
}

}  // namespace

bool IsListValue(const std::string& text) { return text.find_first_of("\"\r\n") == std::string::npos; }

void LoginThread::SetStepLimit(uint32_t ms) { g_loginStepLimitMs = ms; }
uint32_t LoginThread::StepLimit() { return g_loginStepLimitMs; }

LoginThread::LoginThread(ILoginCallback* callback, const char* address, const char* user,
                         const char* password)
    : m_pCallback(callback), m_strAddress(address), m_strUserName(user), m_strPassword(password) {}

LoginThread::~LoginThread() { delete m_pCallback; }

int LoginThread::ThreadProc() {
  if (m_pCallback == nullptr) return 0;
  m_pCallback->OnLoginResult(DoLogin());
  return 0;
}

int LoginThread::DoLogin() {
  const uint32_t limit = g_loginStepLimitMs;
  ZPRKernel::PipeManager manager(0, GetStopEvent());
  manager.SetConnectLimits(ZPRKernel::ConnectLimits{limit, limit});
  ZPRKernel::RefPtr<ZPRRelay::RetranslatorStub> stub(new (std::nothrow) ZPRRelay::RetranslatorStub(
      nullptr, &manager,
      ZPRRelay::MakeObjectAddress(m_strAddress.GetBuffer(), ZPRRelay::RetranslatorStub::kObjectType,
                                  ZPRRelay::kRetranslatorId),
      GetStopEvent()));
  if (!stub) return kNoMemory;
  stub->SetCallLimit(limit);
  ZPRKernel::StubBinder binder(manager);
  if (binder.Bind(stub.Get(), GetStopEvent()) != 0) {
    // The binder does not say whether the server was there: a connection of our own does.
    m_strConnectError =
        WhyLoginServerUnreachable(m_strAddress.GetBuffer(), limit, GetStopEvent().GetHandle());
    return m_strConnectError.empty() ? kNoAnswer : kBindFailed;
  }
  ZPRKernel::AttributeList arguments, result;
  arguments.Set("u", m_strUserName.GetBuffer());
  arguments.Set("p", m_strPassword.GetBuffer());
  const int call = stub->Login(arguments, result);
  stub.Reset();
  // Only an answer is a refusal: a server that says nothing, or hangs up, refused nothing.
  if (call == ZPRKernel::kStubNoReply) return kNoAnswer;
  if (call == ZPRKernel::kStubNotBound || call == ZPRKernel::kStubNotSent || call == ZPRKernel::kStubEndOfPipe)
    return kConnectionLost;
  if (call < 0) {
    m_strRefusal = result.Get(ZPRRelay::kLoginErrorAttribute, "").GetBuffer();
    return kCallFailed;
  }
  m_strLoginID = result.Get("LoginID", "");
  return kLoggedIn;
}

CLoginDlg::CLoginDlg(CWnd* parent) : CSkinDlg(136, -1, parent) {
  m_hIcon = LoadIcon(nullptr, MAKEINTRESOURCE(kIconId));
}

void CLoginDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kUserNameId, m_cbUserName);
  DDX_Control(dx, kOkId, m_btnOK);
  DDX_Control(dx, kCancelId, m_btnCancel);
  DDX_Control(dx, kRegisterId, m_btnRegister);
  DDX_Text(dx, kUserNameId, m_strUserName);
  DDX_Text(dx, kPasswordId, m_strPassword);
}

BOOL CLoginDlg::OnInitDialog() {
  CSkinDlg::OnInitDialog();
  SetExitWindow(m_hWnd);
  m_cbUserName.SetMaxCount(kUserNameHistory);
  m_cbUserName.LoadProfile(kUserNameSection);
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  // The bar is made once to learn its height, then again below the grown client area.
  const RECT none{0, 0, 0, 0};
  m_wndStatus.Create(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, none, this, kStatusId);
  RECT bar;
  m_wndStatus.GetWindowRect(&bar);
  m_wndStatus.DestroyWindow();
  RECT window;
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top + (bar.bottom - bar.top),
               SWP_NOMOVE | SWP_NOZORDER);
  m_wndStatus.Create(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, none, this, kStatusId);
  const int parts[1] = {-1};
  m_wndStatus.SetParts(1, parts);
  m_wndStatus.SetText("Please login...", 0, static_cast<int>(SBT_NOBORDERS));

  UpdateData(TRUE);
  if (m_strUserName.empty()) m_btnOK.SetFocus();
  return TRUE;
}

BOOL CLoginDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kOkId: OnOK(); return TRUE;
      case kCancelId: OnCancelButton(); return TRUE;
      case kRegisterId: OnRegister(); return TRUE;
      default: break;
    }
  }
  return CSkinDlg::OnCommand(wParam, lParam);
}

LRESULT CLoginDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kLoginResultMessage) {
    OnLoginResult(static_cast<int>(static_cast<intptr_t>(wParam)));
    return 0;
  }
  return CSkinDlg::WindowProc(message, wParam, lParam);
}

void CLoginDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (!IsListValue(m_strUserName) || !IsListValue(m_strPassword)) {
    AfxMessageBox(kBadCharacterText, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  m_cbUserName.AddToTop(m_strUserName);
  m_cbUserName.SaveHistory();
  // The focus leaves the button that is about to be disabled, so Enter and Escape still reach
  // the dialog while the login runs.
  if (CWnd* focus = CWnd::GetFocus(); focus == nullptr || focus->m_hWnd == m_btnOK.m_hWnd)
    GotoDlgCtrl(&m_btnCancel);
  m_btnOK.EnableWindow(FALSE);
  m_wndStatus.SetText("User login...", 0, static_cast<int>(SBT_NOBORDERS));
  // The login server is often this program's own relay: one that could not listen (its port was
  // taken) is started again for each login, so a port freed since then serves this one.
  if (CApp* app = GetApp(); app != nullptr && !app->ServerListening()) app->RestartServer();

  const std::string address = LoginServerAddress();
  m_strStartFailure.clear();
  auto* callback = new (std::nothrow) PostingCallback(m_hWnd);
  auto* thread = callback == nullptr ? nullptr
                                     : new (std::nothrow)
                                           LoginThread(callback, address.c_str(), m_strUserName.c_str(),
                                                       m_strPassword.c_str());
  if (thread == nullptr) {
    delete callback;
    AfxMessageBox(kOutOfMemoryText, MB_OK);
    EndDialog(IDCANCEL);
    return;
  }
  m_pLoginThread = ZPRKernel::RefPtr<LoginThread>(thread);
  if (m_LoginThreads.Register(thread) != 0) {
    thread->Release();  // the reference meant for its procedure, which never runs
    m_pLoginThread.Reset();
    OnLoginResult(LoginThread::kBindFailed);
  } else if (ZPRKernel::StartKernelThread(*thread) < 0) {
    m_LoginThreads.RemoveByValue(thread);
    m_pLoginThread.Reset();
    const std::string why = platform::WhyCannotStartThread();
    m_strStartFailure = "the login with the server at " + address +
                        " could not start: a thread cannot be started" +
                        (why.empty() ? std::string() : ": " + why);
    OnLoginResult(LoginThread::kBindFailed);
  }
}

std::string CLoginDlg::FailureCause(int result) {
  std::string cause;
  const CApp* app = GetApp();
  if (result == LoginThread::kCallFailed) {
    const std::string refusal = m_pLoginThread ? m_pLoginThread->RefusalReason() : std::string();
    cause = refusal.empty() ? "the login server refused the login" : refusal;
  } else if (result == LoginThread::kNoMemory) {
    cause = kOutOfMemoryText;
  } else if (result == LoginThread::kNoAnswer || result == LoginThread::kConnectionLost) {
    cause = "the login server at ";
    cause += m_pLoginThread ? std::string(m_pLoginThread->Address()) : LoginServerAddress();
    cause += result == LoginThread::kNoAnswer
                 ? " took the connection and did not answer within " + std::to_string(LoginThread::StepLimit()) + " ms"
                 : " closed the connection without answering the login";
  } else if (!m_strStartFailure.empty()) {
    cause = m_strStartFailure;
  } else {
    cause = "the login server at ";
    cause += m_pLoginThread ? std::string(m_pLoginThread->Address()) : LoginServerAddress();
    cause += " cannot be reached";
    if (m_pLoginThread && !m_pLoginThread->ConnectError().empty())
      cause += " (" + m_pLoginThread->ConnectError() + ")";
  }
  // The login server is often this program's own relay: one that could not listen explains why.
  if (app != nullptr && !app->ServerListening())
    cause += "; this program's relay cannot listen on its media port " +
             std::to_string(TheSettings().GetLocalServerPort()) + " or broker port " +
             std::to_string(TheSettings().GetLocalServerPort() + 1) + " (another program may hold it)";
  return cause;
}

void CLoginDlg::OnLoginResult(int result) {
  if (result != 0) {
    const bool wrongVersion = ZPRKernel::GetLastHandshakeError() == ZPRKernel::kHandshakeVersionRefused;
    // The same words in the box, the status bar and on standard error, windowed or not.
    const std::string failed = kLoginFailedStart + m_strUserName + ": ";
    std::string text = wrongVersion ? std::string(kWrongVersionText) : failed + FailureCause(result);
    if (text.back() != '.') text += '.';
    if (CApp* app = GetApp(); app != nullptr && app->Unattended()) {
      // Nobody is there to try again: the run ends with the reason.
      app->ReportFailure(wrongVersion ? failed + text : text, kExitLoginFailed);
      StopLogin();
      CSkinDlg::OnCancel();
      return;
    }
    // The status bar says how the login ended, not that it is still under way.
    m_wndStatus.SetText(text.c_str(), 0, static_cast<int>(SBT_NOBORDERS));
    AfxMessageBox(text.c_str(), MB_OK);
    m_btnOK.EnableWindow(TRUE);
    return;
  }
  if (m_pLoginThread) m_strLoginID = m_pLoginThread->LoginID().GetBuffer();
  m_LoginThreads.Close();
  m_pLoginThread.Reset();
  CSkinDlg::OnOK();
}

void CLoginDlg::StopLogin() {
  // The stop event ends the bind and the call at once; a handshake under way ends within its own
  // limit. The wait is short: a thread that is not done by then finishes by itself, owning what
  // it touches, and its result goes to a window that is gone.
  m_LoginThreads.StopAll();  // stops and lets go of every login thread
  if (m_pLoginThread && !m_pLoginThread->GetFinishedEvent().Wait(kLoginCancelWaitMs)) {
    ZPRKernel::LogScope scope("CLoginDlg::StopLogin");
    scope.Printf("the login thread is still running; it ends by itself\n");
  }
  m_pLoginThread.Reset();
}

void CLoginDlg::OnCancelButton() {
  StopLogin();
  CSkinDlg::OnCancel();
}

void CLoginDlg::OnCancel() {
  // Escape and the close box stop a running login as the Cancel button does, so no result
  // arrives for a dialog that is gone.
  EndWaitCursor();
  StopLogin();
  CSkinDlg::OnCancel();
}

void CLoginDlg::OnRegister() { OpenWebAddress(TheSettings().GetRegisterURL()); }

}  // namespace ZPRLite
