#pragma once
// The registry keys the browser library writes under HKEY_CLASSES_ROOT: its application id, and
// for each class it serves the ProgIDs and the class id key with its in-process server entry.
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Registration.h"

namespace TarvoXIE {

// The library's application id. The library carries no type library, so no class names one: hosts
// learn a control's events from its class information (IProvideClassInfo2).
inline constexpr const char* kAppId = "{2B6866BC-100B-45DB-A07A-E360CC11E296}";
inline constexpr const char* kAppIdName = "tarvoxlib";
inline constexpr const char* kModuleFileName = "tarvoxie.DLL";
// The misc-status value of the controls: set client site first, activate when visible, inside
// out, can't link inside, recompose on resize.
inline constexpr const char* kControlMiscStatus = "131473";

// What one class registers.
struct ClassRegistration {
  const platform::CLSID* clsid;
  const char* progId;             // version-dependent
  const char* independentProgId;  // version-independent
  const char* description;
  // Controls add "Control", "ToolboxBitmap32" (the module with this resource id), "MiscStatus"
  // and "Version"; 0 for a class that is no control.
  int toolboxBitmap = 0;
  bool insertable = false;
};

// The application id keys ("AppID" itself is never removed).
std::vector<platform::RegistryScriptKey> AppIdScript();
// The keys of one class served by the module at modulePath ("CLSID" itself is never removed; the
// class id key is replaced whole on each registration).
std::vector<platform::RegistryScriptKey> ClassScript(const ClassRegistration& entry,
                                                     const std::string& modulePath);

}  // namespace TarvoXIE
