// Setup: starts the handheld application manager with the Setup.ini beside this program.
#include "platform/ui/sdl/SdlBackend.h"
#include "relay/Utils/PathUtils.h"
#include "setup/SetupLauncher.h"

int main() {
  // A failure is told in a box: the display comes first, so that a person sees it when there is one.
  const bool display = platform::UseDisplayBackend();
  const int result = Setup::RunSetup(ZPRRelay::GetModulePath(nullptr));
  if (display) platform::StopDisplayBackend();
  return result;
}
