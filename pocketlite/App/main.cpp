// pocketlite: the handheld conferencing client.
//
// On a display (SDL_VIDEODRIVER, DISPLAY) its windows show as real windows; without one it runs
// headless. With TARVO_AUTOMATION set, test drivers work its windows through the automation
// endpoint named by the variable.
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "pocketlite/App/ClientApp.h"

int main() {
  platform::UseDisplayBackend();
  std::unique_ptr<platform::AutomationEndpoint> automation =
      platform::AutomationEndpoint::StartFromEnvironment();
  const int code = PocketLite::RunClientApp();
  automation.reset();
  platform::StopDisplayBackend();
  return code;
}
