#pragma once
// The settings sheet with its "User" and "Server" pages, which keep the connection settings in
// the section "Settings" of the client's registry key.
#include <cstdint>
#include <string>

#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/WindowTypes.h"

namespace PocketLite {

// Setting names.
inline constexpr const char* kPortSetting = "Port";
inline constexpr const char* kServerSetting = "Server";
inline constexpr const char* kAutoConnectSetting = "AutoConnect";
inline constexpr const char* kVideoMailSetting = "VMail";
inline constexpr const char* kEmailSetting = "Email";
inline constexpr const char* kShowAlwaysSetting = "ShowAlways";
inline constexpr const char* kPasswordSetting = "Password";
inline constexpr const char* kStateSetting = "State";

// The default video-mail page: "http://" + the default server + "/tarvoce".
std::string DefaultVideoMailAddress();

class CServerOptionsPage : public platform::CPropertyPage {
 public:
  // Reads its values from the registry.
  CServerOptionsPage();

  int m_nPort;
  std::string m_ServerAddress;
  int m_nAutoConnect;
  std::string m_VideoMail;

  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DoDataExchange(platform::CDataExchange* dx) override;
};

class CUserOptionsPage : public platform::CPropertyPage {
 public:
  // Reads its values from the registry (the password only when ShowAlways is off).
  CUserOptionsPage();
  // Writes the chosen status as "State".
  ~CUserOptionsPage() override;

  std::string m_Email;
  int m_nShowAlways;
  std::string m_Password;
  uint32_t m_nState;

  BOOL OnApply() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DoDataExchange(platform::CDataExchange* dx) override;
};

class COptionsSheet : public platform::CPropertySheet {
 public:
  explicit COptionsSheet(platform::CWnd* parent);
  CServerOptionsPage m_ServerPage;
  CUserOptionsPage m_UserPage;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace PocketLite
