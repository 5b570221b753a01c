#pragma once
// libdeployhook.so, the handheld package's installer hook. The device's install engine loads it
// and calls these four entry points, found by name, before and after installing and
// uninstalling. The hook does no work of its own: every step goes on.
#include "platform/ce/InstallEngine.h"
#include "platform/win32/Types.h"

namespace Setup::DeployHook {

// Results, in the install engine's codes.
inline constexpr int kInstallInitContinue = platform::ce::codeINSTALL_INIT_CONTINUE;
inline constexpr int kInstallInitCancel = platform::ce::codeINSTALL_INIT_CANCEL;
inline constexpr int kInstallExitDone = platform::ce::codeINSTALL_EXIT_DONE;
inline constexpr int kUninstallInitContinue = platform::ce::codeUNINSTALL_INIT_CONTINUE;
inline constexpr int kUninstallInitCancel = platform::ce::codeUNINSTALL_INIT_CANCEL;
inline constexpr int kUninstallExitDone = platform::ce::codeUNINSTALL_EXIT_DONE;

}  // namespace Setup::DeployHook

extern "C" {

// Before installing: kInstallInitContinue unless a check refuses. A parent handle that names
// no window is taken as no window. installFolder is UTF-8.
int Install_Init(platform::HWND parent, platform::BOOL firstCall, platform::BOOL previouslyInstalled,
                 const char* installFolder);

// After installing, with the counts of what could not be made: kInstallExitDone.
int Install_Exit(platform::HWND parent, const char* installFolder, platform::WORD failedFolders,
                 platform::WORD failedFiles, platform::WORD failedRegistryKeys,
                 platform::WORD failedRegistryValues, platform::WORD failedShortcuts);

// Before uninstalling: kUninstallInitContinue unless the check refuses.
int Uninstall_Init(platform::HWND parent, const char* installFolder);

// After uninstalling: kUninstallExitDone.
int Uninstall_Exit(platform::HWND parent);

}  // extern "C"
