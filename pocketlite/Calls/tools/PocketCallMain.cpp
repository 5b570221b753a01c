// pocketcall: the call and monitoring windows driven from the command line, standing where the
// client's main dialog stands: it signs in to a messaging server, places or answers calls (every
// invitation is accepted), watches a webcam, presses the windows' buttons at given times and
// takes screenshots of them. For trying calls by hand and for the end-to-end tests.
//
//   pocketcall --server PORT --email E [--password-file FILE] [--host ADDRESS] [--call ID]
//              [--monitor ID] [--calls N] [--at MS:ACTION]... [--seconds N] [--shots DIR]
//              [--video-port N] [--sound-port N] [--login-wait MS]
//
// The password comes from the environment variable POCKETCALL_PASSWORD or from FILE's first
// line ("-": standard input); "--password P" works too, with a warning, since the process list
// shows it to every user of the machine. A login answer that gives the user id 0 is malformed:
// the program ends as not logged in. "--help" prints the usage on standard output and ends with
// 0; like a usage error it reads and writes no setting.
//
// ACTION is audio-in, audio-out, close or shot; MS counts from the moment the media of a call
// (or the pictures of a monitoring) started. --calls N ends the program after N calls (the
// caller calls again after each), --seconds N after N seconds in any case. A login that has not
// been answered within --login-wait milliseconds (kLoginWaitMs), or before --seconds ran out,
// ends the program as not logged in. Every number is whole and in range and every ACTION one of
// the four, or the usage is printed: a user id read as 0 would wait for a call nobody makes.
// Sound goes to and comes from the devices $TARVO_SOUND_OUT and $TARVO_SOUND_IN; the local media
// ports come from the device root's settings unless given. One line a change goes to standard
// output; a failure goes to standard error too, and the program ends with its exit code (below).
// The windows show on the display when there is one (see platform/ui/sdl/SdlBackend.h).
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kernel/net/WhyCannotConnect.h"
#include "platform/core/Clock.h"
#include "platform/core/PasswordInput.h"
#include "platform/core/ProgramUsage.h"
#include "platform/gdi/Screen.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "pocketlite/Calls/CallWindow.h"
#include "pocketlite/Calls/MonitorWindow.h"

namespace {

using namespace PocketLite;
using namespace platform;

constexpr int kHandheldWidth = 240;
constexpr int kHandheldHeight = 320;
constexpr UINT_PTR kTickTimer = 7;
constexpr UINT kTickMs = 50;
constexpr uint8_t kLoginStatus = 8;
// How long the messaging server may take to answer the login, counted from the start (the
// connect included).
constexpr uint64_t kLoginWaitMs = 10000;

// Exit codes.
constexpr int kExitDone = 0;
constexpr int kExitCannotStart = 1;  // no window, or an address that is not dotted
constexpr int kExitUsage = 2;
// No server to reach, no answer to the login in time, the login refused, or an answer that
// gives no user id.
constexpr int kExitNotLoggedIn = 3;
// How long the reason for a failed connection may take to find out (a server that does not answer).
constexpr int kReasonWaitMs = 1000;
constexpr int kExitRefused = 4;  // after the login, the server answered with an error
// A call or a watch could not be started (its own user among them), or a screenshot not written.
constexpr int kExitCallFailed = 5;

struct Action {
  uint64_t atMs = 0;
  std::string what;
  bool done = false;
};

struct Options {
  std::string host = "127.0.0.1";
  uint16_t serverPort = 0;
  std::string email, password, shots;
  bool passwordOnCommandLine = false;
  std::string passwordFile;
  uint32_t callId = 0, monitorId = 0;
  int calls = 1;
  uint64_t seconds = 0;
  uint64_t loginWaitMs = kLoginWaitMs;
  // Read from the settings once the command line is whole, unless given there.
  MediaPorts ports;
  uint16_t videoPort = 0, soundPort = 0;
  std::vector<Action> actions;
};

class Host {
 public:
  explicit Host(const Options& options) : m_Options(options) {}

