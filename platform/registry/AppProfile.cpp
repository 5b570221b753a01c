/*
 * Reads and writes an application's settings as registry values, and holds the one profile the
 * process shares. Each access builds the section's full path from the profile, opens or creates
 * that key for the single call and closes it again, so no key stays open between calls. An empty
 * path stands for a profile without a registry key and stops the call before it reaches the
 * registry.
 */
#include "platform/registry/AppProfile.h"

#include <mutex>

#include "platform/registry/Registry.h"

namespace platform {
namespace {

// Guards g_profile, which threads may set and read at the same time.
std::mutex g_profileLock;
AppProfile g_profile;

}  // namespace

std::string AppProfile::KeyPath() const {
  // Without this check the path would hold an empty component between two backslashes.
  if (registryKey_.empty()) return "";
  return "Software\\" + registryKey_ + "\\" + profileName_;
}

std::string AppProfile::SectionPath(std::string_view section) const {
  const std::string base = KeyPath();
  return base.empty() ? "" : base + "\\" + std::string(section);
}

int AppProfile::GetInt(std::string_view section, std::string_view entry, int defaultValue) const {
  const std::string path = SectionPath(section);
  ScopedKey key;
  uint32_t value = 0;
  if (path.empty() || RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key.Out()) != ERROR_SUCCESS ||
      RegQueryDword(key.Get(), entry, &value) != ERROR_SUCCESS)
    return defaultValue;
  // Undoes the cast in WriteInt: -1 is stored as 0xFFFFFFFF and comes back as -1.
  return static_cast<int>(value);
}

std::string AppProfile::GetString(std::string_view section, std::string_view entry,
                                  std::string_view defaultText) const {
  const std::string path = SectionPath(section);
  ScopedKey key;
  std::string text;
  if (path.empty() || RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key.Out()) != ERROR_SUCCESS ||
      RegQueryString(key.Get(), entry, &text) != ERROR_SUCCESS)
    return std::string(defaultText);
  return text;
}

bool AppProfile::WriteInt(std::string_view section, std::string_view entry, int value) const {
  const std::string path = SectionPath(section);
  ScopedKey key;
  return !path.empty() && RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_WRITE, key.Out()) == ERROR_SUCCESS &&
         RegSetDword(key.Get(), entry, static_cast<uint32_t>(value)) == ERROR_SUCCESS;
}

bool AppProfile::WriteString(std::string_view section, std::string_view entry, std::string_view text) const {
  const std::string path = SectionPath(section);
  ScopedKey key;
  return !path.empty() && RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_WRITE, key.Out()) == ERROR_SUCCESS &&
         RegSetString(key.Get(), entry, text) == ERROR_SUCCESS;
}

// Opens the key and does not create it, so deleting from a missing section fails and leaves no
// empty key behind.
bool AppProfile::DeleteEntry(std::string_view section, std::string_view entry) const {
  const std::string path = SectionPath(section);
  ScopedKey key;
  return !path.empty() && RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_WRITE, key.Out()) == ERROR_SUCCESS &&
         RegDeleteValue(key.Get(), entry) == ERROR_SUCCESS;
}

bool AppProfile::DeleteSection(std::string_view section) const {
  const std::string path = SectionPath(section);
  // Removes the section's key with everything below it. The check for an empty path matters here,
  // as the path would otherwise name HKEY_CURRENT_USER itself.
  return !path.empty() && RegDeleteTree(HKEY_CURRENT_USER, path) == ERROR_SUCCESS;
}

void SetAppProfile(const AppProfile& profile) {
  std::lock_guard<std::mutex> hold(g_profileLock);
  g_profile = profile;
}

AppProfile GetAppProfile() {
  // The copy is made under the lock, so a later SetAppProfile does not change what the caller
  // holds.
  std::lock_guard<std::mutex> hold(g_profileLock);
  return g_profile;
}

}  // namespace platform
