#include "setup/DeployHook.h"

#include "platform/ui/WindowCalls.h"

using platform::BOOL;
using platform::HWND;
using platform::WORD;

namespace Setup::DeployHook {
namespace {

// The checks the engine's answers follow. The package asks nothing of the device or the user,
// so neither refuses (non-zero lets the step go on).
int FirstInstallCheck(HWND) { return 1; }
int SecondInstallCheck(HWND) { return 1; }

// Where work after installing would go; the package needs none.
void FinishInstall(const char*) {}

}  // namespace
}  // namespace Setup::DeployHook

namespace hook = Setup::DeployHook;

extern "C" {

int Install_Init(HWND parent, BOOL, BOOL, const char*) {
  const HWND window = platform::IsWindow(parent) ? parent : nullptr;
  if (hook::FirstInstallCheck(window) == 0) return hook::kInstallInitCancel;
  return hook::SecondInstallCheck(window) != 0 ? hook::kInstallInitContinue : hook::kInstallInitCancel;
}

int Install_Exit(HWND, const char* installFolder, WORD, WORD, WORD, WORD, WORD) {
  hook::FinishInstall(installFolder);
  return hook::kInstallExitDone;
}

int Uninstall_Init(HWND, const char*) {
  return hook::SecondInstallCheck(nullptr) != 0 ? hook::kUninstallInitContinue : hook::kUninstallInitCancel;
}

int Uninstall_Exit(HWND) { return hook::kUninstallExitDone; }

}  // extern "C"
