#pragma once
// For tests: a registry value read as text, with markers for what is missing, so that one
// comparison shows which of key and value was absent.
#include <string>

#include "platform/registry/Registry.h"

namespace platform::Testing {

inline std::string RegistryText(HKEY root, const std::string& key, const std::string& name = "") {
  HKEY opened = nullptr;
  if (RegOpenKeyEx(root, key, KEY_READ, &opened) != ERROR_SUCCESS) return "<no key>";
  std::string text = "<no value>";
  if (RegQueryString(opened, name, &text) != ERROR_SUCCESS) text = "<no value>";
  RegCloseKey(opened);
  return text;
}

}  // namespace platform::Testing
