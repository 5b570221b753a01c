#pragma once
// The capture-server program's own installation and removal, which it runs instead of starting
// when its command line is "/install" or "/uninstall". Installing registers the browser library
// (which serves the capture control the main dialog hosts), writes the program's entry in the
// list of installed programs and an "Uninstall" shortcut in the menu, and asks whether to start
// the program now; removing deletes the shortcuts, the menu folder and the entry and starts the
// package's uninstall script. Copying the files and making the other shortcuts is the package's
// job.
//
// On Linux the browser library is libtarvoxie.so beside the program, else in ../lib beside the
// program's folder, loaded by absolute path only; the entry lives in the registry of the per-user
// root (HKEY_LOCAL_MACHINE); shortcuts are desktop-entry files (platform/shell/Shortcut.h) on the
// desktop and in the XDG applications folder; the uninstall script is uninstallcl.sh beside the
// program. Questions and messages are message boxes titled with the application name, so a
// scripted user (the ui layer's responder) answers them in tests.
#include <string>
#include <vector>

#include "relay/Utils/PathUtils.h"

namespace ZPRLite {

using ZPRRelay::ModuleHandle;

inline constexpr const char* kApplicationName = "Tarvo Sight Lite";
inline constexpr const char* kBrowserLibraryName = "libtarvoxie.so";
inline constexpr const char* kRegisterServerExport = "DllRegisterServer";
// The registry tool that registers an in-process server by its absolute path.
inline constexpr const char* kRegistryToolName = "tarvoreg";
inline constexpr const char* kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvoSightLite";
inline constexpr const char* kDisplayName = "Tarvo Sight Lite";
inline constexpr const char* kUninstallSwitch = "/uninstall";
inline constexpr const char* kUninstallShortcut = "Tarvo Sight Lite/Uninstall.lnk";
inline constexpr const char* kUninstallShortcutDescription = "Uninstall";
inline constexpr const char* kProgramsFolderName = "Tarvo Sight Lite";
inline constexpr const char* kUninstallScriptName = "uninstallcl.sh";

// The shortcuts the removal deletes, by folder (GetSpecialFolder kinds 5 and 7, this user's).
inline constexpr const char* kDesktopShortcuts[] = {"Tarvo Sight.lnk", "Tarvo Sight Lite Capture.lnk"};
inline constexpr const char* kProgramsShortcuts[] = {
    "Tarvo Sight Lite/Uninstall.lnk", "Tarvo Sight Lite/Tarvo Sight.lnk",
    "Tarvo Sight Lite/Tarvo Sight Lite Capture.lnk", "Tarvo Sight Lite/Tarvo Sight Lite Capture Help.lnk"};

// The texts of the boxes, exactly as users have always seen them. The failure text is made of
// kRegisterFailedStart, a double quote, the library's path and kRegisterFailedEnd.
inline constexpr const char* kRegisterFailedStart = "Setup is not complete.\nUnable to register component: ";
inline constexpr const char* kRegisterFailedEnd =
    ".\nYou must have administrator rigths for install Tarvo Sight Lite Capture.";
inline constexpr const char* kLaunchQuestion =
    "Tarvo Sight Lite Capture Setup is complete.\nWould you like to launch application now?";
inline constexpr const char* kUninstallQuestion =
    "This will uninstall Tarvo Sight Lite from your computer.\nContinue?";

// Where the installation finds the program and the browser library.
struct InstallPaths {
  // The program's full path: the entry's and the shortcut's command.
  std::string programPath;
  // Where the browser library may lie, tried in this order; the first that exists is loaded.
  std::vector<std::string> libraryPaths;
};

// The paths for the program at programPath: the library beside it, else in ../lib.
InstallPaths InstallPathsFor(const std::string& programPath);
// The browser library the installation registers: the first of paths' candidates that exists,
// else the first one.
std::string BrowserLibraryPath(const InstallPaths& paths);
// A command that registers that library, as a person types it in a shell: the registry tool
// beside the program (found on the PATH when it is not there) and the library's absolute path,
// each quoted when it holds characters the shell would read.
std::string RegisterCommand(const InstallPaths& paths);
// The paths for the program that module belongs to (null: the running program).
InstallPaths DefaultInstallPaths(ModuleHandle module);

// InstallProgram's results.
inline constexpr int kInstallEnd = 0;     // failed, or the user does not want the program now
inline constexpr int kInstallLaunch = 1;  // installed, and the user wants the program now

// Registers the browser library (DllRegisterServer; a negative result is a failure), writes the
// uninstall entry and the "Uninstall" shortcut, then asks whether to start the program. Only a
// failed registration is reported, with an OK box, and then nothing is written; every later
// failure passes silently.
int InstallProgram(ModuleHandle module);
int InstallProgram(const InstallPaths& paths);

// Asks first; on Yes deletes the six shortcuts, the menu folder when it is empty and the
// uninstall entry with everything below it, then starts the uninstall script beside the
// program. Failures pass silently.
void UninstallProgram();
void UninstallProgram(const std::string& programPath);

// StartUninstallScript's results.
inline constexpr int kScriptStarted = 0;
inline constexpr int kScriptMissing = -1;
// Not a regular file (a link is not followed), not executable, owned by someone other than the
// user or root, or writable by its group or others: whoever could change it would run code as
// the user.
inline constexpr int kScriptRefused = -2;
inline constexpr int kScriptNotStarted = -3;

// Starts folder's uninstall script by its absolute path, in that folder, with standard input,
// output and error on /dev/null, and does not wait for it.
int StartUninstallScript(const std::string& folder);

}  // namespace ZPRLite