  bool Start() {
    WNDCLASS wc;
    wc.lpfnWndProc = &Host::Proc;
    wc.lpszClassName = "PocketCallHost";
    RegisterClass(&wc);
    m_hWnd = CreateWindowEx(0, "PocketCallHost", "pocketcall", WS_POPUP, 0, 0, kHandheldWidth,
                            kHandheldHeight, nullptr, nullptr, nullptr, this);
    if (m_hWnd == nullptr) return false;
    SetTimer(m_hWnd, kTickTimer, kTickMs, nullptr);
    uint32_t address = 0;
    if (!ParseDottedAddress(m_Options.host, address)) return false;
    m_pServer = CPeerConnection::Create(ReadLinkKeySetting());
    HWND window = m_hWnd;
    m_pServer->SetOwner(
        [window](LinkHandle link) { PostMessage(window, kLinkMessage, 0, static_cast<LPARAM>(link)); });
    m_pServer->SetRemoteAddress(address);
    m_pServer->SetRemotePort(m_Options.serverPort);
    m_nStart = NowMs();
    return m_pServer->Connect();
  }

  bool Finished() const { return m_bFinished; }
  int ExitCode() const { return m_nExitCode; }

 private:
  static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtr(window, GWLP_USERDATA,
                       reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Host*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == kLinkMessage) return self->OnLink(lParam), 0;
      if (message == WM_TIMER && wParam == kTickTimer) return self->OnTick(), 0;
      if (message == RemoveConferenceMessage()) return self->OnCallEnded(lParam), 0;
      if (message == RemoveMonitoringMessage()) return self->OnMonitoringEnded(lParam), 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }

  void Say(const std::string& line) {
    std::printf("pocketcall %u: %s\n", m_nOwnId, line.c_str());
    std::fflush(stdout);
  }

  // A failure: said on standard output with the other lines and on standard error; the first
  // failure's code is the program's. A failure that leaves nothing to do ends the program.
  void Fail(const std::string& line, int code, bool finish) {
    Say(line);
    std::fprintf(stderr, "pocketcall: %s\n", line.c_str());
    std::fflush(stderr);
    if (m_nExitCode == kExitDone) m_nExitCode = code;
    if (finish) m_bFinished = true;
  }

  MediaWindowContext Context() const {
    MediaWindowContext context;
    context.mainDialog = m_hWnd;
    context.ownId = m_nOwnId;
    context.key = ReadLinkKeySetting();
    context.ports = m_Options.ports;
    return context;
  }

  void OnLink(LPARAM handle) {
    std::shared_ptr<CLinkEndpoint> link = CLinkEndpoint::Find(static_cast<LinkHandle>(handle));
    if (!link || link.get() != m_pServer.get()) return;
    std::unique_ptr<CSignalMessage> message = link->TakeMessage();
    if (!message) return;
    switch (message->Type()) {
      case kMsgConnected: {
        m_pServer->SetInUse(true);
        CSignalMessage login(kMsgLogin);
        login.SetNumber(LoginField::Status, kLoginStatus)
            .SetText(LoginField::Email, m_Options.email)
            .SetText(LoginField::Password, m_Options.password);
        m_pServer->Send(login);
        break;
      }
      case kMsgLoginResult:
        m_nOwnId = message->Number(LoginResultField::UserId);
        // No user has the id 0 (the options refuse it): an answer that gives it is malformed.
        if (m_nOwnId == 0) {
          Fail("the login answer gives no user id (" + ServerText() + ")", kExitNotLoggedIn, true);
          break;
        }
        m_bLoggedIn = true;
        Say("logged in");
        // The server passes such a request back to this program: a call to itself would end at
        // once with no call, a watch of itself would wait for a webcam that never answers.
        if ((m_Options.callId != 0 && m_Options.callId == m_nOwnId) ||
            (m_Options.monitorId != 0 && m_Options.monitorId == m_nOwnId)) {
          Fail(std::string("cannot ") + (m_Options.callId == m_nOwnId ? "call" : "watch") + " its own user " +
                   std::to_string(m_nOwnId),
               kExitCallFailed, true);
          break;
        }
        if (m_Options.callId != 0) PlaceCall();
        if (m_Options.monitorId != 0) RequestMonitoring();
        break;
      case kMsgRequest: OnRequest(*message); break;
      case kMsgError:
        // Nothing is left to do once the server refused the login, or refused the call or the
        // watch this program was asked to make; an answering side waits on.
        if (m_bLoggedIn)
          Fail("error: " + message->Text(ErrorField::Text), kExitRefused,
               m_Options.callId != 0 || m_Options.monitorId != 0);
        else
          Fail("error: " + message->Text(ErrorField::Text) + " (" + ServerText() + ConnectReason(*message) + ")",
               kExitNotLoggedIn, true);
        break;
      case kMsgClosed:
        m_pServer->SetInUse(false);
        if (!m_bLoggedIn)
          Fail("server link closed before the login was answered (no " + ServerText() + "?)",
               kExitNotLoggedIn, true);
        else
          Say("server link closed");
        m_bFinished = true;
        break;
      default: break;
    }
  }

