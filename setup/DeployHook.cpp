#include "setup/DeployHook.h"

#include "platform/ui/WindowCalls.h"

using platform::BOOL;
using platform::HWND;
using platform::WORD;

namespace {

// The checks the engine's answers follow. The package asks nothing of the device or the user,
// so neither refuses (non-zero lets the step go on).
int FirstInstallCheck(HWND) { return 1; }
int SecondInstallCheck(HWND) { return 1; }

// Where work after installing would go; the package needs none.
void FinishInstall(const char*) {}

}  // namespace

extern "C" {

int Install_Init(HWND parent, BOOL, BOOL, const char*) {
  const HWND window = platform::IsWindow(parent) ? parent : nullptr;
  if (FirstInstallCheck(window) == 0) return DeployHook::kInstallInitCancel;
  return SecondInstallCheck(window) != 0 ? DeployHook::kInstallInitContinue : DeployHook::kInstallInitCancel;
}

int Install_Exit(HWND, const char* installFolder, WORD, WORD, WORD, WORD, WORD) {
  FinishInstall(installFolder);
  return DeployHook::kInstallExitDone;
}

int Uninstall_Init(HWND, const char*) {
  return SecondInstallCheck(nullptr) != 0 ? DeployHook::kUninstallInitContinue
                                          : DeployHook::kUninstallInitCancel;
}

int Uninstall_Exit(HWND) { return DeployHook::kUninstallExitDone; }

}  // extern "C"
