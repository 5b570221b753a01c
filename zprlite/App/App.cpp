/*
 * Takes the capture-server program from its command line to its exit code. CApp::Run calls
 * InitInstance, which either does the installation steps or loads the settings, starts the relay
 * server and runs the login and main dialogs one after the other; ExitInstance then undoes this in
 * a fixed order. The dialogs' login strings are kept in CApp, because the logoff at the end needs
 * them. The application pointer, the settings and the exit window are process-wide and reached
 * through the free functions here.
 */
#include "zprlite/App/App.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/broker/StubBinder.h"
#include "platform/com/Runtime.h"
#include "platform/core/ProcessLimits.h"
#include "platform/registry/AppProfile.h"
#include "platform/registry/LostSettings.h"
#include "platform/ui/Ui.h"
#include "platform/ui/framework/Wnd.h"
#include "relay/Stubs/RelayStubs.h"
#include "relay/Web/WebCalls.h"
#include "zprlite/App/AppMessages.h"
#include "zprlite/App/LoginDlg.h"
#include "zprlite/App/MainDlg.h"
#include "zprlite/Install/Install.h"

namespace ZPRLite {

namespace {

CApp* g_pApp = nullptr;
std::atomic<platform::HWND> g_hExitWindow{nullptr};

}  // namespace

StartSwitch ParseStartSwitch(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return StartSwitch::kNone;
  if (arguments[0] == "/install") return StartSwitch::kInstall;
  if (arguments[0] == "/uninstall") return StartSwitch::kUninstall;
  return StartSwitch::kNone;
}

int ReadMachineAddresses(std::vector<uint32_t>* addresses) {
  ifaddrs* list = nullptr;
  // A failed read returns before the clear, so the caller's earlier addresses stay untouched.
  if (getifaddrs(&list) != 0) return kNoAddressTable;
  addresses->clear();
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface can have no address at all, so the null test must precede the family test;
    // AF_INET is what makes the cast to sockaddr_in valid.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    addresses->push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
  }
  freeifaddrs(list);
  return 0;
}

// The function-local static is built once, on the first call, even if threads race for it. Being a
// pointer, it has no destructor run at exit that could pull the settings from under a late user.
CSettings& TheSettings() {
  static CSettings* settings = new CSettings;  // used until the process ends
  return *settings;
}

void SetProgramProfile() {
  platform::SetAppProfile(platform::AppProfile(kRegistryKeyName, kApplicationTitle));
}

CApp* GetApp() { return g_pApp; }

int TellLostSettings(int exitCode) {
  // The log plug-in has said which log it could not write, and why, when it happened.
  return platform::TellLostSettings("zprlite", exitCode, kExitDone, kExitSettingsNotSaved,
                                    ZPRKernel::LogLinesLost());
}

platform::HWND ExitWindow() { return g_hExitWindow.load(); }
void SetExitWindow(platform::HWND window) { g_hExitWindow = window; }

CApp::CApp(AppOptions options) : m_Options(std::move(options)) {
  platform::AfxSetAppName(kApplicationTitle);
  RegisterAppMessages();
  g_pApp = this;
}

// After a normal Run this closes the server a second time; it matters when the object goes without
// ExitInstance. The pointer is cleared only if it still names this object, so a CApp made later
// stays published.
CApp::~CApp() {
  m_Server.CloseServerThread();
  if (g_pApp == this) g_pApp = nullptr;
}

// InitInstance's result is not needed: ExitInstance runs on every path, after an installation or
// uninstallation too.
int CApp::Run(const std::vector<std::string>& arguments) {
  InitInstance(ParseStartSwitch(arguments));
  return ExitInstance();
}

bool CApp::InitInstance(StartSwitch start) {
  if (start == StartSwitch::kInstall) {
    m_bStartedByInstall = 1;
    // Any result other than kInstallEnd goes on into a normal start, with m_bStartedByInstall left
    // at 1.
    if (InstallProgram(nullptr) == kInstallEnd) return false;
  } else if (start == StartSwitch::kUninstall) {
    m_bStartedByInstall = 1;
    UninstallProgram();
    return false;
  }
  if (platform::OleInitialize(nullptr) < 0) return false;
  // The profile must be named before it is read, as ServerOptionsNow does for WebPort when the
  // server starts below.
  SetProgramProfile();
  TheSettings().Load();
  ZPRKernel::InitLogBridge(kLogProgramName);
  // The program serves viewers and broker clients: it takes every descriptor it may.
  platform::RaiseDescriptorLimit();
  {
    ZPRKernel::LogScope scope("CApp::InitInstance");
    scope.Printf("attempt to InitThreads...\n");
    ZPRKernel::InitThreads();
    scope.Printf("attempt to WSAStartup...\n");
  }
  // The result is dropped on purpose of flow: the login dialog appears even if the server does not
  // listen, and ServerListening tells which it was.
  StartServer();

  CLoginDlg login;
  const platform::INT_PTR answer = login.DoModal();
  // A negative key state means the key is down. Ctrl held as the dialog closes opens the main
  // dialog whatever the answer, and a user name copied below then also brings the logoff at exit.
  const bool controlHeld = platform::GetKeyState(platform::VK_CONTROL) < 0;
  if (answer == platform::IDOK || controlHeld) {
    m_strUserName = login.m_strUserName;
    m_strPassword = login.m_strPassword;
    m_strLoginID = login.m_strLoginID;
    CDlg main;
    main.DoModal();
  }
  SetExitWindow(nullptr);
  platform::OleUninitialize();
  return false;
}

