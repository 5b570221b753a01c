// Setup: starts the handheld application manager with the Setup.ini beside this program.
#include "relay/Utils/PathUtils.h"
#include "setup/SetupLauncher.h"

int main() { return Setup::RunSetup(ZPRRelay::GetModulePath(nullptr)); }
