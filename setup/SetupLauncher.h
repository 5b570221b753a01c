#pragma once
// The setup launcher: starts the handheld application manager with the package's "Setup.ini",
// which lies beside the launcher, and ends without waiting for it. It has no window and reads
// no arguments; a failure is told in a message box and in the exit code, and a failed start's
// reason (the manager's path and the system's word) on standard error too.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Setup {

// The application manager's path: the unnamed value of this key below HKEY_LOCAL_MACHINE, a
// REG_SZ that fits kAppManagerPathCapacity bytes with its terminating zero.
inline constexpr const char* kAppManagerKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE";
inline constexpr size_t kAppManagerPathCapacity = 260;

// The package's setup file, beside the launcher.
inline constexpr const char* kSetupIniName = "Setup.ini";

// Title and texts of the launcher's messages (error icon, no owner window).
inline constexpr const char* kMessageTitle = "Pelgan Setup";
inline constexpr const char* kNoAppManagerText = "ActiveSync must be installed first.";
inline constexpr const char* kStartFailedText = "Unexpected error in ActiveSync.";
// Followed by the path of Setup.ini and the reason it cannot be read.
inline constexpr const char* kNoSetupIniText = "Cannot read the package's setup file";

// Exit codes of RunSetup and the program. The two failures are -1 and -2; a Linux exit status
// holds one byte, so a parent sees them as 255 and 254.
inline constexpr int kExitStarted = 0;
inline constexpr int kExitNoAppManager = 255;  // -1
inline constexpr int kExitStartFailed = 254;   // -2
inline constexpr int kExitNoSetupIni = 253;    // -3

// Reads the application manager's path into buffer (kAppManagerPathCapacity bytes; it ends
// terminated, empty on failure). 1 when it holds the path; 0 when the key or the value is
// missing, the value is not a REG_SZ, is empty, or does not fit with its terminator.
int ReadAppManagerPath(char* buffer);

// Starts args[0] (a path, not looked up in PATH) with args and does not wait for it. The
// program inherits our environment, current folder and standard streams, and no other
// descriptor. 1 when it started, else 0.
int StartProcess(const std::vector<std::string>& args);

// The launcher's work, for a launcher whose full path is launcherPath (the program passes its
// own): starts the manager with the absolute path of the Setup.ini beside launcherPath as its
// one argument. kExitNoAppManager when the manager's path cannot be read; kExitStartFailed when
// the path of Setup.ini cannot be built or the manager does not start; kExitNoSetupIni when
// Setup.ini is not a file that can be read (the manager is then not started); each with its
// message.
int RunSetup(std::string_view launcherPath);

}  // namespace Setup
