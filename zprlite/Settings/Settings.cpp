/*
 * Keeps a cached copy of the user's settings, backed by the application profile. The constructor
 * fills the cache with built-in defaults, Load replaces them with what the profile holds, and from
 * then on getters are answered from memory. Setters go through Store, which updates the cached
 * field and the profile together. The mutex m_lock guards the cached fields, so threads may mix
 * getters, setters and Load on one object. The administrator's defaults bypass the cache: they are
 * fetched from the profile whenever asked for.
 */
#include "zprlite/Settings/Settings.h"

#include "platform/registry/AppProfile.h"

namespace ZPRLite {
namespace {

int ReadInt(const char* name, int defaultValue) {
  return platform::GetAppProfile().GetInt(kSettingsSection, name, defaultValue);
}

std::string ReadString(const char* name, const std::string& defaultText) {
  return platform::GetAppProfile().GetString(kSettingsSection, name, defaultText);
}

// The two overloads let the Store template pick the profile call from the field's type: an int
// ends in WriteInt, a string in WriteString.
void WriteValue(const char* name, int value) {
  platform::GetAppProfile().WriteInt(kSettingsSection, name, value);
}

void WriteValue(const char* name, const std::string& value) {
  platform::GetAppProfile().WriteString(kSettingsSection, name, value);
}

}  // namespace

std::string DefaultRegisterUrl() { return std::string("http://") + kMakerWebHost + "/register.aspx"; }

// The profile is not touched here, so getters called before Load answer with built-in defaults.
// The two passwords are missing from the list because they start as empty strings.
CSettings::CSettings()
    : m_strRegisterURL(DefaultRegisterUrl()),
      m_nLocalServerPort(kDefaultLocalServerPort),
      m_nPublicServerPort(kDefaultPublicServerPort),
      m_strPublicServerHost(kMakerConnectionHost),
      m_nIsPublic(kDefaultIsPublic),
      m_nUseViewerPassword(kDefaultUseViewerPassword),
      m_nUseColor(kDefaultUseColor),
      m_nUseAudio(kDefaultUseAudio),
      m_nBandwidth(kDefaultBandwidth),
      m_strFPS(kDefaultFps) {}

void CSettings::Load() {
  // The administrator's defaults are read outside the lock: they take it themselves.
  const int publicPortDefault = GetPublicServerPortDefault();
  const std::string publicHostDefault = GetPublicServerHostDefault();
  // Held until the end of Load, so a setter on another thread cannot slip in between two reads and
  // have its new value overwritten by an older one.
  std::lock_guard<std::mutex> hold(m_lock);
  m_strRegisterURL = ReadString("RegisterURL", DefaultRegisterUrl());
  m_nLocalServerPort = ReadInt("LocalServerPort", kDefaultLocalServerPort);
  // Three levels decide the port: the user's stored value, then the administrator's default, then
  // 8080. With 6000 stored and 7070 as the administrator's default the result is 6000; with
  // nothing stored it is 7070.
  m_nPublicServerPort = ReadInt("PublicServerPort", publicPortDefault);
  m_strPublicServerHost = ReadString("PublicServerHost", publicHostDefault);
  m_nIsPublic = ReadInt("IsPublic", kDefaultIsPublic);
  m_strViewerPassword = ReadString("ViewerPassword", "");
  m_strAdminPassword = ReadString("AdminPassword", "");
  m_nUseViewerPassword = ReadInt("UseViewerPassword", kDefaultUseViewerPassword);
  m_nUseColor = ReadInt("UseColor", kDefaultUseColor);
  m_nUseAudio = ReadInt("UseAudio", kDefaultUseAudio);
  // Kept as text so that a fraction such as "2.75" comes back exactly as it was written.
  m_strFPS = ReadString("FPS", kDefaultFps);
  m_nBandwidth = ReadInt("Bandwidth", kDefaultBandwidth);
}

template <typename T>
void CSettings::Store(T* field, const T& value, const char* name) {
  // std::mutex is not recursive: calling a getter or another setter while this is held would
  // deadlock.
  std::lock_guard<std::mutex> hold(m_lock);
  *field = value;
  WriteValue(name, *field);
}

// Getters return copies made under the lock, so a string stays valid when a setter changes the
// field later. Each call locks separately, so a host and a port read one after the other may
// straddle a change.
std::string CSettings::GetRegisterURL() const { return Locked(m_strRegisterURL); }
int CSettings::GetLocalServerPort() const { return Locked(m_nLocalServerPort); }
int CSettings::GetPublicServerPort() const { return Locked(m_nPublicServerPort); }
std::string CSettings::GetPublicServerHost() const { return Locked(m_strPublicServerHost); }
int CSettings::GetIsPublic() const { return Locked(m_nIsPublic); }
std::string CSettings::GetViewerPassword() const { return Locked(m_strViewerPassword); }
std::string CSettings::GetAdminPassword() const { return Locked(m_strAdminPassword); }
int CSettings::GetUseViewerPassword() const { return Locked(m_nUseViewerPassword); }
int CSettings::GetUseColor() const { return Locked(m_nUseColor); }
int CSettings::GetUseAudio() const { return Locked(m_nUseAudio); }
int CSettings::GetBandwidth() const { return Locked(m_nBandwidth); }
std::string CSettings::GetFPS() const { return Locked(m_strFPS); }

// The key text must match the one Load reads, or the stored value would be ignored after a
// restart. Values are stored as given, without a range check.
void CSettings::SetLocalServerPort(int value) { Store(&m_nLocalServerPort, value, "LocalServerPort"); }
void CSettings::SetPublicServerPort(int value) { Store(&m_nPublicServerPort, value, "PublicServerPort"); }
void CSettings::SetPublicServerHost(const std::string& value) {
  Store(&m_strPublicServerHost, value, "PublicServerHost");
}
void CSettings::SetIsPublic(int value) { Store(&m_nIsPublic, value, "IsPublic"); }
void CSettings::SetViewerPassword(const std::string& value) {
  Store(&m_strViewerPassword, value, "ViewerPassword");
}
void CSettings::SetAdminPassword(const std::string& value) {
  Store(&m_strAdminPassword, value, "AdminPassword");
}
void CSettings::SetUseViewerPassword(int value) { Store(&m_nUseViewerPassword, value, "UseViewerPassword"); }
void CSettings::SetUseColor(int value) { Store(&m_nUseColor, value, "UseColor"); }
void CSettings::SetUseAudio(int value) { Store(&m_nUseAudio, value, "UseAudio"); }
void CSettings::SetBandwidth(int value) { Store(&m_nBandwidth, value, "Bandwidth"); }
void CSettings::SetFPS(const std::string& value) { Store(&m_strFPS, value, "FPS"); }

int CSettings::GetPublicServerPortDefault() const {
  return ReadInt("PublicServerPortDefault", kDefaultPublicServerPort);
}

std::string CSettings::GetPublicServerHostDefault() const {
  return ReadString("PublicServerHostDefault", kMakerConnectionHost);
}

// The login defaults have no cached field and no setter. The host falls back to the same constant
// as the public server's host, while the ports differ: 8000 here, 8080 there.
std::string CSettings::GetLoginServerHostDefault() const {
  return ReadString("LoginServerHostDefault", kMakerConnectionHost);
}

int CSettings::GetLoginServerPortDefault() const {
  return ReadInt("LoginServerPortDefault", kDefaultLoginServerPort);
}

}  // namespace ZPRLite
