/*
 * Answers the viewer's site requests one at a time. A request marks the session busy and goes
 * through Connect to CBlockingCall::Run, where a worker splits the stored address while PumpUntil
 * keeps the calling thread's messages moving; host and port are then copied into m_Connection.
 * Start turns them into the stream format and media host that playback reads afterwards. The Wait
 * dialog and its owner are file-wide state without a lock, so they belong to the window thread.
 */
#include "deskviewer/App/SiteSession.h"

#include <cstdlib>

#include "kernel/base/Log.h"
#include "platform/core/Clock.h"
#include "platform/sync/Worker.h"
#include "platform/ui/Ui.h"

namespace DeskViewer {

using namespace platform;

namespace {

HWND g_hOwner = nullptr;

// The Wait dialog: one at a time, with the cancel event of the call that shows it.
struct WaitDialog {
  HWND window = nullptr;
  Event* cancel = nullptr;
} g_Wait;

INT_PTR WaitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (g_Wait.cancel != nullptr) g_Wait.cancel->Set();
    DestroyWindow(dialog);
    // PumpUntil tests this handle for each message, so it must not keep naming a destroyed dialog.
    if (g_Wait.window == dialog) g_Wait.window = nullptr;
    return TRUE;
  }
  return FALSE;
}

// Also drops the cancel pointer, which points into the job of one Run call and must not outlive
// it. Harmless when no dialog is open.
void CloseWaitDialog() {
  if (g_Wait.window != nullptr && IsWindow(g_Wait.window)) DestroyWindow(g_Wait.window);
  g_Wait = WaitDialog{};
}

// Splits "host:port" as ParseAddress does; the port keeps its value without a colon.
int SplitAddress(const std::string& address, bool* hasHost, std::string* host, int* port) {
  *hasHost = false;
  // The first colon splits, so "cam:8080" gives "cam" and 8080, while "a:b:80" leaves "b:80" as
  // digits and fails as a bad port.
  const size_t colon = address.find(':');
  if (colon == std::string::npos) {
    *host = address;
    *hasHost = true;
    return 0;
  }
  const std::string digits = address.substr(colon + 1);
  char* end = nullptr;
  const long value = std::strtol(digits.c_str(), &end, 10);
  // "cam:" and "cam:80x" fail here, and so does a number too large for long, which strtol clamps
  // far above 65535. Port 0 passes. On failure host and port stay unwritten.
  if (digits.empty() || *end != '\0' || value < 0 || value > 65535) return kParseBadPort;
  *host = address.substr(0, colon);
  *hasHost = true;
  *port = static_cast<int>(value);
  return 0;
}

}  // namespace

CSiteConnection::CSiteConnection() : m_pEvent(std::make_shared<Event>(EventKind::Manual)) {}

CSiteConnection::~CSiteConnection() { m_pEvent->Set(); }

// Seeds the port with the current one, so "cam" alone keeps it. After a bad port the host is
// cleared but the old port stays.
int CSiteConnection::ParseAddress(const char* address, Event*) {
  if (address == nullptr) return kParseMissingOutput;
  bool hasHost = false;
  std::string host;
  int port = m_nPort;
  const int result = SplitAddress(address, &hasHost, &host, &port);
  SetResult(hasHost, host, port);
  return result;
}

void CSiteConnection::SetResult(bool hasHost, const std::string& host, int port) {
  m_bHasHost = hasHost;
  m_strHost = hasHost ? host : std::string();
  m_nPort = port;
}

void SetSiteOwnerWindow(HWND window) { g_hOwner = window; }

int PumpUntil(Event& event, uint32_t ms) {
  const uint64_t start = NowMs();
  Event* events[] = {&event};
  for (;;) {
    DWORD left = kInfinite;
    if (ms != kInfinite) {
      const uint64_t spent = NowMs() - start;
      // At exactly ms the loop still polls once with a zero wait, so an event set at the last
      // moment counts.
      if (spent > ms) return 0;
      left = static_cast<DWORD>(ms - spent);
    }
    const DWORD woke = MsgWaitForMultipleObjects(1, events, FALSE, left, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return 1;
    if (woke != WAIT_OBJECT_0 + 1) return 0;
    MSG msg;
    // The queue is emptied before waiting again, because the wait wakes for new input and not for
    // messages it has already reported.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Taking WM_QUIT here would hide it from the program's main loop, so it goes back into the
        // queue before the wait is given up.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return 0;
      }
      if (g_Wait.window == nullptr || !IsDialogMessage(g_Wait.window, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      // Tested after each message, so a steady stream of messages can't hold up a finished call.
      if (event.IsSet()) return 1;
    }
  }
}

int CBlockingCall::Run(CSiteConnection& connection, const char* address, bool showWait) {
  // The event is manual-reset and the last request left it set; it must be cleared before a new
  // call begins.
  connection.GetEvent().Reset();
  // The worker owns what it touches, so a worker left behind after the limits touches nothing of
  // ours: it parses a copy and the result is taken over here.
  struct Job {
    Event cancel{EventKind::Auto};
    Event started{EventKind::Auto};
    Event done{EventKind::Auto};
    std::string address;
    bool hasAddress = false;
    bool hasHost = false;
    std::string host;
    int port = 0;
  };
  auto job = std::make_shared<Job>();
  job->hasAddress = address != nullptr;
  job->address = address != nullptr ? address : "";
  job->port = connection.GetPort();
  if (showWait) {
    CloseWaitDialog();
    g_Wait.window = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_WAIT), g_hOwner, WaitDialogProc, 0);
    g_Wait.cancel = &job->cancel;
    if (g_Wait.window != nullptr) ShowWindow(g_Wait.window, SW_SHOW);
  }
  Worker worker;
  const bool started = worker.Start([job](RequestQueue&) {
    job->started.Set();
    // The result code is dropped: with "cam:99999" the call still completes, but hasHost stays
    // false, so GetHost answers null.
    if (job->hasAddress) SplitAddress(job->address, &job->hasHost, &job->host, &job->port);
    job->done.Set();
  });
  if (!started) {
    CloseWaitDialog();
    return kNoThread;
  }
  if (!job->started.Wait(s_nStartLimitMs)) {
    ZPRKernel::LogScope scope("CBlockingCall::Run");
    ZPR_LOG_FAILURE(scope, "the address worker did not start; it is left to end by itself");
    CloseWaitDialog();
    return kNotStarted;
  }
  // Handlers run inside this wait and may call back into the session; m_bBusy is what turns such
  // nested requests away.
  if (PumpUntil(job->done, s_nDoneLimitMs) == 0) {
    ZPRKernel::LogScope scope("CBlockingCall::Run");
    ZPR_LOG_FAILURE(scope, "the address worker did not complete; it is left to end by itself");
    CloseWaitDialog();
    return kNotDone;
  }
  worker.Join(s_nDoneLimitMs);
  if (job->hasAddress) connection.SetResult(job->hasHost, job->host, job->port);
  CloseWaitDialog();
  return 0;
}

