// norvane: the viewer on the handheld screen. Started by the handheld client with a command line
// (address, display name, password, channel); on a display its screen shows as a window. Without
// one it says so and ends, unless TARVO_UI_BACKEND=headless asks for it headless: with
// TARVO_AUTOMATION set too (a client under automation started it), test drivers work its windows
// through the endpoint "<name>-norvane".
#include <signal.h>

#include <memory>
#include <string>

#include "deskviewer/App/Viewer.h"
#include "norvane/HandheldLayer.h"
#include "platform/core/ProgramUsage.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

int main(int argc, char** argv) {
  if (platform::AnswerHelp(argc, argv, "usage: norvane [ADDRESS:PORT NAME PASSWORD CHANNEL]\n")) return 0;
  signal(SIGPIPE, SIG_IGN);
  if (!platform::StartDisplay(platform::WithoutDisplay::kHeadlessIfAsked,
                              "set TARVO_UI_BACKEND=headless with TARVO_AUTOMATION to drive it from a script"))
    return platform::kExitNoDisplay;
  std::unique_ptr<platform::AutomationEndpoint> automation =
      platform::AutomationEndpoint::StartFromEnvironment("norvane");
  const int result = Norvane::RunNorvane(DeskViewer::CommandLineFromArguments(argc, argv));
  automation.reset();
  platform::StopDisplayBackend();
  return result;
}