int CApp::ExitInstance() {
  ZPRKernel::LogScope scope("CApp::ExitInstance");
  // The logoff goes first: the login server may be this program's own relay, which must still
  // listen to pass the logoff on to the public pages.
  // Nobody logged in (the login failed or was cancelled): there is nobody to log off, and a
  // login server that did not answer the login would only make the end wait for it again.
  if (!m_strUserName.empty()) {
    scope.Printf("Logoff...\n");
    Logoff();
  }
  scope.Printf("CloseServerThread...\n");
  CloseServerThread();
  scope.Printf("FreeThreads...\n");
  // Thread services go only after the server thread has been closed, and the log after both, since
  // the steps before it still print to it.
  ZPRKernel::Thread::FreeThreads();
  scope.Printf("free the log...\n");
  ZPRKernel::FreeLogBridge();
  return m_nExitCode;
}

void CApp::ReportFailure(const std::string& reason, int exitCode) {
  std::fprintf(stderr, "zprlite: %s\n", reason.c_str());
  std::fflush(stderr);
  // Example: a report with 3 followed by one with 5 ends the program with 3; a report with the
  // default kExitDone only prints.
  if (m_nExitCode == kExitDone) m_nExitCode = exitCode;
}

// Built afresh at each start, so a restart picks up a changed WebPort. The port set here replaces
// whatever LoadWebService put there.
ZPRRelay::ServerOptions CApp::ServerOptionsNow() const {
  ZPRRelay::ServerOptions options;
  options.web = ZPRRelay::LoadWebService();
  options.web.port =
      static_cast<uint32_t>(platform::GetAppProfile().GetInt(kSettingsSection, "WebPort", kProgramWebPort));
  options.timings = m_Options.timings;
  options.availabilityLimitMs = m_Options.availabilityLimitMs;
  return options;
}

int CApp::StartServer() {
  m_bServerListening = false;
  const int result =
      m_Server.StartServer(static_cast<uint32_t>(TheSettings().GetLocalServerPort()), ServerOptionsNow());
  if (result != 0) return result;
  uint16_t media = 0, broker = 0;
  ZPRRelay::ServerThread* thread = m_Server.GetServerThread();
  // The two ports are only received because WaitListening hands them back; what counts is whether
  // it saw the thread listen within the limit.
  m_bServerListening = thread != nullptr && thread->WaitListening(kServerListenWaitMs, media, broker);
  return m_bServerListening ? kServerStarted : kServerNotStarted;
}

// Every failure is folded into one code: a -1 from StartServer comes back as -2.
int CApp::RestartServer() {
  CloseServerThread();
  return StartServer() == kServerStarted ? kServerStarted : kServerNotStarted;
}

void CApp::CloseServerThread() {
  m_Server.CloseServerThread();
  m_bServerListening = false;
}

// Blocks the caller while it connects, binds and calls, each bounded by logoffLimitMs. It reads
// the three login strings, so they must still be set.
int CApp::Logoff() {
  ZPRKernel::PipeManager manager(0);
  manager.SetConnectLimits(ZPRKernel::ConnectLimits{m_Options.logoffLimitMs, m_Options.logoffLimitMs});
  ZPRKernel::ManualEvent timeout(false);
  ZPRKernel::String address;
  // The stub is bound one port above the login port: with login port 9000, the address ends in
  // ":9001".
  address.Format("%s:%i", TheSettings().GetLoginServerHostDefault().c_str(),
                 TheSettings().GetLoginServerPortDefault() + 1);
  ZPRKernel::RefPtr<ZPRRelay::RetranslatorStub> stub = ZPRRelay::BindStub<ZPRRelay::RetranslatorStub>(
      manager, nullptr, address.GetBuffer(), ZPRRelay::kRetranslatorId, timeout, m_Options.logoffLimitMs);
  if (!stub) return kLogoffBindFailed;
  ZPRKernel::AttributeList arguments, result;
  arguments.Set("u", m_strUserName.c_str());
  arguments.Set("p", m_strPassword.c_str());
  arguments.Set("LoginID", m_strLoginID.c_str());
  const int call = stub->Logoff(arguments, result);
  stub.Reset();
  // Only a negative call result counts as failure; zero and positive values both mean done.
  return call < 0 ? kLogoffCallFailed : kLogoffDone;
}

}  // namespace ZPRLite
