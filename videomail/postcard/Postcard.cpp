#include "videomail/postcard/Postcard.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/ce/HandheldScreen.h"
#include "platform/comhost/ControlHost.h"
#include "platform/core/Paths.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "rv_pocket/Control/TarvoXCtrl.h"
#include "transport/Utils/ParamList.h"
#include "videomail/Launcher/Launcher.h"
#include "videomail/Launcher/PlayerSetup.h"

namespace VideoMail {
namespace {

using namespace platform;

constexpr const char* kFrameClass = "TarvoVideoMessage";
constexpr int kFrameWidth = 240;
constexpr int kFrameHeight = 320;
constexpr int IDI_APPLICATION_ICON = 128;
// Where the player control sits in the dialog, in dialog units.
constexpr RECT kPlayerPlace{7, 8, 7 + 126, 8 + 93};

ControlHost* g_host = nullptr;
std::unique_ptr<Transport::CParamList> g_parameters;
std::unique_ptr<NamedMutex> g_mutex;
// Set once the player took its message; Play and Stop act only then.
bool g_playerReady = false;
// Set when the player could not take the message and the dialog closed for it.
bool g_notPlayed = false;

UINT MakeActiveMessage() {
  static const UINT message = RegisterWindowMessage(kMakeActiveMessage);
  return message;
}

INT_PTR PlayerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      ce::SHINITDLGINFO info;
      info.dwMask = ce::SHIDIM_FLAGS;
      info.hDlg = dialog;
      info.dwFlags = ce::SHIDIF_DONEBUTTON | ce::SHIDIF_SIZEDLGFULLSCREEN;
      ce::SHInitDialog(&info);
      HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(IDI_APPLICATION_ICON));
      SendMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      SendMessage(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      RECT place = kPlayerPlace;
      MapDialogRect(dialog, &place);
      const int ready = SUCCEEDED(g_host->CreateControl(RvPocket::CLSID_TarvoXCtrl, "", WS_CHILD | WS_VISIBLE,
                                                        place, dialog, IDC_PLAYER))
                            ? HandMessageToPlayer(*g_host, *g_parameters)
                            : kNoPlayerControl;
      g_playerReady = ready == kPlayerReady;
      if (!g_playerReady) {
        // A dialog whose Play does nothing would wait for a person to close it, and headless for
        // nobody: the program says why and ends.
        MessageBox(dialog, (std::string("The message cannot be played: ") + PlayerSetUpText(ready) + ".").c_str(),
                   "Video Mail", MB_OK | MB_ICONEXCLAMATION);
        g_notPlayed = true;
        g_mutex.reset();
        g_host->DestroyControl();
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_PLAY:
          if (g_playerReady) g_host->InvokeMethod(RvPocket::DISPID_TarvoXCtrl_Play);
          return TRUE;
        case IDC_STOP:
          if (g_playerReady) g_host->InvokeMethod(RvPocket::DISPID_TarvoXCtrl_Stop);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          g_mutex.reset();
          g_playerReady = false;
          g_host->DestroyControl();
          EndDialog(dialog, IDOK);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// The frame only runs the dialog: its creation asks for it, and it closes when the dialog ends.
LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MakeActiveMessage()) {
    DialogBox(nullptr, MAKEINTRESOURCE(IDD_PLAYER), window, PlayerDialogProc);
    PostMessage(window, WM_CLOSE, 0, 0);
    return 0;
  }
  switch (message) {
    case WM_CREATE: PostMessage(window, MakeActiveMessage(), 0, 0); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

int PostcardMain(int argc, char** argv) {
  const std::string library = ExecutableDir() + "/../lib/librv_pocket.so";
  if (!RegisterPlayerLibrary(library)) {
    std::fprintf(stderr, "postcard: cannot register the player library %s\n", library.c_str());
    return kPostcardNotStarted;
  }
  if (argc < 2) {
    std::string why;
    if (OpenMailPage(&why)) return kPostcardDone;
    std::fprintf(stderr, "postcard: %s\n", why.c_str());
    return kExitPageNotOpened;
  }
  // Play and Stop wait for a person: the window needs a display.
  if (!StartDisplay(WithoutDisplay::kHeadlessIfAsked)) return kExitNoDisplay;
  g_mutex = NamedMutex::Create(RvPocket::kPlayerMutexName, true);
  // The arguments joined again read as one list of key="value" pairs.
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + " ";
  g_parameters = Transport::CParamList::Create(line.c_str());
  if (!g_parameters) {
    std::fprintf(stderr, "postcard: cannot read the message's keys from %s\n", line.c_str());
    g_mutex.reset();
    return kPostcardNotStarted;
  }
  const PlayerWindowLayout layout{kFrameClass, kPostcardFrameTitle, FrameProc,   WS_POPUP | WS_CAPTION, 0,
                                  0,           kFrameWidth,         kFrameHeight};
  g_notPlayed = false;
  const int result = RunPlayerWindow(layout, &g_host);
  g_mutex.reset();
  g_parameters.reset();
  g_playerReady = false;
  if (result < 0) {
    std::fprintf(stderr, "postcard: the message's window could not be made\n");
    return kPostcardNotStarted;
  }
  return g_notPlayed ? kPostcardNotPlayed : kPostcardDone;
}

}  // namespace VideoMail
