#include "videomail/mailgate/Mailgate.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/SoftKeyBar.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/core/Paths.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "rv_pocket/Control/TarvoXCtrl.h"
#include "transport/Utils/ParamList.h"
#include "videomail/Launcher/Launcher.h"
#include "videomail/Launcher/PlayerSetup.h"

namespace VideoMail {
namespace {

using namespace platform;

constexpr UINT_PTR kSetUpTimer = 777;
constexpr UINT kSetUpDelayMs = 500;
constexpr UINT_PTR kForegroundTimer = 778;
constexpr UINT kForegroundPeriodMs = 1000;
constexpr int kControlId = 1;

std::unique_ptr<Transport::CParamList> g_descriptor;
HWND g_menuBar = nullptr;
int g_setUpResult = kNotSetUp;
ControlHost* g_host = nullptr;
HCURSOR g_savedCursor = nullptr;
bool g_cursorSaved = false;

void RestoreCursor() {
  if (!g_cursorSaved) return;
  SetCursor(g_savedCursor);
  g_cursorSaved = false;
}

int SetUpPlayerControl(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  if (FAILED(g_host->CreateControl(RvPocket::CLSID_TarvoXCtrl, "", WS_CHILD | WS_VISIBLE, client, window,
                                   kControlId)))
    return kNoPlayerControl;
  SetWindowLongPtr(window, GWL_STYLE, GetWindowLongPtr(window, GWL_STYLE) | WS_CLIPCHILDREN);
  return HandMessageToPlayer(*g_host, *g_descriptor);
}

// Says why the message cannot be played, in a box (a line on standard error too) over `owner`.
void SayNotPlayed(HWND owner, const std::string& why) {
  MessageBox(owner, ("The message cannot be played: " + why + ".").c_str(), kMailgateWindowName,
             MB_OK | MB_ICONEXCLAMATION);
}

LRESULT LauncherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      ce::SHMENUBARINFO bar;
      bar.hwndParent = window;
      bar.nToolBarId = IDR_MAILGATE_MENUBAR;
      if (!ce::SHCreateMenuBar(&bar)) {
        // Without its soft keys the message could be neither played nor closed: the window is
        // not made, and the program says so.
        std::fprintf(stderr, "mailgate: the window's soft-key bar could not be made\n");
        return -1;
      }
      g_menuBar = bar.hwndMB;
      SetTimer(window, kSetUpTimer, kSetUpDelayMs, nullptr);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kSetUpTimer) {
        KillTimer(window, kSetUpTimer);
        UpdateWindow(window);
        g_setUpResult = SetUpPlayerControl(window);
        if (g_setUpResult != kPlayerReady) {
          // An empty window would wait for a person to close it, and headless for nobody: the
          // program says why and ends.
          SayNotPlayed(window, PlayerSetUpText(g_setUpResult));
          PostQuitMessage(kMailgateNotPlayed);
          return 0;
        }
        SetTimer(window, kForegroundTimer, kForegroundPeriodMs, nullptr);
      } else if (wParam == kForegroundTimer) {
        SetForegroundWindow(window);
        RestoreCursor();
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        g_host->DestroyControl();
        PostQuitMessage(0);
      } else if (LOWORD(wParam) == IDM_MAILGATE_PLAY) {
        g_host->InvokeMethod(RvPocket::DISPID_TarvoXCtrl_Play);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

int MailgateSetUpResult() { return g_setUpResult; }
HWND MailgateMenuBar() { return IsWindow(g_menuBar) ? g_menuBar : nullptr; }

int LauncherMain(int argc, char** argv) {
  const WindowAddress running = FindSharedWindow(kMailgateWindowName, kMailgateWindowName);
  if (running.Valid()) {
    SetForegroundWindow(running);
    return 0;
  }
  const std::string folder = ExecutableDir();
  WriteLauncherRegistrations(folder + "/mailgate");
  const std::string library = folder + "/../lib/librv_pocket.so";
  if (!RegisterPlayerLibrary(library)) {
    MessageBox(nullptr, library.c_str(), "Can't register ActiveX.", MB_OK);
    return kMailgateNoPlayerLibrary;
  }
  if (argc < 2) {
    std::string why;
    if (OpenMailPage(&why)) return 0;
    std::fprintf(stderr, "mailgate: %s\n", why.c_str());
    return kExitPageNotOpened;
  }
  // The message plays when a person presses Play: its window needs a display.
  if (!StartDisplay(WithoutDisplay::kHeadlessIfAsked)) return kExitNoDisplay;
  std::string text, why;
  if (FetchDescriptor(argv[1], text, kDescriptorSize, &why) != kDescriptorOk) {
    SayNotPlayed(nullptr, why);
    return kMailgateNoMessage;
  }
  g_descriptor = Transport::CParamList::Create(text.c_str());
  if (!g_descriptor) {
    SayNotPlayed(nullptr, "out of memory for its descriptor");
    return kMailgateNoMessage;
  }

  std::unique_ptr<WindowSharing> sharing;  // so that a second launcher finds this one
  // The window fills the handheld's work area, above the soft-key bar.
  const PlayerWindowLayout layout{kMailgateWindowName,
                                  kMailgateWindowName,
                                  LauncherWndProc,
                                  WS_VISIBLE,
                                  0,
                                  ce::kTitleStripHeight,
                                  ce::kHandheldScreenWidth,
                                  ce::kHandheldScreenHeight - ce::kTitleStripHeight - ce::kSoftKeyBarHeight};
  g_setUpResult = kNotSetUp;
  const int result = RunPlayerWindow(layout, &g_host, [&] { sharing = std::make_unique<WindowSharing>(); });
  g_descriptor.reset();
  if (result < 0) {
    std::fprintf(stderr, "mailgate: the message's window could not be made\n");
    return kMailgateNoWindow;
  }
  return result;
}

int MailgateMain(int argc, char** argv) {
  g_savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  g_cursorSaved = true;
  // Before the first box, so that it shows when there is a display; without one it is a line on
  // standard error, answered at once.
  StartDisplay(WithoutDisplay::kRunHeadless);
  const int result = LauncherMain(argc, argv);
  RestoreCursor();
  StopDisplayBackend();
  return result;
}

}  // namespace VideoMail
