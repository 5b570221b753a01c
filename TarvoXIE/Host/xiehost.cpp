// xiehost: hosts a browser control (or any scriptable object) in a window, as a page would, and
// drives it with script-like commands.
//
//   xiehost [--headless] [--trusted] [--chat print|echo] [--script FILE] [--size WxH]
//           [--param NAME=VALUE]... CLASS|PAGE.html
//
// CLASS is a class id ({...} or clsid:...) or a ProgID, hosted as trusted with the --param values
// as its PARAMs; a file ending in .htm or .html is a page whose OBJECT elements are hosted, as
// untrusted content unless --trusted is given. Commands (HostSession.h lists them) come from
// FILE, else from standard input: on a display only when it is a terminal, since a page there
// stays until its window is closed (or "quit"); without a display, or with --headless, the
// window is drawn without one (screenshots work) and the host ends at "quit" or at the end of its
// commands. A terminal is read only while the host is in its foreground: a host started in the
// background goes on and takes commands once it is brought to the front. SIGINT, SIGTERM and
// SIGHUP end it as "quit" does, every object released (the recorder's temporary clip file goes
// with it); it then ends by that signal, as it would have without the clean-up.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "TarvoXIE/Host/HostSession.h"
#include "TarvoXIE/Host/PageParser.h"
#include "platform/com/Runtime.h"
#include "platform/core/Clock.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "platform/core/ThreadId.h"
#include "platform/registry/LostSettings.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "platform/sync/Worker.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/SdlBackend.h"

using namespace platform;

