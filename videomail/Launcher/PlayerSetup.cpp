/*
 * Runs a window that hosts the player control and passes the control its message. RunPlayerWindow
 * owns the host and lends it through the caller's pointer, by which the window procedure creates
 * the control and calls HandMessageToPlayer. A refusal comes back as a code that PlayerSetUpText
 * puts into words. The pointer is null again once RunPlayerWindow returns, so nothing may use the
 * host after that.
 */
#include "videomail/Launcher/PlayerSetup.h"

#include "platform/ce/HandheldScreen.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/ui/Ui.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "rv_pocket/Control/TarvoXCtrl.h"

namespace VideoMail {
namespace {

using namespace platform;

// A missing key still travels as a string: the type is VT_BSTR and only its pointer is null.
Variant TextOrNull(const char* text) {
  if (text) return Variant(text);
  Variant value;
  value.Get()->vt = VT_BSTR;
  value.Get()->bstrVal = nullptr;
  return value;
}

}  // namespace

int HandMessageToPlayer(ControlHost& host, const Transport::CParamList& parameters) {
  const Variant mode(1);
  if (FAILED(host.SetProperty(RvPocket::DISPID_TarvoXCtrl_mode, *mode.Get()))) return kModeRefused;
  const Variant translator = TextOrNull(parameters.Find("translator"));
  if (FAILED(host.SetProperty(RvPocket::DISPID_TarvoXCtrl_Translator, *translator.Get())))
    return kTranslatorRefused;
  const Variant server = TextOrNull(parameters.Find("server"));
  if (FAILED(host.SetProperty(RvPocket::DISPID_TarvoXCtrl_src, *server.Get()))) return kServerRefused;
  // Named locals, because InvokeMethod receives raw pointers into both variants and they must live
  // until it returns.
  const Variant uin = TextOrNull(parameters.Find("uin")), guid = TextOrNull(parameters.Find("guid"));
  if (FAILED(host.InvokeMethod(RvPocket::DISPID_TarvoXCtrl_LoadVMail, {uin.Get(), guid.Get()})))
    return kLoadRefused;
  return kPlayerReady;
}

const char* PlayerSetUpText(int result) {
  switch (result) {
    case kPlayerReady: return "the player control took the message";
    case kNoPlayerControl: return "the player control could not be made (librv_pocket.so not registered, or it failed)";
    case kModeRefused: return "the player control refused its video-mail mode";
    case kTranslatorRefused: return "the player control refused the message's translator address";
    case kServerRefused: return "the player control refused the message's server";
    case kLoadRefused: return "the player control refused to load the message (its user number or id)";
    default: return "the player control refused the message";
  }
}

int RunPlayerWindow(const PlayerWindowLayout& layout, ControlHost** host,
                    const std::function<void()>& beforeLoop) {
  UseDisplayBackend();  // without a display the window runs headless
  ce::UseHandheldScreen();
  OleInitialize(nullptr);
  ControlHost player;
  *host = &player;
  WNDCLASSEX wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = layout.procedure;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = layout.className;
  RegisterClassEx(&wc);
  int result = -1;
  HWND window = CreateWindowEx(0, layout.className, layout.title, layout.style | WS_VISIBLE, layout.x,
                               layout.y, layout.width, layout.height, nullptr, nullptr, nullptr, nullptr);
  if (window) {
    if (beforeLoop) beforeLoop();
    ShowWindow(window, SW_SHOW);
    MSG msg{};
    // GetMessage gives 0 for WM_QUIT and -1 on an error, so the test for more than 0 ends the loop
    // on both.
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    // The code given to PostQuitMessage, for instance 5 (kMailgateNotPlayed) from mailgate when
    // the control refused the message.
    result = static_cast<int>(msg.wParam);
    // A loop ended by the window's OK leaves the window: it goes now, so that a later start
    // does not find it and hand over to a player that is no longer there.
    if (IsWindow(window)) {
      DestroyWindow(window);
      // The loop has ended already: a quit the window posts as it goes is not for a later loop.
      PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
  }
  // The control is a COM object and has to go before OleUninitialize. The programs' OK handlers
  // have destroyed it already by then, so DestroyControl must bear being called twice.
  player.DestroyControl();
  *host = nullptr;
  OleUninitialize();
  StopDisplayBackend();
  return result;
}

}  // namespace VideoMail
