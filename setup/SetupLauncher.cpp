#include "setup/SetupLauncher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/shell/Process.h"
#include "platform/ui/MessageBox.h"
#include "relay/Utils/PathUtils.h"

namespace Setup {
namespace {

void ShowError(const char* text) {
  platform::MessageBox(nullptr, text, kMessageTitle, platform::MB_OK | platform::MB_ICONERROR);
}

// Empty when path is a file that can be read, else why not.
std::string WhyNotReadable(const char* path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::strerror(errno);
  struct stat info {};
  const bool regular = fstat(file, &info) == 0 && S_ISREG(info.st_mode);
  close(file);
  return regular ? "" : "not a file";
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
  // A manager started on a missing file would fail where nobody sees it, after the launcher had
  // ended with success: the file is looked at first.
  const std::string unreadable = WhyNotReadable(iniPath);
  if (!unreadable.empty()) {
    ShowError((std::string(kNoSetupIniText) + " " + iniPath + ": " + unreadable + ".").c_str());
    return kExitNoSetupIni;
  }
  // The manager and Setup.ini travel as two arguments, so blanks in either path need no quoting.
  errno = 0;
  if (!StartProcess({managerPath, iniPath})) {
    const int reason = errno;
    std::fprintf(stderr, "%s: cannot start the application manager %s: %s\n", program_invocation_short_name,
                 managerPath, reason != 0 ? std::strerror(reason) : "the process could not be set up");
    ShowError(kStartFailedText);
    return kExitStartFailed;
  }
  return kExitStarted;
}

}  // namespace Setup