namespace {

constexpr const char* kWindowClass = "XieHostWindow";
// A control hosted by class fills the window at whatever size a person gives it, and lays itself
// out. A page's objects keep the sizes the page gives them, so a page's window has no sizing border
// (nor a maximise box): larger, it would only show empty space; smaller, it would cut them off.
constexpr DWORD kControlWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kPageWindowStyle = WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
// How often the reader of standard input looks whether the host is ending.
constexpr int kReadPollMs = 100;
// The reader looks at its stop signal between polls; a read of a line in progress ends first.
constexpr uint32_t kReaderStopWaitMs = 2000;
constexpr int kExitUsage = 2;
constexpr int kExitNothingHosted = 1;
// Its commands ran, but settings a hosted control saved (the capture control's presets) were
// lost: the registry could not be written (the file and the reason are on standard error).
constexpr int kExitSettingsNotSaved = 7;
// How long the host may take to end in order after a stop signal; past it (or at a second
// signal) it ends at once.
constexpr uint32_t kSignalExitLimitMs = 10000;
// Posted to the host window by the signal's waiter: wParam is the signal.
constexpr UINT kStopMessage = WM_APP + 35;

TarvoXIE::HostSession* g_session = nullptr;
// Whether the end of the commands ends the host (headless); on a display its window does.
bool g_endsWithCommands = true;
// The host window, for the signal's waiter; null before it exists and after it has gone.
std::atomic<HWND> g_window{nullptr};
// Set once the host window was made: from then on a stop signal lets the host end in order.
std::atomic<bool> g_hostStarted{false};
// The stop signal that ended the host, 0 for none.
int g_stopSignal = 0;

// The signals that stop the host: those of the platform's stop set, and a closed terminal's.
sigset_t BlockHostStopSignals() {
  sigset_t stopSignals = platform::BlockStopSignals();
  sigset_t hangUp;
  sigemptyset(&hangUp);
  sigaddset(&hangUp, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hangUp, nullptr);
  sigaddset(&stopSignals, SIGHUP);
  return stopSignals;
}

// Takes the stop signals on a thread of their own (blocked everywhere else: every thread made
// later inherits the mask). A signal ends whatever modal loop is open on the window's thread and
// asks the window to go, as "quit" does; before the window is made there is nothing to release,
// and the host ends at once.
void HandleStopSignals() {
  const sigset_t stopSignals = BlockHostStopSignals();
  const DWORD windowThread = GetCurrentThreadId();
  // It lives as long as the process: it only waits for a signal and posts one message.
  static auto* signalWaiter = new platform::Worker;
  signalWaiter->Start([stopSignals, windowThread](platform::RequestQueue&) {
    int received = 0;
    sigwait(&stopSignals, &received);
    if (!g_hostStarted.load()) std::_Exit(128 + received);
    // A window already gone is a host already ending in order: it is given the same time.
    if (const HWND window = g_window.load()) {
      EndModalLoops(windowThread, nullptr);
      PostMessage(window, kStopMessage, static_cast<WPARAM>(received), 0);
    }
    const uint64_t deadline = platform::NowMs() + kSignalExitLimitMs;
    for (uint64_t now = platform::NowMs(); now < deadline; now = platform::NowMs()) {
      const uint64_t left = deadline - now;
      const timespec step{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
      if (sigtimedwait(&stopSignals, nullptr, &step) > 0) std::_Exit(128 + received);  // a second signal
      if (errno != EINTR) break;
    }
    std::fprintf(stderr, "xiehost: did not end within %u ms of the stop signal; ending now\n",
                 kSignalExitLimitMs);
    std::_Exit(128 + received);
  });
}

// Ends the process by the stop signal that ended the host, now that everything is released.
void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void EndIfDone(HWND window) {
  if (g_session && (g_session->QuitRequested() || (g_endsWithCommands && g_session->FeedDone())))
    DestroyWindow(window);
}

LRESULT HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TarvoXIE::HostSession::kCommandsMessage:
      if (g_session) g_session->RunFeedCommands();
      EndIfDone(window);
      return 0;
    case WM_TIMER:
      if (wParam == TarvoXIE::HostSession::kWaitTimer && g_session) {
        g_session->OnWaitTimer();
        EndIfDone(window);
        return 0;
      }
      break;
    case WM_SIZE:
      if (g_session && wParam != SIZE_MINIMIZED) g_session->LayOut();
      break;
    case kStopMessage:
      g_stopSignal = static_cast<int>(wParam);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      g_window.store(nullptr);
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Whether the host may read its terminal now: a read from the background would stop the whole
// program (SIGTTIN) until it is brought to the front.
bool TerminalIsOurs() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Reads standard input line by line until its end or until stop, without blocking past it. A
// terminal is read only while the host is in its foreground.
void ReadInput(const std::shared_ptr<TarvoXIE::HostSession::CommandFeed>& feed,
               platform::RequestQueue& requests) {
  // With SIGTTIN blocked in this thread, a read that loses the terminal to another job between
  // the look and the read fails with EIO instead of stopping the program; the reader then waits.
  sigset_t terminalInput;
  sigemptyset(&terminalInput);
  sigaddset(&terminalInput, SIGTTIN);
  pthread_sigmask(SIG_BLOCK, &terminalInput, nullptr);
  const bool terminal = isatty(STDIN_FILENO) != 0;
  std::string pending;
  char buffer[4096];
  while (!requests.Stopping()) {
    if (terminal && !TerminalIsOurs()) {
      requests.WaitForStop(kReadPollMs);
      continue;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kReadPollMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = ready > 0 ? read(STDIN_FILENO, buffer, sizeof buffer) : -1;
    if (got < 0 && (errno == EINTR || (terminal && errno == EIO && !TerminalIsOurs()))) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      feed->Push(std::move(line));
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) feed->Push(pending);
  feed->Close();
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  return true;
}

// Says on standard error which of a page's objects were not hosted and why; and, when nothing
// was, why the host ends. Standard output has the same lines for scripts, but a person who
// started the host reads standard error.
void SayNotHosted(const TarvoXIE::HostSession& session, const std::string& target, bool page,
                  const std::string& html, int hosted, HRESULT classResult) {
  for (const TarvoXIE::HostSession::NotHostedObject& object : session.NotHosted())
    std::fprintf(stderr, "xiehost: could not host OBJECT %s in %s: %s\n", object.name.c_str(), target.c_str(),
                 TarvoXIE::NotHostedReason(object.result).c_str());
  if (hosted > 0) return;
  std::string why;
  if (page) {
    const size_t objects = TarvoXIE::ParsePage(html).size();
    why = objects == 0 ? "the page has no OBJECT element"
                       : "none of its " + std::to_string(objects) + " OBJECT elements could be hosted";
  } else {
    why = TarvoXIE::NotHostedReason(classResult);
  }
  std::fprintf(stderr, "xiehost: nothing to host in %s: %s\n", target.c_str(), why.c_str());
}

constexpr char kUsageText[] =
    "usage: xiehost [--headless] [--trusted] [--chat print|echo] [--script FILE] [--size WxH]\n"
    "               [--param NAME=VALUE]... CLASS|PAGE.html\n";

int Usage(const std::string& why = "") { return platform::TellUsage("xiehost", why, kUsageText, kExitUsage); }

// The largest window side --size takes: a page's window is drawn into memory whole.
constexpr int kLargestWindowSide = 8192;

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  HandleStopSignals();
  bool headless = false;
  bool trusted = false;
  TarvoXIE::ChatMode chat = TarvoXIE::ChatMode::Print;
  std::string script;
  std::string target;
  int width = 320;
  int height = 240;
  bool sized = false;  // --size given: the client area takes that size whatever a page or control asks
  std::vector<std::pair<std::string, std::string>> params;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--trusted") {
      trusted = true;
    } else if (arg == "--chat" && hasValue) {
      const std::string mode = argv[++i];
      if (mode != "print" && mode != "echo")
        return Usage("--chat \"" + mode + "\" is neither print nor echo");
      chat = mode == "echo" ? TarvoXIE::ChatMode::Echo : TarvoXIE::ChatMode::Print;
    } else if (arg == "--script" && hasValue) {
      script = argv[++i];
    } else if (arg == "--size" && hasValue) {
      char rest = 0;
      if (std::sscanf(argv[++i], "%dx%d%c", &width, &height, &rest) != 2 || width <= 0 || height <= 0 ||
          width > kLargestWindowSide || height > kLargestWindowSide)
        return Usage("--size \"" + std::string(argv[i]) + "\" is no size WxH with sides from 1 to " +
                     std::to_string(kLargestWindowSide));
      sized = true;
    } else if (arg == "--param" && hasValue) {
      const std::string pair = argv[++i];
      const size_t equals = pair.find('=');
      if (equals == std::string::npos) return Usage("--param \"" + pair + "\" is no NAME=VALUE");
      params.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (!arg.empty() && arg[0] != '-' && target.empty()) {
      target = arg;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("no such option, or one without its value: " + arg);
    } else {
      return Usage("one page or class only: \"" + arg + "\" after \"" + target + "\"");
    }
  }
  if (target.empty()) return Usage("no page or class to host");
  const bool page = EndsWith(target, ".htm") || EndsWith(target, ".html");
  std::string html;
  if (page) {
    // A page that cannot be read hosts nothing, as one without objects does.
    if (std::string why; !platform::ReadWholeFile(target, &html, &why)) {
      std::fprintf(stderr, "xiehost: cannot read %s\n", why.c_str());
      return kExitNothingHosted;
    }
  }

  // The commands are read before anything is hosted: a script that cannot be read would run none.
  std::vector<std::string> commands;
  if (!script.empty()) {
    std::string text;
    if (std::string why; !platform::ReadWholeFile(script, &text, &why)) {
      std::fprintf(stderr, "xiehost: cannot read the script %s\n", why.c_str());
      return kExitNothingHosted;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) commands.push_back(line);
  }

  const bool shown = !headless && UseDisplayBackend();
  if (!headless && !shown) std::fprintf(stderr, "xiehost: no display, drawing without one\n");
  g_endsWithCommands = !shown;
  if (FAILED(OleInitialize(nullptr))) {
    std::fprintf(stderr, "xiehost: the component layer did not start\n");
    return kExitNothingHosted;
  }
  WNDCLASSEX wc;
  wc.lpfnWndProc = HostWindowProc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kWindowClass;
  RegisterClassEx(&wc);
  const DWORD style = (page ? kPageWindowStyle : kControlWindowStyle) | WS_VISIBLE;
  const HWND window = CreateWindowEx(0, kWindowClass, ("xiehost - " + target).c_str(), style, 0, 0, width,
                                     height, nullptr, nullptr, nullptr, nullptr);
  g_window.store(window);
  g_hostStarted.store(true);
  int status = 0;
  {
    // Each line is flushed as it comes, a failed write's reason kept for the end.
    auto print = [](const std::string& line) {
      std::fputs((line + "\n").c_str(), stdout);
      platform::FlushStandardOutput();
    };
    TarvoXIE::HostSession session(window, print, chat, trusted);
    g_session = &session;
    HRESULT classResult = S_OK;
    if (!page) classResult = session.HostClass(target, "", RECT{0, 0, width, height}, params);
    const int hosted = page ? session.HostPage(html) : (SUCCEEDED(classResult) ? 1 : 0);
    // The client area holds what is hosted, inside the frame and caption the window has: --size,
    // else a page's objects as a browser lays them out, else the control at its default size or
    // the larger size it reports.
    if (!page && !sized) session.GrowToReportedSize();
    const SIZE content = page && sized ? SIZE{width, height} : session.ContentSize();
    if (hosted > 0 && content.cx > 0 && content.cy > 0) TarvoXIE::FitWindowToClient(window, content);
    // Reads standard input on the one background worker; it owns the feed it pushes to.
    platform::Worker reader;
    SayNotHosted(session, target, page, html, hosted, classResult);
    if (hosted == 0) {
      status = kExitNothingHosted;
      DestroyWindow(window);
    } else if (!script.empty()) {
      for (const std::string& line : commands) session.Feed()->Push(line);
      session.Feed()->Close();
    } else if (!shown || isatty(STDIN_FILENO)) {
      reader.Start([feed = session.Feed()](platform::RequestQueue& requests) { ReadInput(feed, requests); });
    }
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    reader.Stop();
    if (!reader.Join(kReaderStopWaitMs))
      std::fprintf(stderr,
                   "xiehost: the input reader did not end within %u ms; it is left to end by itself\n",
                   kReaderStopWaitMs);
    g_session = nullptr;
  }
  if (IsWindow(window)) DestroyWindow(window);
  OleUninitialize();
  StopDisplayBackend();
  if (g_stopSignal != 0) EndBySignal(g_stopSignal);
  // The events and the commands' results are what a script reads: lost, its commands did not
  // do their job.
  if (status == 0 && !platform::StandardOutputWritten("xiehost")) status = kExitNothingHosted;
  return platform::TellLostSettings("xiehost", status, 0, kExitSettingsNotSaved);
} catch (...) {
  return platform::EndOnEscapedException("xiehost", 1);
}
