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

namespace {

using namespace platform;

constexpr const char* kWindowName = "Tarvo Video Mail";
constexpr UINT_PTR kSetUpTimer = 777;
constexpr UINT kSetUpDelayMs = 500;
constexpr UINT_PTR kForegroundTimer = 778;
constexpr UINT kForegroundPeriodMs = 1000;
constexpr UINT kPlayCommand = 104;
constexpr int kControlId = 1;
// The video-mail web page opened without a descriptor; TARVO_MAIL_PAGE sets another.
constexpr const char* kDefaultMailPage = "http://127.0.0.1/tarvoce";

// SetUpPlayerControl results.
constexpr int kSetUpOk = 0;
constexpr int kNoControl = -3;
constexpr int kNoDescriptor = -4;
constexpr int kModeRefused = -61;
constexpr int kTranslatorRefused = -7;
constexpr int kServerRefused = -8;
constexpr int kLoadRefused = -9;

std::unique_ptr<Transport::CParamList> g_descriptor;
ControlHost* g_host = nullptr;
HCURSOR g_savedCursor = nullptr;
bool g_cursorSaved = false;

void RestoreCursor() {
  if (!g_cursorSaved) return;
  SetCursor(g_savedCursor);
  g_cursorSaved = false;
}

// A missing key gives a null text, which the control refuses.
Variant TextOrNull(const char* text) {
  Variant value;
  if (text) return Variant(text);
  value.Get()->vt = VT_BSTR;
  value.Get()->bstrVal = nullptr;
  return value;
}

int SetUpPlayerControl(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  if (FAILED(g_host->CreateControl(RvPocket::CLSID_TarvoXCtrl, "", WS_CHILD | WS_VISIBLE, client, window, kControlId)))
    return kNoControl;
  SetWindowLongPtr(window, GWL_STYLE, GetWindowLongPtr(window, GWL_STYLE) | WS_CLIPCHILDREN);
  if (!g_descriptor) return kNoDescriptor;
  const Variant mode(1);
  if (FAILED(g_host->SetProperty(RvPocket::DISPID_TarvoXCtrl_mode, *mode.Get()))) return kModeRefused;
  const Variant translator = TextOrNull(g_descriptor->Find("translator"));
  if (FAILED(g_host->SetProperty(RvPocket::DISPID_TarvoXCtrl_Translator, *translator.Get()))) return kTranslatorRefused;
  const Variant server = TextOrNull(g_descriptor->Find("server"));
  if (FAILED(g_host->SetProperty(RvPocket::DISPID_TarvoXCtrl_src, *server.Get()))) return kServerRefused;
  const Variant uin = TextOrNull(g_descriptor->Find("uin")), guid = TextOrNull(g_descriptor->Find("guid"));
  if (FAILED(g_host->InvokeMethod(RvPocket::DISPID_TarvoXCtrl_LoadVMail, {uin.Get(), guid.Get()}))) return kLoadRefused;
  return kSetUpOk;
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
        if (setUp != kSetUpOk) std::fprintf(stderr, "mailgate: the player was not set up (%d)\n", setUp);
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

// Opens the video-mail page in the desktop's browser, without a shell.
void OpenMailPage() {
  const char* page = std::getenv("TARVO_MAIL_PAGE");
  const std::string url = page && *page ? page : kDefaultMailPage;
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;
  ProcessStart how;
  how.searchPath = true;
  how.quiet = true;
  StartDetachedProcess({"xdg-open", url}, how);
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
    OpenMailPage();
    return 0;
  }
  std::string text;
  if (VideoMail::FetchDescriptor(argv[1], text) == VideoMail::kDescriptorOk)
    g_descriptor = Transport::CParamList::Create(text.c_str());

  UseDisplayBackend();  // without a display the window runs headless
  OleInitialize(nullptr);
  ControlHost host;
  g_host = &host;
  WNDCLASSEX wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = LauncherWndProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kWindowName;
  RegisterClassEx(&wc);
  HWND window = CreateWindowEx(0, kWindowName, kWindowName, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                               CW_USEDEFAULT, 240, 320, nullptr, nullptr, nullptr, nullptr);
  if (!window) return 0;
  WindowSharing sharing;  // so that a second launcher finds this one
  ShowWindow(window, SW_SHOW);
  MSG msg{};
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  host.DestroyControl();
  g_host = nullptr;
  OleUninitialize();
  StopDisplayBackend();
  return static_cast<int>(msg.wParam);
}

}  // namespace

int main(int argc, char** argv) {
  g_savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  g_cursorSaved = true;
  const int result = LauncherMain(argc, argv);
  RestoreCursor();
  return result;
}