  void PlaceCall() {
    CallStart start;
    start.context = Context();
    start.serverLink = m_pServer.get();
    start.contactId = m_Options.callId;
    start.contactName = "User " + std::to_string(m_Options.callId);
    m_pCall = StartCall(start);
    if (m_pCall)
      Say("calling " + std::to_string(m_Options.callId));
    else
      Fail("cannot call", kExitCallFailed, true);
    ResetActions();
  }

  void RequestMonitoring() {
    CSignalMessage request(kMsgRequest);
    request.SetNumber(RequestField::From, m_nOwnId)
        .SetNumber(RequestField::To, m_Options.monitorId)
        .SetNumber(RequestField::Address, m_pServer->LocalAddress())
        .SetNumber(RequestField::Port, 0)
        .SetNumber(RequestField::Kind, kRequestMonitor);
    m_pServer->Send(request);
    Say("asked to watch " + std::to_string(m_Options.monitorId));
  }

  void OnRequest(const CSignalMessage& message) {
    const uint32_t kind = message.Number(RequestField::Kind);
    if (kind == kRequestCall) {
      // The caller may call again before the end of its last call has reached this side: links
      // to the server and to the peer keep no order between them.
      if (m_pCall) EndCall();
      CallStart start;
      start.context = Context();
      start.serverLink = m_pServer.get();
      start.contactId = message.Number(RequestField::From);
      start.contactName = "User " + std::to_string(start.contactId);
      start.invitation = &message;
      m_pCall = StartCall(start);
      if (m_pCall)
        Say("answering " + std::to_string(start.contactId));
      else
        Fail("cannot answer", kExitCallFailed, false);
      ResetActions();
    } else if (kind == kRequestMonitorAnswer) {
      MonitorStart start;
      start.context = Context();
      start.serverLink = m_pServer.get();
      start.peerLink = CPeerConnection::Create(start.context.key);
      start.peerLink->SetRemoteAddress(message.Number(RequestField::Address));
      start.peerLink->SetRemotePort(static_cast<uint16_t>(message.Number(RequestField::Port)));
      start.contactName = "User " + std::to_string(message.Number(RequestField::From));
      m_pMonitoring = StartMonitoring(start);
      if (m_pMonitoring)
        Say("watching");
      else
        Fail("cannot watch", kExitCallFailed, true);
      ResetActions();
    }
  }

  void ResetActions() {
    m_nMediaSince = 0;
    for (Action& action : m_Options.actions) action.done = false;
  }

  CMediaWindow* Window() {
    if (m_pCall && m_pCall->Window() && m_pCall->WindowHandle()) return m_pCall->Window();
    if (m_pMonitoring && m_pMonitoring->Window() && m_pMonitoring->WindowHandle())
      return m_pMonitoring->Window();
    return nullptr;
  }

  std::string ServerText() const {
    return "messaging server " + m_Options.host + ":" + std::to_string(m_Options.serverPort);
  }

  // The link says only that it could not connect: the system's reason (refused, no answer) is
  // asked for again, for the line that names the server.
  std::string ConnectReason(const CSignalMessage& error) const {
    if (error.Number(ErrorField::Code) != PocketLite::kErrorConnectFailed) return std::string();
    const std::string why = ZPRKernel::WhyCannotConnect(m_Options.host, m_Options.serverPort, kReasonWaitMs);
    return why.empty() ? std::string() : ": " + why;
  }

