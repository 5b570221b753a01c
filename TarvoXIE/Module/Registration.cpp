/*
 * Builds the registry keys of the library's application id and of one class as plain lists,
 * without touching the registry itself. Module.cpp passes the same lists to RegisterScript and to
 * UnregisterScript, so a key added here takes part in both. Each key's KeyRemoval mode travels
 * with it in the list.
 */
#include "TarvoXIE/Module/Registration.h"

namespace TarvoXIE {

using platform::KeyRemoval;
using platform::RegistryScriptKey;

std::vector<RegistryScriptKey> AppIdScript() {
  const std::string app = std::string("AppID\\") + kAppId;
  const std::string module = std::string("AppID\\") + kModuleFileName;
  return {
      {"AppID", KeyRemoval::NoRemove, {}},
      {app, KeyRemoval::Remove, {{"", kAppIdName}}},
      {module, KeyRemoval::Remove, {{"AppID", kAppId}}},
  };
}

// The clsid is dereferenced and both ProgIDs are copied into strings unchecked, so none of them
// may be null.
std::vector<RegistryScriptKey> ClassScript(const ClassRegistration& entry, const std::string& modulePath) {
  const std::string clsid = platform::GuidToString(*entry.clsid);
  const std::string progId = entry.progId;
  const std::string independent = entry.independentProgId;
  const std::string key = "CLSID\\" + clsid;
  std::vector<RegistryScriptKey> keys = {
      {progId, KeyRemoval::Remove, {{"", entry.description}}},
      {progId + "\\CLSID", KeyRemoval::Remove, {{"", clsid}}},
      {independent, KeyRemoval::Remove, {{"", entry.description}}},
      {independent + "\\CLSID", KeyRemoval::Remove, {{"", clsid}}},
      {independent + "\\CurVer", KeyRemoval::Remove, {{"", progId}}},
      {"CLSID", KeyRemoval::NoRemove, {}},
      {key, KeyRemoval::ForceRemove, {{"", entry.description}}},
      {key + "\\ProgID", KeyRemoval::Remove, {{"", progId}}},
      {key + "\\VersionIndependentProgID", KeyRemoval::Remove, {{"", independent}}},
      {key + "\\Programmable", KeyRemoval::ForceRemove, {}},
      {key + "\\InprocServer32", KeyRemoval::Remove, {{"", modulePath}, {"ThreadingModel", "Apartment"}}},
  };
  // With bitmap 101 the ToolboxBitmap32 value reads "<modulePath>, 101". CPgCapture's entry thus
  // yields 11 common keys, 5 here and Insertable, 17 in all; the sound player's, with 0, stays at
  // 11.
  if (entry.toolboxBitmap != 0) {
    keys.push_back({key + "\\Control", KeyRemoval::ForceRemove, {}});
    keys.push_back({key + "\\ToolboxBitmap32",
                    KeyRemoval::ForceRemove,
                    {{"", modulePath + ", " + std::to_string(entry.toolboxBitmap)}}});
    keys.push_back({key + "\\MiscStatus", KeyRemoval::Remove, {{"", "0"}}});
    // Subkey 1 is the content aspect (DVASPECT_CONTENT); the "0" above answers for aspects without
    // their own subkey.
    keys.push_back({key + "\\MiscStatus\\1", KeyRemoval::Remove, {{"", kControlMiscStatus}}});
    keys.push_back({key + "\\Version", KeyRemoval::Remove, {{"", "1.0"}}});
  }
  if (entry.insertable) keys.push_back({key + "\\Insertable", KeyRemoval::ForceRemove, {}});
  return keys;
}

}  // namespace TarvoXIE
