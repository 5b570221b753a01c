// captureview [OPTION_TEXT]
//
// The capture window alone in a window of its own, over the cameras found (the synthetic camera
// and microphone when there are none): for looking at its preview, status strip, toolbar and
// menus, and for screenshots. OPTION_TEXT is the capture control's option text (name="value"
// pairs, for example toolbar="1"). Closing the window ends the program. It needs a display: without
// one it says so and ends. A run that lost the presets its wizard saved ends with 7 in place of 0.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "Capture/Window/CaptureWindow.h"
#include "Capture/Window/Snapshot.h"
#include "platform/com/Runtime.h"
#include "platform/core/Paths.h"
#include "platform/core/ProgramUsage.h"
#include "platform/registry/LostSettings.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/StopSignalClose.h"
#include "platform/ui/Ui.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

using namespace platform;

namespace {

constexpr const char* kFrameClass = "CaptureViewFrame";
constexpr const char* kTitle = "Capture view";
// It ended as with 0, but presets it saved were lost: the registry could not be written (the file
// and the reason are on standard error).
constexpr int kExitSettingsNotSaved = 7;

// The capture window, which fills the frame's client area and lays out its toolbar, preview and
// status strip at every size the frame is given.
HWND g_view = nullptr;

LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (g_view != nullptr && wParam != SIZE_MINIMIZED)
        MoveWindow(g_view, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_DESTROY:
      g_view = nullptr;
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (AnswerHelp(argc, argv, "usage: captureview [OPTION_TEXT]\n")) return 0;
  const std::string options = argc > 1 ? argv[1] : "toolbar=\"1\"";
  // A stop signal closes the frame as its close does: the capture window saves its settings.
  static std::atomic<HWND> frameWindow{nullptr};
  CloseOnStopSignals({"captureview", [] { return frameWindow.load(); }});
  if (!StartDisplay(WithoutDisplay::kCannotRun)) return kExitNoDisplay;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The compressor lies in the library folder beside this program's folder.
  Capture::Snapshot::SetCompressorFolder(ModuleDirOf(nullptr) + "/../lib");
  WNDCLASS wc;
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = kFrameClass;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClass(&wc);
  HWND frame = CreateWindowEx(0, kFrameClass, kTitle, WS_OVERLAPPEDWINDOW, 40, 40, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  std::unique_ptr<Capture::CCaptureWindow> view(
      Capture::CCaptureWindow::CreateView(SW_SHOW, frame, options.c_str(), nullptr));
  if (!view) {
    std::fprintf(stderr, "captureview: the capture window could not be made\n");
    return 1;
  }
  // The frame fits around the capture window, which sized itself to its preview.
  g_view = view->Window();
  RECT inner;
  GetWindowRect(view->Window(), &inner);
  RECT outer{0, 0, inner.right - inner.left, inner.bottom - inner.top};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  SetWindowPos(frame, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(frame, SW_SHOW);
  frameWindow = frame;
  // Test drivers may work its windows (TARVO_AUTOMATION).
  std::unique_ptr<AutomationEndpoint> automation = AutomationEndpoint::StartFromEnvironment();
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  frameWindow = nullptr;
  automation.reset();
  view.reset();
  CoUninitialize();
  StopDisplayBackend();
  return TellLostSettings("captureview", 0, 0, kExitSettingsNotSaved);
} catch (...) {
  return platform::EndOnEscapedException("captureview", 1);
}
