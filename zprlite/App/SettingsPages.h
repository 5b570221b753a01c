#pragma once
// The four settings pages (local relay, public relay, capture, security) and the About dialog.
// The pages are modeless, skinned and owned by the main dialog, which shows one at a time and
// hears their Apply and their moves through registered messages.
#include <string>

#include "platform/ui/framework/Controls.h"
#include "zprlite/Skin/SkinButton.h"
#include "zprlite/Skin/SkinDlg.h"

namespace ZPRLite {

inline constexpr int kLocalPageId = 131;
inline constexpr int kPublicPageId = 132;
inline constexpr int kSecurityPageId = 133;
inline constexpr int kCapturePageId = 134;

inline constexpr int kMinPort = 20;
inline constexpr int kMaxPort = 65535;

inline constexpr const char* kInvalidPortText = "Invalid port value...";
inline constexpr const char* kNoAddressListText = "Unable to get IP list.";
inline constexpr const char* kAddressListHead = "IP address list:\n";
inline constexpr const char* kAvailableHead = "Your server is available on addresses:\n";
inline constexpr const char* kAvailableCaption = "Success";
inline constexpr const char* kNotAvailableText =
    "Failure. Port is not public available.\nBut you can try to provide to your party one of the address "
    "from IP "
    "list.";

struct BandwidthChoice {
  const char* label;
  int value;
};
inline constexpr BandwidthChoice kBandwidths[] = {
    {"GSM (9.6 kbit/s)", 9600},        {"Cell phone (wireless) (14.4 kbit/s)", 14400},
    {"Dial-up (20.0 kbit/s)", 20000},  {"Dial-up (28.8 kbit/s)", 28800},
    {"Dial-up (40.0 kbit/s)", 40000},  {"High speed wireless (GPRS) (50 kbit/s)", 50000},
    {"DSL, Cable (64 kbit/s)", 64000},
};

class CCommonDlg : public CSkinDlg {
 public:
  static platform::UINT s_uiApply;
  static platform::UINT s_uiMove;

  CCommonDlg(platform::UINT templateId, platform::CWnd* parent);
  platform::BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  // Posts the apply message to the parent with the template id.
  virtual void OnApply();
  // Loads the values from the settings again and shows them (only while the window exists).
  virtual void Reload() = 0;
  // Cancel: the stored values come back and the page hides.
  void OnCancel() override;
  void OnOK() override {}  // Enter does not close a page

  int Changed() const { return m_bChanged; }
  int TemplateId() const { return static_cast<int>(m_nIDTemplate); }

  CSkinButton m_btnApply, m_btnCancel;

 protected:
  platform::BOOL OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;
  // Validates and stores the page's values, setting m_bChanged: false when validation failed.
  virtual bool Store() = 0;
  // A command of the page's own; true when handled.
  virtual bool OnPageCommand(int) { return false; }

  int m_bChanged = 0;
  platform::HICON m_hIcon = nullptr;
};

class CBroadcastLocalDlg : public CCommonDlg {
 public:
  explicit CBroadcastLocalDlg(platform::CWnd* parent);
  void DoDataExchange(platform::CDataExchange* dx) override;
  void Reload() override;
  void OnIpList();
  void OnCheckAvailability();

  int m_nPort = 0;
  CSkinButton m_btnPublic, m_btnCheck, m_btnIpList;

 protected:
  bool Store() override;
  bool OnPageCommand(int id) override;
};

class CBroadcastPublicDlg : public CCommonDlg {
 public:
  explicit CBroadcastPublicDlg(platform::CWnd* parent);
  void DoDataExchange(platform::CDataExchange* dx) override;
  void Reload() override;
  virtual void OnDefault();

  std::string m_strHost;
  int m_nPort = 0;
  CSkinButton m_btnLocal, m_btnDefault;

 protected:
  bool Store() override;
  bool OnPageCommand(int id) override;
};

class CCaptureSettingsDlg : public CCommonDlg {
 public:
  explicit CCaptureSettingsDlg(platform::CWnd* parent);
  platform::BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  void Reload() override;

  int m_bColor = 0;
  int m_bAudio = 0;
  std::string m_strFps;
  int m_nBandwidth = 0;
  platform::CComboBox m_lstBandwidth;
  CSkinButton m_btnColor, m_btnAudio;

 protected:
  bool Store() override;
  bool OnPageCommand(int id) override;

 private:
  void Load();
  void FillList();
};

class CSecuritySettingsDlg : public CCommonDlg {
 public:
  explicit CSecuritySettingsDlg(platform::CWnd* parent);
  platform::BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  void Reload() override;

  std::string m_strViewerPassword;
  std::string m_strAdminPassword;
  int m_bUseViewerPassword = 0;
  CSkinButton m_btnUseViewerPassword;

 protected:
  bool Store() override;
  bool OnPageCommand(int id) override;

 private:
  void Load();
};

// The About box: plain, modal. "Logs" (and so Escape) opens the log configuration and leaves the
// dialog open.
class CAboutDlg : public platform::CDialog {
 public:
  CAboutDlg() : CDialog(100) {}
  void OnCancel() override;
};

}  // namespace ZPRLite
