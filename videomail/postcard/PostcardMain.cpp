// postcard: plays one video message in a small window with the player control and the buttons
// Play and Stop. The player control starts it with the message's key="value" pairs as its
// arguments. It holds the mutex the player control looks for while it runs.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/core/Paths.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/shell/Process.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "rv_pocket/Control/TarvoXCtrl.h"
#include "transport/Utils/ParamList.h"
#include "videomail/Launcher/Launcher.h"
#include "videomail/Launcher/PlayerSetup.h"

namespace {

using namespace platform;

constexpr const char* kFrameClass = "TarvoVideoMessage";
constexpr const char* kTitle = "Video Mail";
constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kControlId = 100;
constexpr int kPlayButton = 1001;
constexpr int kStopButton = 1002;
// The control and the buttons, in pixels (the dialog's units at the handheld's font).
constexpr RECT kControlPlace{10, 13, 10 + 189, 13 + 151};
constexpr RECT kPlayPlace{20, 182, 20 + 75, 182 + 23};
constexpr RECT kStopPlace{119, 182, 119 + 75, 182 + 23};

ControlHost* g_host = nullptr;
std::unique_ptr<Transport::CParamList> g_parameters;
std::unique_ptr<NamedMutex> g_mutex;

HWND MakeButton(HWND parent, const char* text, int id, const RECT& r) {
  return CreateWindowEx(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, r.left, r.top, r.right - r.left,
                        r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                        nullptr);
}

LRESULT PlayerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      MakeButton(window, "Play", kPlayButton, kPlayPlace);
      MakeButton(window, "Stop", kStopButton, kStopPlace);
      HMENU bar = CreateMenu();
      if (bar) {
        AppendMenu(bar, MF_STRING, IDOK, "OK");
        SetMenu(window, bar);
      }
      if (SUCCEEDED(g_host->CreateControl(RvPocket::CLSID_TarvoXCtrl, "", WS_CHILD | WS_VISIBLE, kControlPlace, window,
                                          kControlId))) {
        const int ready = VideoMail::HandMessageToPlayer(*g_host, *g_parameters);
        if (ready != VideoMail::kPlayerReady) std::fprintf(stderr, "postcard: the player refused a step (%d)\n", ready);
      }
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kPlayButton) {
        g_host->InvokeMethod(RvPocket::DISPID_TarvoXCtrl_Play);
      } else if (LOWORD(wParam) == kStopButton) {
        g_host->InvokeMethod(RvPocket::DISPID_TarvoXCtrl_Stop);
      } else if (LOWORD(wParam) == IDOK) {
        g_mutex.reset();
        g_host->DestroyControl();
        PostQuitMessage(0);
      }
      return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}


}  // namespace

int main(int argc, char** argv) {
  if (!VideoMail::RegisterPlayerLibrary(ExecutableDir() + "/../lib/librv_pocket.so")) return 1;
  if (argc < 2) {
    VideoMail::OpenMailPage();
    return 0;
  }
  g_mutex = NamedMutex::Create(RvPocket::kPlayerMutexName, true);
  // The arguments joined again read as one list of key="value" pairs.
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + " ";
  g_parameters = Transport::CParamList::Create(line.c_str());
  if (!g_parameters) return 1;

  const VideoMail::PlayerWindowSpec spec{kFrameClass, kTitle, PlayerProc, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                         0, 0, kWidth, kHeight};
  if (VideoMail::RunPlayerWindow(spec, &g_host) < 0) return 1;
  g_mutex.reset();
  return 0;
}
