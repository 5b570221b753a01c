#pragma once
// The program's main window: a skinned dialog that hosts the capture control, drives the
// broadcast through the relay's object broker (retranslator, channel and channel options) and
// restarts a dropped broadcast. Remote events of the channel options arrive on a broker thread
// and come to the dialog only as posted messages.
#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>

#include "kernel/base/Events.h"
#include "kernel/broker/EventSink.h"
#include "kernel/broker/PipeManager.h"
#include "platform/comhost/ControlHost.h"
#include "platform/ui/framework/Controls.h"
#include "relay/Stubs/RelayStubs.h"
#include "zprlite/App/App.h"
#include "zprlite/App/SettingsPages.h"
#include "zprlite/Skin/SkinButton.h"
#include "zprlite/Skin/SkinDlg.h"

namespace ZPRLite {

inline constexpr int kMainDialogId = 102;
inline constexpr int kMainMenuId = 129;
inline constexpr int kCaptureControlId = 1006;
inline constexpr platform::UINT_PTR kRestartTimer = 531;
inline constexpr platform::UINT kRestartPeriodMs = 5000;
// While a channel is held, whether it and its broker connection still stand is looked at this
// often: a connection that breaks sends no event.
inline constexpr platform::UINT_PTR kChannelWatchTimer = 532;
inline constexpr platform::UINT kChannelWatchPeriodMs = 1000;
// Unattended, a lost channel is made again in at most this many restarts (one per
// kRestartPeriodMs); then the program ends with kExitChannelRefused.
inline constexpr int kUnattendedRestartTries = 6;
// After a stop, the relay gets this long to let the channel go before Start shows up again.
inline constexpr uint32_t kStopSettleMs = 1000;
// The main dialog's broker calls block the window: each connect, handshake and call is bounded.
inline constexpr uint32_t kMainConnectLimitMs = 5000;
inline constexpr uint32_t kMainCallLimitMs = 10000;
// A remote writer's frame rate is kept at most this long.
inline constexpr size_t kMaxFpsText = 32;

inline constexpr const char* kControlFailedText = "Unable to initialize capture control.";
inline constexpr const char* kNoCaptureDeviceText = "No camera or microphone could be started.";
inline constexpr const char* kLogoFile = "Skins/Default/Logo.jpg";

// Set by a Start click, cleared by a Stop click: the user wants to broadcast.
extern int g_bBroadcast;

class CDlg : public CSkinDlg, public ZPRKernel::EventSink {
 public:
  explicit CDlg(platform::CWnd* parent = nullptr);
  ~CDlg() override;

  platform::BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void DoDataExchange(platform::CDataExchange* dx) override;

  // The broker thread's event: posts g_uiSettingsChanged.
  int HandleEvent(ZPRKernel::AsyncMessage& message) override;

  // The admin password the channel is made and administered with: the AdminPassword setting, or
  // while that is empty a secret of this run's own. The relay lets only the creating connection
  // administer a channel without admin password, and a new connection after a broken one would
  // be a stranger to it.
  std::string ChannelAdminPassword() const;
  std::string BuildChannelOptions() const;
  std::string BuildControlOptions() const;
  std::string GetBrokerAddress() const;
  std::string GetMediaAddress() const;
  void SetStatusText(const char* text);
  // A failure: the status line shows statusText and the reason goes to standard error; in an
  // unattended run an exit code other than kExitDone ends the program, as nothing is left to do.
  void ReportFailure(const char* statusText, const std::string& reason, int exitCode = kExitDone);
  std::string StatusText(int part) const;
  // Sets the status bar's five parts for a port text of this length.
  void LayOutStatusParts(const std::string& port);
  // The width of a status bar part that shows the widest of texts whole, at least `least`.
  int StatusPartWidth(std::initializer_list<const char*> texts, int least, bool borderless) const;
  void UpdateServerStatus();

  // The user and password of the login (the program's application object gives them).
  std::string m_strUserName;
  std::string m_strPassword;
  // Shortened by tests.
  uint32_t m_nStopSettleMs = kStopSettleMs;

