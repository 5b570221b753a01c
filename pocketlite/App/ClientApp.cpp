/*
 * Runs the main dialog from the frame's own message handler, inside the outer message loop.
 * CreateFrame posts a private message; handling it runs the dialog modally and then posts
 * WM_CLOSE, and the frame's destruction ends the loop. InitClientApp comes first because it sets
 * the profile that saved settings are read from.
 */
#include "pocketlite/App/ClientApp.h"

#include <atomic>

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/HtmlView.h"
#include "platform/registry/AppProfile.h"
#include "platform/ui/Ui.h"
#include "pocketlite/App/CallWindowMakers.h"
#include "pocketlite/App/ContactListDialog.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Link/Notice.h"

namespace PocketLite {

using namespace platform;

namespace {

constexpr const char* kFrameClass = "TarvoCamLiteFrame";
constexpr const char* kFrameTitle = "TarvoCam Lite";
std::atomic<HINSTANCE> g_module{nullptr};

}  // namespace

HINSTANCE ClientModule() { return g_module.load(); }
void SetClientModule(HINSTANCE module) { g_module = module; }

CAppFrameWindow::CAppFrameWindow() = default;
CAppFrameWindow::~CAppFrameWindow() = default;

bool CAppFrameWindow::CreateFrame() {
  // Runs once per process; later calls reuse the first result, as registering the same class name
  // again would fail.
  static const bool registered = [] {
    WNDCLASSEX wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = platform::DefWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kFrameClass;
    return RegisterClassEx(&wc) != 0;
  }();
  if (!registered) return false;
  if (!CreateEx(0, kFrameClass, kFrameTitle, WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{0, 0, 240, 320},
                nullptr, 0))
    return false;
  // Posted, so that the modal dialog starts from the message loop and not inside CreateFrame.
  PostMessage(MakeActiveMessage());
  return true;
}

LRESULT CAppFrameWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MakeActiveMessage()) {
    {
      // The inner block destroys the dialog, and with it the records it holds, before the frame is
      // told to close.
      CContactListDialog dialog(this);
      dialog.DoModal();
    }
    PostMessage(WM_CLOSE);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return CWnd::WindowProc(message, wParam, lParam);
}

// The frame lives on the stack of RunClientApp, so it must not delete itself here.
void CAppFrameWindow::PostNcDestroy() {}

bool InitClientApp() {
  ce::UseHandheldScreen();
  if (!ce::InitHTMLControl(ClientModule()))
    MessageBox(nullptr, LoadStringText(ClientModule(), IDS_HTML_FAILED).c_str(), "TarvoCam",
               MB_OK | MB_ICONSTOP);
  AfxSetAppName(kClientApplicationName);
  SetAppProfile(ClientProfile());
  MakeActiveMessage();
  RemoveConferenceMessage();
  RemoveMonitoringMessage();
  InstallCallWindowMakers();
  SetNoticeSink([](const std::string& text, const std::string& title) {
    platform::MessageBox(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
  });
  return true;
}

int RunClientApp() {
  if (!InitClientApp()) return 1;
  CAppFrameWindow frame;
  if (!frame.CreateFrame()) return 1;
  while (PumpMessage()) {
  }
  SetNoticeSink(nullptr);
  return 0;
}

}  // namespace PocketLite
