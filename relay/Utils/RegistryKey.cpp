/*
 * Reads, writes, lists and deletes registry data through one wrapper holding a root, a path and a
 * handle. Create and Open go through SetPath, which fixes the path that DeleteTree later deletes
 * by; value and listing calls use the open handle. Outcomes pass through Result into error_, where
 * NextSubkey and NextValue look for the end of a listing.
 */
#include "relay/Utils/RegistryKey.h"

#include "platform/registry/AppProfile.h"
#include "relay/Utils/PathUtils.h"

namespace ZPRRelay {

using namespace platform;

void RegistryKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

bool RegistryKey::SetPath(HKEY* root, const char* subkey) {
  // subkey must not point into this wrapper's own path_, which is emptied before subkey is
  // appended.
  path_.clear();
  Close();
  HKEY chosen = root ? *root : nullptr;
  if (!chosen) {
    chosen = HKEY_CURRENT_USER;
    path_ = GetAppProfile().KeyPath();
  }
  if (root) *root = chosen;
  AppendKeyPart(&path_, subkey);
  if (!root_) root_ = chosen;
  return true;
}

bool RegistryKey::Create(HKEY* root, const char* subkey, uint32_t access, uint32_t* disposition) {
  // The local copy receives SetPath's choice even when root is null, and the create call needs it.
  HKEY chosen = root ? *root : nullptr;
  SetPath(&chosen, subkey);
  if (root) *root = chosen;
  return Result(RegCreateKeyEx(chosen, path_, access, &key_, disposition));
}

bool RegistryKey::Open(HKEY* root, const char* subkey, uint32_t access) {
  HKEY chosen = root ? *root : nullptr;
  SetPath(&chosen, subkey);
  if (root) *root = chosen;
  return Result(RegOpenKeyEx(chosen, path_, access, &key_));
}

bool RegistryKey::SetString(const char* name, const char* text) {
  return Result(RegSetString(key_, name ? name : "", text ? text : ""));
}

bool RegistryKey::SetDword(const char* name, uint32_t value) {
  return Result(RegSetDword(key_, name ? name : "", value));
}

std::string RegistryKey::GetString(const char* name, const char* defaultText) {
  const std::string fallback = defaultText ? defaultText : "";
  const std::string valueName = name ? name : "";
  uint32_t type = 0, size = 0;
  // The first query asks only for the size, so the second can fill a buffer that fits.
  if (!Result(RegQueryValueEx(key_, valueName, &type, nullptr, &size)) || size == 0) return fallback;
  std::string bytes(size, '\0');
  if (!Result(RegQueryValueEx(key_, valueName, &type, reinterpret_cast<uint8_t*>(bytes.data()), &size)))
    return fallback;
  bytes.resize(size);
  // A stored "abc" plus its zero is 4 bytes and gives "abc"; without a zero, find returns npos and
  // the whole text stays.
  return bytes.substr(0, bytes.find('\0'));
}

std::string RegistryKey::EnumSubkey(uint32_t* index) {
  std::string name;
  if (!Result(RegEnumKeyEx(key_, *index, &name))) return "";
  ++*index;
  return name;
}

bool RegistryKey::NextSubkey(uint32_t* index, std::string* name) {
  *name = EnumSubkey(index);
  return error_ == ERROR_SUCCESS;
}

std::string RegistryKey::EnumValueName(uint32_t* index, bool includeUnnamed) {
  std::string name;
  while (Result(RegEnumValue(key_, *index, &name))) {
    // Advancing before the name test lets the loop step over an unnamed value.
    ++*index;
    if (!name.empty() || includeUnnamed) return name;
  }
  return "";
}

bool RegistryKey::NextValue(uint32_t* index, std::string* name) {
  *name = EnumValueName(index, false);
  return error_ == ERROR_SUCCESS;
}

bool RegistryKey::DeleteTree(bool recurse) {
  if (recurse) {
    // Each deletion shifts the enumeration, so it starts again at index 0 every time.
    std::string name;
    uint32_t index = 0;
    while (NextSubkey(&index, &name)) {
      if (!DeleteSubkey(name.c_str(), true)) return false;
      index = 0;
    }
  }
  // Deletion goes by root_ and path_, which Close leaves alone, so the handle is no longer needed.
  Close();
  return Result(RegDeleteKey(root_, path_));
}

bool RegistryKey::DeleteSubkey(const char* name, bool recurse) {
  RegistryKey child;
  std::string childPath = path_;
  AppendKeyPart(&childPath, name);
  HKEY root = root_;
  // With a non-null root SetPath takes childPath as it stands; a null one would put the profile
  // path in front.
  child.Open(&root, childPath.c_str(), KEY_READ);
  const bool deleted = child.DeleteTree(recurse);
  // Copies the child's outcome so that this wrapper's LastError() explains a failed deletion.
  error_ = child.LastError();
  return deleted;
}

}  // namespace ZPRRelay
