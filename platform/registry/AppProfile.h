#pragma once
// An application's profile in the registry: section keys below
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>, each holding the entries of one
// section as values: integers as REG_DWORD, texts as REG_SZ. Reads never create keys; writes
// create the keys they need. A program sets its profile once at start; the settings code and
// the registry helpers read it from anywhere.
#include <string>
#include <string_view>

namespace platform {

class AppProfile {
 public:
  AppProfile() = default;
  AppProfile(std::string registryKey, std::string profileName)
      : registryKey_(std::move(registryKey)), profileName_(std::move(profileName)) {}

  const std::string& RegistryKey() const { return registryKey_; }
  const std::string& ProfileName() const { return profileName_; }
  // "Software\<registry key>\<profile name>" below HKEY_CURRENT_USER; "" while no registry key
  // is set, and then every read gives its default and every write fails.
  std::string KeyPath() const;

  // A REG_DWORD entry, else the default (also for an entry of another type).
  int GetInt(std::string_view section, std::string_view entry, int defaultValue) const;
  // A REG_SZ entry up to its first zero, else the default.
  std::string GetString(std::string_view section, std::string_view entry, std::string_view defaultText) const;
  bool WriteInt(std::string_view section, std::string_view entry, int value) const;
  bool WriteString(std::string_view section, std::string_view entry, std::string_view text) const;
  bool DeleteEntry(std::string_view section, std::string_view entry) const;
  bool DeleteSection(std::string_view section) const;

 private:
  std::string SectionPath(std::string_view section) const;
  std::string registryKey_;
  std::string profileName_;
};

// The process's application profile (empty until set).
void SetAppProfile(const AppProfile& profile);
AppProfile GetAppProfile();

}  // namespace platform