CSiteSession::CSiteSession() : m_nLastKeyTime(GetTickCount()) {}

CSiteSession::~CSiteSession() = default;

int CSiteSession::SetAddress(const char* address) {
  if (address == nullptr) return 0;
  m_strAddress = address;
  return 1;
}

const char* CSiteSession::GetLastErrorText() const {
  return m_bHasError ? m_strLastError.c_str() : "Unknown error.";
}

void CSiteSession::Fail(const char* text) {
  m_strLastError = text;
  m_bHasError = true;
}

// Clearing m_bHasList is what lets Login run again. The address, the error text and the media host
// survive.
void CSiteSession::Reset() {
  m_Channels.clear();
  m_bHasList = false;
  m_Format = MediaFormat{};
}

int CSiteSession::Connect(bool showWait) {
  return CBlockingCall::Run(m_Connection, m_strAddress.c_str(), showWait) == 0 ? 1 : 0;
}

int CSiteSession::Login(const char* user, const char* password, std::vector<std::string>* list, int* count) {
  // A second Login without a Reset between is refused, but clears the list, so the next one can
  // pass. While busy nothing is cleared, since the running request still uses that state.
  if (m_bBusy || m_bHasList || list == nullptr || count == nullptr) {
    Fail("Internal error.");
    if (!m_bBusy) Reset();
    return 0;
  }
  m_bBusy = true;
  int result = 0;
  if (!Connect(true)) {
    Fail("Can't connect to server.");
    Reset();
  } else if (user == nullptr || password == nullptr) {
    // The local login answers -1 for a missing argument.
    Fail("Can't get media channels list.");
    m_Connection.GetEvent().Set();
    Reset();
  } else {
    m_Channels = {"Ethernet"};
    m_bHasList = true;
    m_Connection.GetEvent().Set();
    *list = m_Channels;
    *count = static_cast<int>(m_Channels.size());
    result = 1;
  }
  m_bBusy = false;
  return result;
}

int CSiteSession::Start(const char* channel) {
  if (m_bBusy) {
    Fail("Internal error.");
    return 0;
  }
  m_bBusy = true;
  int result = 0;
  if (!Connect(true)) {
    Fail("Can't connect to server.(2)");
    Reset();
  } else if (channel == nullptr) {
    Fail("Start request failed. Possibly channel is busy.");
    m_Connection.GetEvent().Set();
    Reset();
  } else {
    m_Format = SiteStreamFormat();
    m_bHasMediaHost = m_Connection.GetHost() != nullptr;
    m_strMediaHost = m_bHasMediaHost ? m_Connection.GetHost() : "";
    m_Connection.GetEvent().Set();
    result = 1;
  }
  m_bBusy = false;
  return result;
}

int CSiteSession::Key() {
  // Unsigned subtraction stays right when the tick count wraps to 0. A request that comes too
  // early counts as success.
  if (GetTickCount() - m_nLastKeyTime < kKeyIntervalMs) return 1;
  if (m_bBusy) return 0;
  m_bBusy = true;
  m_nLastKeyTime = GetTickCount();
  int result = 1;
  if (!Connect(false)) {
    Fail("Can't connect to server.(3)");
    Reset();
    result = 0;
  } else {
    m_Connection.GetEvent().Set();
  }
  // Stamped again so the interval runs from the end of the request, however long the call took.
  m_nLastKeyTime = GetTickCount();
  m_bBusy = false;
  return result;
}

int CSiteSession::Stop() {
  // Without a valid format no stream was started, so there is nothing to stop and the channel list
  // is left alone.
  if (m_Format.valid == 0 || m_bBusy) return 1;
  m_bBusy = true;
  if (!Connect(false)) {
    Fail("Can't connect to server.(4)");
  } else {
    m_Connection.GetEvent().Set();
  }
  Reset();
  m_bBusy = false;
  return 1;
}

}  // namespace DeskViewer
