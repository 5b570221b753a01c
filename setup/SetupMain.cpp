// Setup: starts the handheld application manager with the Setup.ini beside this program.
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "relay/Utils/PathUtils.h"
#include "setup/SetupLauncher.h"

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, "usage: Setup\n")) return 0;
  // A failure is told in a box: the display comes first, so that a person sees it when there is
  // one. Without one (a terminal, a script, a remote shell) the box is only its line on standard
  // error, answered at once, and Setup ends with its code.
  platform::StartDisplay(platform::WithoutDisplay::kRunHeadless);
  const int result = Setup::RunSetup(ZPRRelay::GetModulePath(nullptr));
  platform::StopDisplayBackend();
  return result;
}