  void OnTick() {
    const uint64_t elapsed = NowMs() - m_nStart;
    if (m_Options.seconds != 0 && elapsed >= m_Options.seconds * 1000) {
      if (!m_bLoggedIn) {
        Fail("time is up before the login was answered (" + ServerText() + ")", kExitNotLoggedIn, true);
        return;
      }
      Say("time is up");
      m_bFinished = true;
      return;
    }
    if (!m_bLoggedIn && elapsed >= m_Options.loginWaitMs) {
      Fail("no answer to the login within " + std::to_string(m_Options.loginWaitMs) + " ms (" + ServerText() +
               ")",
           kExitNotLoggedIn, true);
      return;
    }
    CMediaWindow* window = Window();
    if (window == nullptr) return;
    if (window->StatusText() != m_strStatus) {
      m_strStatus = window->StatusText();
      Say("status: " + m_strStatus);
    }
    const bool started = m_pMonitoring ? window->FramesShown() > 0 : window->Session().HasGraph();
    if (m_nMediaSince == 0 && started) {
      m_nMediaSince = NowMs();
      Say(m_pMonitoring ? "pictures" : "talking");
    }
    if (m_nMediaSince == 0) return;
    const uint64_t since = NowMs() - m_nMediaSince;
    for (Action& action : m_Options.actions) {
      if (action.done || since < action.atMs) continue;
      action.done = true;
      Do(*window, action.what);
      if (Window() == nullptr) return;
    }
  }

  void Do(CMediaWindow& window, const std::string& what) {
    Say("action " + what);
    if (what == "shot") {
      const std::string path = m_Options.shots + "/pocketcall-" + std::to_string(m_nOwnId) + "-" +
                               std::to_string(++m_nShots) + ".png";
      std::string why;
      if (SaveWindowScreenshot(window.m_hWnd, path, &why))
        Say("screenshot " + path);
      else
        Fail("screenshot failed: " + why, kExitCallFailed, false);  // why names the path
      return;
    }
    const int id = what == "audio-in"    ? kAudioInButton
                   : what == "audio-out" ? kAudioOutButton
                   : what == "close"     ? (m_pMonitoring ? kMonitorCloseButton : kCloseButton)
                                         : 0;
    if (id != 0) SendMessage(window.m_hWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
  }

  void EndCall() {
    m_pCall.reset();
    m_strStatus.clear();
    ++m_nCallsEnded;
    Say("call ended");
  }

  void OnCallEnded(LPARAM removal) {
    // A removal from the window of a call already replaced by the next one is stale.
    if (!m_pCall || !m_pCall->PostedRemoval(removal)) return;
    EndCall();
    if (m_nCallsEnded >= m_Options.calls) {
      m_bFinished = true;
    } else if (m_Options.callId != 0) {
      PlaceCall();
    }
  }

  void OnMonitoringEnded(LPARAM removal) {
    if (!m_pMonitoring || !m_pMonitoring->PostedRemoval(removal)) return;
    m_pMonitoring.reset();
    Say("monitoring ended");
    m_bFinished = true;
  }

  Options m_Options;
  HWND m_hWnd = nullptr;
  std::shared_ptr<CPeerConnection> m_pServer;
  uint32_t m_nOwnId = 0;
  uint64_t m_nStart = 0;
  uint64_t m_nMediaSince = 0;
  std::unique_ptr<CConference> m_pCall;
  std::unique_ptr<CMonitoring> m_pMonitoring;
  std::string m_strStatus;
  int m_nCallsEnded = 0;
  int m_nShots = 0;
  bool m_bFinished = false;
  int m_nExitCode = kExitDone;
  bool m_bLoggedIn = false;
};

constexpr const char* kUsage =
    "usage: pocketcall --server PORT --email E [--password-file FILE] [--host ADDRESS] [--call ID]\n"
    "                  [--monitor ID] [--calls N] [--at MS:ACTION]... [--seconds N] [--shots DIR]\n"
    "                  [--video-port N] [--sound-port N] [--login-wait MS]\n"
    "ACTION: audio-in, audio-out, close or shot\n"
    "The password comes from POCKETCALL_PASSWORD or from FILE's first line (\"-\": standard input);\n"
    "\"--password P\" works too, but shows it to every user of the machine in the process list.\n";

// Where the password is found when the command line does not carry it.
constexpr const char* kPasswordVariable = "POCKETCALL_PASSWORD";

int Usage(const std::string& complaint = "") {
  return platform::TellUsage("pocketcall", complaint, kUsage, kExitUsage);
}

// A whole number from `least` to `most` written in decimal digits alone.
bool ParseNumber(const std::string& text, uint64_t least, uint64_t most, uint64_t& number) {
  if (text.empty() || text.size() > 19) return false;
  number = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + static_cast<uint64_t>(digit - '0');
  }
  return number >= least && number <= most;
}

