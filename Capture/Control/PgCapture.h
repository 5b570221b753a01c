#pragma once
// CPgCapture: the capture control a host drives live capture through. The control is a thin
// shell around one capture window (CCaptureWindow, a child filling the control's window) that
// lives while the control's window does:
// it keeps the option text the host gives it, forwards its methods to the engine, turns the
// host's chat codes into engine calls and reports the engine's capture state to the host as the
// event onstate (one 4-byte integer, the bits of PgXCapture.h).
//
// Apartment-threaded: every method, the window and onstate run on the host's thread. The one
// persisted property is the option text ("Options").
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Capture/Interfaces/PgXCapture.h"
#include "Capture/Presets/PresetsStorage.h"
#include "Capture/Window/CaptureWindow.h"
#include "Capture/Wizard/SetupWizard.h"
#include "platform/comhost/WindowedControl.h"

namespace Capture {

// ProgIDs and description under which the class is registered.
inline constexpr const char* kPgCaptureProgId = "TarvoXIE.PgCapture.1";
inline constexpr const char* kPgCaptureIndependentProgId = "TarvoXIE.PgCapture";
inline constexpr const char* kPgCaptureDescription = "PgXCapture Class";

class CPgCapture final : public platform::WindowedControl<CPgCapture, IPgXCapture>,
                         public platform::SingleTextPersistence,
                         public ICaptureStateSink {
 public:
  // The option text of a new control. Hosts replace it before the window is made.
  static constexpr const char* kDefaultOptions =
      "ch=\"138\" rk=\"test\" u=\"Administrator\" p=\"\" a=\"127.0.0.1:8554\" "
      "chaturl=\"http://127.0.0.1/chat\" "
      "chatw=\"490\" chath=\"320\" b=\"3000000\" fixmedia=\"y\" width=\"160\" height=\"120\" "
      "bandwidth=\"7000\" "
      "fps=\"3\" video=\"1\" audio=\"0\" ";
  // Chat codes of AddMessage.
  static constexpr int16_t kChatClientOn = 10;
  static constexpr int16_t kChatClientOff = 11;
  static constexpr int16_t kChatPrivateAccepted = 12;
  static constexpr int16_t kChatGoPublic = 13;
  static constexpr int16_t kChatSnapshot = 14;
  // The bandwidth a private session may ask for, in bits per second; a value outside is clamped.
  static constexpr int kMaxPrivateBandwidth = 3000000;
  // The name a moderator's snapshot carries.
  static constexpr const char* kModeratorShotName = "moderator";
  // Devices listed per kind when the library is loaded.
  static constexpr int kListedDevices = 10;

  // module: the lock count of the server that serves the class.
  CPgCapture(platform::IUnknown* outer, platform::ModuleLockCount* module);
  ~CPgCapture() override;

  // Library load and unload: the device lists are made once and freed at the end.
  static void Init();
  static void Free();

  platform::HRESULT NonDelegatingQueryInterface(platform::REFIID iid, void** out) override;
  DECLARE_IUNKNOWN

  // IChatSite
  platform::HRESULT AddMessage(int16_t Code, platform::BSTR Message, int16_t Length) override;
  platform::HRESULT put_Target(platform::IDispatch* target) override;
  // IPgXCapture
  platform::HRESULT get_Options(platform::BSTR* pVal) override;
  platform::HRESULT put_Options(platform::BSTR newVal) override;
  platform::HRESULT Start() override;
  platform::HRESULT Stop() override;
  platform::HRESULT Setup() override;
  platform::HRESULT TogglePreview() override;
  platform::HRESULT AVIPlay() override;
  platform::HRESULT AVIStop() override;
  platform::HRESULT SendShot(platform::BSTR bszComment) override;
  // IPersistStreamInit
  platform::HRESULT GetClassID(platform::CLSID* clsid) override { return GetUserClassID(clsid); }
  // ICaptureStateSink: fires onstate.
  void OnState(int32_t state) override;

  // What tests read: the engine while the window exists, and the private-mode flag.
  CCaptureWindow* CaptureWindow() { return m_pCaptureWindow.get(); }
  int PrivateMode() const { return m_nPrivateMode.load(); }
  const std::string& OptionsText() const { return m_szOptions; }

 private:
  friend class platform::WindowedControl<CPgCapture, IPgXCapture>;

  platform::LRESULT OnMessage(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam) override;
  std::string PersistedText() override { return m_szOptions; }
  platform::HRESULT LoadPersistedText(const std::string& text) override;

  void OnCreate(platform::HWND window);
  // The capture window takes the control's whole client area.
  void FitCaptureWindow(platform::HWND window);
  void FinalRelease();
  void FreeCaptureWindow();
  platform::HRESULT OnPrivateAccepted(platform::BSTR message, int16_t length);
  platform::HRESULT OnGoPublic(platform::BSTR message, int16_t length);
  // The checks both private-session codes share; the text of the message on success.
  platform::HRESULT ReadChatText(platform::BSTR message, int16_t length, bool exactLength, std::string* text);
  // Stores and applies an option text.
  platform::HRESULT StoreOptions(const std::string& text);

  static platform::HRESULT SendShotMember(CPgCapture& self, const platform::DispatchArguments& args,
                                          platform::VARIANT*);
  static platform::HRESULT AddMessageMember(CPgCapture& self, const platform::DispatchArguments& args,
                                            platform::VARIANT*);
  static platform::HRESULT TargetMember(CPgCapture& self, const platform::DispatchArguments& args);
  // Hosts read the event's name from the class information.
  static constexpr const auto& kEventNames = kPgXCaptureEventNames;
  static constexpr platform::DispatchMember<CPgCapture> kMembers[] = {
      {.id = DISPID_PgXCapture_Options,
       .name = "Options",
       .get = TextGet<&CPgCapture::get_Options>,
       .put = TextPut<&CPgCapture::put_Options>},
      {.id = DISPID_PgXCapture_Start, .name = "Start", .method = Method<&CPgCapture::Start>},
      {.id = DISPID_PgXCapture_Stop, .name = "Stop", .method = Method<&CPgCapture::Stop>},
      {.id = DISPID_PgXCapture_Setup, .name = "Setup", .method = Method<&CPgCapture::Setup>},
      {.id = DISPID_PgXCapture_TogglePreview,
       .name = "TogglePreview",
       .method = Method<&CPgCapture::TogglePreview>},
      {.id = DISPID_PgXCapture_AVIPlay, .name = "AVIPlay", .method = Method<&CPgCapture::AVIPlay>},
      {.id = DISPID_PgXCapture_AVIStop, .name = "AVIStop", .method = Method<&CPgCapture::AVIStop>},
      {.id = DISPID_PgXCapture_SendShot, .name = "SendShot", .arguments = 1, .method = SendShotMember},
      {.id = DISPID_ChatSite_AddMessage, .name = "AddMessage", .arguments = 3, .method = AddMessageMember},
      {.id = DISPID_ChatSite_Target, .name = "Target", .put = TargetMember},
  };

  // The presets and the setup wizard over them, which the capture window runs when a broadcast
  // has no fixed media; they outlive the window.
  CPresetsStorage m_Presets;
  CSetupWizard m_Wizard{m_Presets};
  CaptureWindowPtr m_pCaptureWindow;
  std::string m_szOptions = kDefaultOptions;
  platform::ComPtr<platform::IDispatch> m_lpTargetDisp;
  std::optional<std::string> m_szChannel;
  std::optional<std::string> m_szRefKey;
  // Whether a viewer's private session runs; the capture threads read it.
  std::atomic<int> m_nPrivateMode{0};
};

}  // namespace Capture
