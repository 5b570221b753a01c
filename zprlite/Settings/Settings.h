#pragma once
// The capture-server program's settings: values of the application profile (section
// "Settings" unless said otherwise, see platform::AppProfile) with their defaults. The values
// the program changes are cached and written through at once; the administrator's defaults are
// read from the profile every time they are asked for and never written.
//
// The passwords are kept as the profile keeps every value: in the registry file under the
// per-user root, which only the user can read (mode 0600).
#include <mutex>
#include <string>

#include "platform/registry/SettingNames.h"

namespace ZPRLite {

using platform::kMakerConnectionHost;
using platform::kMakerWebHost;
using platform::kSettingsSection;

// Defaults of the values below.
inline constexpr int kDefaultLocalServerPort = 80;
inline constexpr int kDefaultPublicServerPort = 8080;
inline constexpr int kDefaultLoginServerPort = 8000;
inline constexpr int kDefaultIsPublic = 0;
inline constexpr int kDefaultUseViewerPassword = 0;
inline constexpr int kDefaultUseColor = 1;
inline constexpr int kDefaultUseAudio = 0;
inline constexpr int kDefaultBandwidth = 9600;
inline constexpr const char* kDefaultFps = "3.0";

// The sign-up page the login dialog opens: "/register.aspx" on the maker's web host.
std::string DefaultRegisterUrl();

// Safe to use from several threads: each call reads or writes under the object's lock.
class CSettings {
 public:
  CSettings();

  // Reads the cached values from the profile (FPS before Bandwidth). The two public-server
  // values default to the administrator's current defaults.
  void Load();

  std::string GetRegisterURL() const;
  int GetLocalServerPort() const;
  int GetPublicServerPort() const;
  std::string GetPublicServerHost() const;
  int GetIsPublic() const;
  std::string GetViewerPassword() const;
  std::string GetAdminPassword() const;
  int GetUseViewerPassword() const;
  int GetUseColor() const;
  int GetUseAudio() const;
  int GetBandwidth() const;
  std::string GetFPS() const;

  // Each stores the value and writes it to the profile at once.
  void SetLocalServerPort(int port);
  void SetPublicServerPort(int port);
  void SetPublicServerHost(const std::string& host);
  void SetIsPublic(int isPublic);
  void SetViewerPassword(const std::string& password);
  void SetAdminPassword(const std::string& password);
  void SetUseViewerPassword(int use);
  void SetUseColor(int use);
  void SetUseAudio(int use);
  void SetBandwidth(int bitsPerSecond);
  void SetFPS(const std::string& framesPerSecond);

  // The administrator's defaults, read from the profile on every call.
  int GetPublicServerPortDefault() const;
  std::string GetPublicServerHostDefault() const;
  std::string GetLoginServerHostDefault() const;
  int GetLoginServerPortDefault() const;

 private:
  template <typename T>
  T Locked(const T& field) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return field;
  }
  // Stores the value and writes it through, both under the lock, so that the profile ends with
  // the value the field holds.
  template <typename T>
  void Store(T* field, const T& value, const char* name);

  mutable std::mutex m_lock;
  std::string m_strRegisterURL;
  int m_nLocalServerPort;
  int m_nPublicServerPort;
  std::string m_strPublicServerHost;
  int m_nIsPublic;
  std::string m_strViewerPassword;
  std::string m_strAdminPassword;
  int m_nUseViewerPassword;
  int m_nUseColor;
  int m_nUseAudio;
  int m_nBandwidth;
  std::string m_strFPS;
};

}  // namespace ZPRLite
