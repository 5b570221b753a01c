#include "setup/SetupLauncher.h"

#include <cstdint>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/shell/Process.h"
#include "platform/ui/MessageBox.h"
#include "relay/Utils/PathUtils.h"

namespace Setup {
namespace {

void ShowError(const char* text) {
  platform::MessageBox(nullptr, text, kMessageTitle, platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

int ReadAppManagerPath(char* buffer) {
  buffer[0] = '\0';
  platform::ScopedKey key;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kAppManagerKey, platform::KEY_QUERY_VALUE,
                             key.Out()) != platform::ERROR_SUCCESS)
    return 0;
  uint32_t type = 0;
  uint32_t size = kAppManagerPathCapacity;
  if (platform::RegQueryValueEx(key.Get(), "", &type, reinterpret_cast<uint8_t*>(buffer), &size) !=
          platform::ERROR_SUCCESS ||
      type != platform::REG_SZ) {
    buffer[0] = '\0';
    return 0;
  }
  // A value stored without its terminating zero is ended here when there is room; one that
  // fills the whole buffer does not fit.
  if (std::memchr(buffer, '\0', size) == nullptr) {
    if (size >= kAppManagerPathCapacity) {
      buffer[0] = '\0';
      return 0;
    }
    buffer[size] = '\0';
  }
  return buffer[0] != '\0' ? 1 : 0;
}

int StartProcess(const std::vector<std::string>& args) {
  return platform::StartDetachedProcess(args) ? 1 : 0;
}

int RunSetup(std::string_view launcherPath) {
  char managerPath[kAppManagerPathCapacity];
  if (!ReadAppManagerPath(managerPath)) {
    ShowError(kNoAppManagerText);
    return kExitNoAppManager;
  }
  // When the path cannot be built the buffer holds the launcher's own path, which must never
  // reach the manager as its setup file.
  char iniPath[ZPRRelay::kSiblingPathCapacity];
  if (!ZPRRelay::BuildSiblingPathFrom(launcherPath, iniPath, sizeof iniPath, kSetupIniName)) {
    ShowError(kStartFailedText);
    return kExitStartFailed;
  }
  // The manager and Setup.ini travel as two arguments, so blanks in either path need no quoting.
  if (!StartProcess({managerPath, iniPath})) {
    ShowError(kStartFailedText);
    return kExitStartFailed;
  }
  return kExitStarted;
}

}  // namespace Setup
