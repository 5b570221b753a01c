#pragma once
// Wraps an open registry key together with its root and path, remembering how its most recent
// call went. Operations return true on success and false on failure; LastError() tells why.
#include <cstdint>
#include <string>

#include "platform/registry/Registry.h"

namespace ZPRRelay {

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Empties the path and closes the key. A null *root (or a null root pointer) means
  // HKEY_CURRENT_USER and the path "Software\<registry key>\<profile name>" of the application's
  // profile, and *root is set to HKEY_CURRENT_USER; then subkey is appended with '\'. The first
  // root ever set is remembered for DeleteTree. Always true.
  bool SetPath(platform::HKEY* root, const char* subkey);

  // SetPath, then creates (or opens) the key with that access.
  bool Create(platform::HKEY* root, const char* subkey, uint32_t access = platform::KEY_ALL_ACCESS,
              uint32_t* disposition = nullptr);
  // SetPath, then opens the existing key with that access.
  bool Open(platform::HKEY* root, const char* subkey, uint32_t access = platform::KEY_READ);

  // A REG_SZ value of the text with its terminating zero.
  bool SetString(const char* name, const char* text);
  bool SetDword(const char* name, uint32_t value);
  // The text value up to its first zero; the default when it is missing, empty or unreadable.
  std::string GetString(const char* name, const char* defaultText);

  // The sub-key name at *index, which then advances; "" with *index unchanged at the end.
  std::string EnumSubkey(uint32_t* index);
  bool NextSubkey(uint32_t* index, std::string* name);
  // The value name at *index; *index advances past each value read. The unnamed value is
  // passed over unless includeUnnamed. "" at the end, with LastError() set.
  std::string EnumValueName(uint32_t* index, bool includeUnnamed);
  bool NextValue(uint32_t* index, std::string* name);

  // With recurse, deletes every sub-key (and theirs) first; then closes this key and deletes it
  // below the remembered root. A sub-key that cannot be deleted ends the work with false.
  bool DeleteTree(bool recurse);
  // Deletes the sub-key name (with recurse, its own sub-keys too) through a second wrapper.
  bool DeleteSubkey(const char* name, bool recurse);

  void Close();
  platform::HKEY Handle() const { return key_; }
  platform::HKEY Root() const { return root_; }
  const std::string& Path() const { return path_; }
  platform::LONG LastError() const { return error_; }

 private:
  bool Result(platform::LONG error) {
    error_ = error;
    return error == platform::ERROR_SUCCESS;
  }

  std::string path_;
  platform::HKEY key_ = nullptr;
  platform::HKEY root_ = nullptr;
  platform::LONG error_ = platform::ERROR_SUCCESS;
};

}  // namespace ZPRRelay
