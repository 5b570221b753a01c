// The other process of the ipc tests. Commands:
//   set-event NAME                 opens the event NAME and sets it; 2 when none exists
//   hold-mutex NAME READY          creates the mutex NAME owned, sets the event READY, waits
//   window CLASS TITLE READY       shows a window, shares it, sets READY and runs its loop; the
//                                  message "TarvoCam10Close" ends it with exit code 7
//   post CLASS TITLE MESSAGE       posts the registered message MESSAGE to the window found;
//                                  2 when none is found, 3 when the post is refused
// Waits last at most kLongestWaitMs, so that a test that failed leaves nothing running.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/ui/WindowClasses.h"
#include "platform/win32/WindowStyles.h"

using namespace platform;

namespace {

constexpr uint32_t kLongestWaitMs = 20000;
constexpr int kClosedByMessage = 7;
constexpr UINT_PTR kGiveUpTimer = 1;

const UINT g_closeMessage = RegisterWindowMessage("TarvoCam10Close");

bool SetNamed(const char* name) {
  std::unique_ptr<NamedEvent> event = NamedEvent::Open(name);
  if (!event) return false;
  event->Set();
  return true;
}

LRESULT PeerWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_closeMessage) {
    PostQuitMessage(kClosedByMessage);
    return 0;
  }
  if (message == WM_TIMER && wParam == kGiveUpTimer) {
    PostQuitMessage(1);
    return 0;
  }
  return DefWindowProc(w, message, wParam, lParam);
}

int RunWindow(const char* className, const char* title, const char* ready) {
  WNDCLASS wc{};
  wc.lpfnWndProc = PeerWindowProc;
  wc.lpszClassName = className;
  if (RegisterClass(&wc) == 0) return 3;
  HWND w = CreateWindow(className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                        nullptr, nullptr);
  if (w == nullptr) return 3;
  SetTimer(w, kGiveUpTimer, kLongestWaitMs, nullptr);
  WindowSharing sharing;
  if (!sharing.Active() || !SetNamed(ready)) return 3;
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  DestroyWindow(w);
  return static_cast<int>(msg.wParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "set-event") == 0) return SetNamed(argv[2]) ? 0 : 2;
  if (argc == 4 && std::strcmp(argv[1], "hold-mutex") == 0) {
    std::unique_ptr<NamedMutex> mutex = NamedMutex::Create(argv[2], true);
    if (!mutex || !mutex->Owned() || !SetNamed(argv[3])) return 3;
    Event never(EventKind::Manual);
    never.Wait(kLongestWaitMs);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "window") == 0) return RunWindow(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "post") == 0) {
    const WindowAddress window = FindSharedWindow(argv[2], argv[3]);
    if (!window.Valid()) return 2;
    return PostMessage(window, RegisterWindowMessage(argv[4]), 0, 0) ? 0 : 3;
  }
  std::fprintf(stderr,
               "usage: ipc_peer set-event NAME | hold-mutex NAME READY | window CLASS TITLE READY | post "
               "CLASS TITLE MESSAGE\n");
  return 64;
}
