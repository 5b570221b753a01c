#pragma once
// The registry keys of an in-process server, written by its DllRegisterServer and removed by its
// DllUnregisterServer. A server describes its keys once, as a list, and runs the list either way.
//
// Each key is a path below one root (usually HKEY_CLASSES_ROOT) with text values (name "" is the
// default value), and one of three removal rules:
// - Remove: registering creates or opens the key and sets its values; unregistering deletes it
//   with everything below it.
// - ForceRemove: the same, but registering first deletes the key with everything below it, so a
//   second registration leaves one copy of each key and nothing stale from an older version.
// - NoRemove: shared keys such as "CLSID": registering creates them when missing, unregistering
//   leaves them (only the listed keys below them go).
// Unregistering works through the list backwards and ignores keys that are already gone.
#include <span>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/registry/Registry.h"

namespace platform {

enum class KeyRemoval { Remove, ForceRemove, NoRemove };

struct RegistryScriptValue {
  std::string name;
  std::string text;
};

struct RegistryScriptKey {
  std::string path;
  KeyRemoval removal = KeyRemoval::Remove;
  std::vector<RegistryScriptValue> values;
};

// S_OK, or the first registry failure as an HRESULT (the keys before it stay written).
HRESULT RegisterScript(HKEY root, std::span<const RegistryScriptKey> keys);
// S_OK, or the first registry failure other than a missing key.
HRESULT UnregisterScript(HKEY root, std::span<const RegistryScriptKey> keys);

}  // namespace platform
