// pocketlite: the handheld conferencing client.
//
// On a display its windows show as real windows. Without one it says so and ends, unless
// TARVO_UI_BACKEND=headless asks for it headless: with TARVO_AUTOMATION set too, test drivers work
// its windows through the automation endpoint named by the variable. A run that lost the settings
// it saved ends with 7 in place of 0.
#include "platform/core/ProgramUsage.h"
#include "platform/registry/LostSettings.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/StopSignalClose.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "pocketlite/App/ClientApp.h"
#include "pocketlite/App/ContactListDialog.h"

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, "usage: pocketlite\n")) return 0;
  // A stop signal closes the main dialog as its close does: what it saves at its end is saved.
  // The frame opens the dialog a moment after it is made: the signal waits for it.
  platform::StopSignalClose stopSignals;
  stopSignals.program = "pocketlite";
  stopSignals.window = [] { return PocketLite::ContactListWindow(); };
  stopSignals.endAtOnceWithoutWindow = false;
  platform::CloseOnStopSignals(stopSignals);
  if (!platform::StartDisplay(platform::WithoutDisplay::kHeadlessIfAsked,
                              "set TARVO_UI_BACKEND=headless with TARVO_AUTOMATION to drive it from a script"))
    return platform::kExitNoDisplay;
  std::unique_ptr<platform::AutomationEndpoint> automation =
      platform::AutomationEndpoint::StartFromEnvironment();
  const int code = PocketLite::RunClientApp();
  automation.reset();
  platform::StopDisplayBackend();
  return platform::TellLostSettings("pocketlite", code, 0, PocketLite::kExitSettingsNotSaved);
} catch (...) {
  return platform::EndOnEscapedException("pocketlite", 1);
}
