#pragma once
// Where the conferencing client keeps its settings and contact profiles: the application
// "TarvoCam" under the registry key "Tarvo Labs", that is
// HKEY_CURRENT_USER\Software\Tarvo Labs\TarvoCam, with the section "Settings" and one section
// "Profile\<user id>" per contact. The registry lives below the device's root folder, so each
// simulated device has its own.
#include "platform/registry/AppProfile.h"

namespace PocketLite {

inline constexpr const char* kClientRegistryKey = "Tarvo Labs";
inline constexpr const char* kClientApplicationName = "TarvoCam";
inline constexpr const char* kSettingsSection = "Settings";

inline platform::AppProfile ClientProfile() { return {kClientRegistryKey, kClientApplicationName}; }

}  // namespace PocketLite