bool IsAction(const std::string& what) {
  return what == "audio-in" || what == "audio-out" || what == "close" || what == "shot";
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (AnswerHelp(argc, argv, kUsage)) return kExitDone;
  Options options;
  constexpr uint64_t kMaxPort = 65535;
  uint64_t serverNumber = 0;
  bool serverGiven = false;
  constexpr uint64_t kMaxId = std::numeric_limits<uint32_t>::max();
  constexpr uint64_t kMaxCount = std::numeric_limits<int>::max();
  constexpr uint64_t kMaxMs = uint64_t{1} << 40;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    uint64_t number = 0;
    // Each numeric option with its range; false for a value outside it.
    const auto numeric = [&](uint64_t least, uint64_t most) {
      return ParseNumber(value, least, most, number);
    };
    if (option == "--server") {
      // Any number is read: one that is no port (0, past 65535) is a server nobody can reach,
      // said as such once the command line is whole.
      if (!numeric(0, std::numeric_limits<uint32_t>::max())) return Usage();
      serverNumber = number;
      serverGiven = true;
    } else if (option == "--host") {
      options.host = value;
    } else if (option == "--email") {
      options.email = value;
    } else if (option == "--password") {
      options.password = value;
      options.passwordOnCommandLine = true;
    } else if (option == "--password-file") {
      if (value.empty()) return Usage("--password-file takes a file name");
      options.passwordFile = value;
    } else if (option == "--call") {
      if (!numeric(1, kMaxId)) return Usage();
      options.callId = static_cast<uint32_t>(number);
    } else if (option == "--monitor") {
      if (!numeric(1, kMaxId)) return Usage();
      options.monitorId = static_cast<uint32_t>(number);
    } else if (option == "--calls") {
      if (!numeric(1, kMaxCount)) return Usage();
      options.calls = static_cast<int>(number);
    } else if (option == "--seconds") {
      if (!numeric(1, kMaxMs / 1000)) return Usage();
      options.seconds = number;
    } else if (option == "--login-wait") {
      if (!numeric(1, kMaxMs)) return Usage();
      options.loginWaitMs = number;
    } else if (option == "--shots") {
      options.shots = value;
    } else if (option == "--video-port") {
      if (!numeric(1, kMaxPort)) return Usage();
      options.videoPort = static_cast<uint16_t>(number);
    } else if (option == "--sound-port") {
      if (!numeric(1, kMaxPort)) return Usage();
      options.soundPort = static_cast<uint16_t>(number);
    } else if (option == "--at") {
      const size_t colon = value.find(':');
      if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 0, kMaxMs, number) ||
          !IsAction(value.substr(colon + 1)))
        return Usage();
      options.actions.push_back(Action{number, value.substr(colon + 1)});
    } else {
      return Usage();
    }
  }
  if (!serverGiven || options.email.empty()) return Usage();
  bool tooLarge = false;
  if (std::string why; !ChoosePassword("pocketcall", kPasswordVariable, options.passwordOnCommandLine,
                                        options.passwordFile, &options.password, &why, &tooLarge)) {
    if (!tooLarge) return Usage(why);
    std::fprintf(stderr, "pocketcall: %s\n", why.c_str());
    return platform::kExitSecretFileTooLarge;
  }
  if (serverNumber == 0 || serverNumber > kMaxPort) {
    std::fprintf(stderr, "pocketcall: cannot reach the messaging server at %s:%llu: not a port (1-65535)\n",
                 options.host.c_str(), static_cast<unsigned long long>(serverNumber));
    return kExitNotLoggedIn;
  }
  options.serverPort = static_cast<uint16_t>(serverNumber);
  options.ports = ReadMediaPorts();
  if (options.videoPort != 0) options.ports.video = options.videoPort;
  if (options.soundPort != 0) options.ports.sound = options.soundPort;
  // Real windows where there is a display; it does its job headless too.
  StartDisplay(WithoutDisplay::kRunHeadless);
  SetScreenSize(kHandheldWidth, kHandheldHeight);
  // Every invitation is accepted; every other box is only printed.
  SetMessageBoxResponder([](const MessageBoxRequest& request) {
    std::printf("pocketcall: box \"%s\": %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stdout);
    return request.text == kAcceptQuestion ? IDYES : IDOK;
  });
  Host host(options);
  if (!host.Start()) {
    std::fprintf(stderr, "pocketcall: cannot start (no window, or --host %s is not a dotted address)\n",
                 options.host.c_str());
    return kExitCannotStart;
  }
  MSG msg;
  while (!host.Finished() && GetMessage(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  StopDisplayBackend();
  return host.ExitCode();
}
