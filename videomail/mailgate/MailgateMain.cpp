// mailgate: opens one video message. Started with a descriptor file or a link of its own scheme,
// it reads the descriptor, hosts the player control in its window and hands it the message; the
// menu's Play plays it and OK ends the program. Every start also registers the file type, the
// link scheme and the player control library; one launcher runs at a time.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/comhost/ControlHost.h"
#include "platform/core/Paths.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/shell/Process.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "rv_pocket/Control/TarvoXCtrl.h"
#include "transport/Utils/ParamList.h"
#include "videomail/Launcher/Launcher.h"
#include "videomail/Launcher/PlayerSetup.h"

namespace {

using namespace platform;

constexpr const char* kWindowName = "Tarvo Video Mail";
constexpr UINT_PTR kSetUpTimer = 777;
constexpr UINT kSetUpDelayMs = 500;
constexpr UINT_PTR kForegroundTimer = 778;
constexpr UINT kForegroundPeriodMs = 1000;
constexpr UINT kPlayCommand = 104;
constexpr int kControlId = 1;

// SetUpPlayerControl results besides HandMessageToPlayer's.
constexpr int kNoControl = -3;
constexpr int kNoDescriptor = -4;

std::unique_ptr<Transport::CParamList> g_descriptor;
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
  if (FAILED(g_host->CreateControl(RvPocket::CLSID_TarvoXCtrl, "", WS_CHILD | WS_VISIBLE, client, window, kControlId)))
    return kNoControl;
  SetWindowLongPtr(window, GWL_STYLE, GetWindowLongPtr(window, GWL_STYLE) | WS_CLIPCHILDREN);
  if (!g_descriptor) return kNoDescriptor;
  return VideoMail::HandMessageToPlayer(*g_host, *g_descriptor);
}

LRESULT LauncherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      HMENU bar = CreateMenu();
      if (!bar) {
        PostQuitMessage(0);
        return 0;
      }
      AppendMenu(bar, MF_STRING, IDOK, "OK");
      AppendMenu(bar, MF_STRING, kPlayCommand, "Play");
      SetMenu(window, bar);
      SetTimer(window, kSetUpTimer, kSetUpDelayMs, nullptr);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kSetUpTimer) {
        KillTimer(window, kSetUpTimer);
        UpdateWindow(window);
        const int setUp = SetUpPlayerControl(window);
        if (setUp != VideoMail::kPlayerReady) std::fprintf(stderr, "mailgate: the player was not set up (%d)\n", setUp);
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
      } else if (LOWORD(wParam) == kPlayCommand) {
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


int LauncherMain(int argc, char** argv) {
  const WindowAddress running = FindSharedWindow(kWindowName, kWindowName);
  if (running.Valid()) {
    SetForegroundWindow(running);
    return 0;
  }
  const std::string folder = ExecutableDir();
  VideoMail::WriteLauncherRegistrations(folder + "/mailgate");
  const std::string library = folder + "/../lib/librv_pocket.so";
  if (!VideoMail::RegisterPlayerLibrary(library)) {
    MessageBox(nullptr, library.c_str(), "Can't register ActiveX.", MB_OK);
    return 0;
  }
  if (argc < 2) {
    VideoMail::OpenMailPage();
    return 0;
  }
  std::string text;
  if (VideoMail::FetchDescriptor(argv[1], text) == VideoMail::kDescriptorOk)
    g_descriptor = Transport::CParamList::Create(text.c_str());

  std::unique_ptr<WindowSharing> sharing;  // so that a second launcher finds this one
  const VideoMail::PlayerWindowSpec spec{kWindowName, kWindowName, LauncherWndProc, WS_OVERLAPPEDWINDOW,
                                         CW_USEDEFAULT, CW_USEDEFAULT, 240, 320};
  const int result = VideoMail::RunPlayerWindow(spec, &g_host, [&] { sharing = std::make_unique<WindowSharing>(); });
  return result < 0 ? 0 : result;
}

}  // namespace

int main(int argc, char** argv) {
  g_savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  g_cursorSaved = true;
  const int result = LauncherMain(argc, argv);
  RestoreCursor();
  return result;
}