  CSkinButton m_btnBroadcastSettings, m_btnCaptureSettings, m_btnSecuritySettings, m_btnAuto, m_btnPreviewOn,
      m_btnPreviewOff, m_btnStart;
  platform::ControlHost m_wndCapture;
  platform::CStatusBarCtrl m_wndStatus;
  std::unique_ptr<CSecuritySettingsDlg> m_pSecurityPage;
  std::unique_ptr<CCaptureSettingsDlg> m_pCapturePage;
  std::unique_ptr<CBroadcastPublicDlg> m_pPublicPage;
  std::unique_ptr<CBroadcastLocalDlg> m_pLocalPage;
  CCommonDlg* m_pBroadcastPage = nullptr;
  int m_bPagesCreated = 0;
  // Where the dialog's top left stood when the pages were last placed by it.
  platform::POINT m_pagesPlacedFrom{};
  int m_bSending = 0;
  ZPRKernel::RefPtr<ZPRRelay::RetranslatorStub> m_pRetranslator;
  ZPRKernel::RefPtr<ZPRRelay::ChannelStub> m_pChannel;
  ZPRKernel::RefPtr<ZPRRelay::ChannelOptionsStub> m_pChannelOptions;

 protected:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;
  platform::BOOL OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  // 0, or kNoCaptureControl when the control cannot be made, run, given its options or hosted.
  static constexpr int kNoCaptureControl = -1;
  int CreateCaptureControl(const platform::RECT& place);
  void CreateStatusBar();
  void CreatePages();
  void ShowOnly(CCommonDlg* page);
  void StartStopClick();
  void OnStartBroadcast();
  void OnStopBroadcast();
  void OnSettingsChanged();
  void OnContinueBroadcast();
  void OnState(int32_t state);
  // After the control was made or started: when the last state it reported meanwhile shows it
  // capturing neither pictures nor sound, the failure is reported (and ends an unattended run).
  void CheckCapturing();
  void OnTimer(platform::UINT_PTR id);
  void OnApplyPage(int templateId);
  void OnMovePage(int templateId);
  void OnShowWindow();
  void OnMove();
  void OnDevices();
  void OnExit();
  void OnClose();
  void CloseCleanup();
  // 0 bound, kNoStub (no memory), or kNotBound (the status line says why; the retry timer runs
  // when Auto is down).
  static constexpr int kNoStub = -1;
  static constexpr int kNotBound = -2;
  int ConnectRetranslator();
  // What the retranslator's CreateChannel answers when the login is refused.
  static constexpr int kLoginNoSuchUser = -1;
  static constexpr int kLoginInvalidPassword = -2;
  // 0 the channel and its options are bound, or one of these; the status line names a refused
  // login and a channel that could not be bound.
  static constexpr int kNoRetranslator = -1;
  static constexpr int kNoSuchUser = -2;
  static constexpr int kInvalidPassword = -3;
  static constexpr int kLoginFailed = -4;  // any other refusal
  static constexpr int kChannelNotBound = -5;
  static constexpr int kOptionsNotBound = -6;
  int CreateChannel();
  // 0, kNoChannel, kOptionsRefused by the channel, or kOptionsObjectNotBound.
  static constexpr int kNoChannel = -1;
  static constexpr int kOptionsRefused = -2;
  static constexpr int kOptionsObjectNotBound = -5;
  int BindChannelOptions();
  void PutChannelSettings();
  void CloseChannel();
  // Timer: when the channel or its broker connection ended, OnChannelLost says so.
  void WatchChannel();
  // Treats the loss as a dropped broadcast: the control stops, the stubs go, and with Auto down
  // the restart timer runs (unattended, without Auto the run ends).
  void OnChannelLost(const std::string& statusText, const std::string& reason);
  // After a broken connection the relay may still hold the channel, which the restart closes
  // over its new connection before making it again: viewers would find the old one first.
  void CloseStaleChannel();
  void SendControlOptions();
  void ControlCall(platform::DISPID id);

  platform::HICON m_hIcon = nullptr;
  ZPRKernel::ManualEvent m_evStop{false};
  ZPRKernel::PipeManager m_pipeManager{1};
  platform::ControlEventTable m_events;
  std::string m_strLogo;
  // The admin password last written to the channel: closing the channel needs that one.
  std::string m_strChannelAdminPassword;
  // A lost channel the restart closes (its id and admin password), and the restarts made since
  // the loss.
  std::string m_strStaleChannelId;
  std::string m_strStaleAdminPassword;
  bool m_bChannelLost = false;
  int m_nRestartTries = 0;
  // Where the broker thread posts; cleared before the stubs go.
  std::atomic<platform::HWND> m_hNotify{nullptr};
  bool m_bClosed = false;
  // Why the capture control could not be made (the class factory's result), and in words with
  // what mends it ("" while there is a control).
  platform::HRESULT m_hrControl = 0;
  std::string m_strControlFailure;
  // The control's last reported state since the dialog began to listen for one.
  static constexpr int32_t kNoStateHeard = -1;
  int32_t m_nHeardState = kNoStateHeard;
};

}  // namespace ZPRLite
