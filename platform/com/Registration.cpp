/*
 * Turns a list of key descriptions into registry writes or deletions beneath a root the caller
 * passes. Each direction stops at its first error and rolls nothing back.
 */
#include "platform/com/Registration.h"

namespace platform {

HRESULT RegisterScript(HKEY root, std::span<const RegistryScriptKey> keys) {
  for (const RegistryScriptKey& entry : keys) {
    if (entry.removal == KeyRemoval::ForceRemove) {
      // This takes the whole subtree, so a ForceRemove parent has to be listed before its subkeys,
      // or it would delete ones just written.
      const LONG deleted = RegDeleteTree(root, entry.path);
      if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(deleted);
    }
    ScopedKey key;
    LONG result = RegCreateKeyEx(root, entry.path, KEY_ALL_ACCESS, key.Out());
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
    for (const RegistryScriptValue& value : entry.values)
      if ((result = RegSetString(key.Get(), value.name, value.text)) != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(result);
  }
  return S_OK;
}

HRESULT UnregisterScript(HKEY root, std::span<const RegistryScriptKey> keys) {
  // With a parent listed before its subkeys, the backward walk deletes the deeper keys first.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (it->removal == KeyRemoval::NoRemove) continue;
    const LONG deleted = RegDeleteTree(root, it->path);
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(deleted);
  }
  return S_OK;
}

}  // namespace platform
