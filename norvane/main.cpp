// norvane: the viewer on the handheld screen. Started by the handheld client with a command line
// (address, display name, password, channel); on a display its screen shows as a window. "-" for
// the password takes it from "--password-file FILE" (standard input with "-") or from
// NORVANE_PASSWORD, as the client starts it, out of the process list; a password given in its
// place is warned about, and none anywhere is a usage error (2). Without
// one it says so and ends, unless TARVO_UI_BACKEND=headless asks for it headless: with
// TARVO_AUTOMATION set too (a client under automation started it), test drivers work its windows
// through the endpoint "<name>-norvane". A run that lost the settings its Connect dialog saved, or
// lines of its log, ends with 7 in place of 0.
#include <signal.h>

#include <memory>
#include <string>

#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "kernel/base/Log.h"
#include "norvane/HandheldLayer.h"
#include "platform/core/ProgramUsage.h"
#include "platform/registry/LostSettings.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/StopSignalClose.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

namespace {

constexpr char kUsageText[] =
    "usage: norvane [ADDRESS:PORT NAME PASSWORD|- CHANNEL] [--password-file FILE]\n"
    "With \"-\" for the password it comes from FILE's first line (\"-\": standard input) or from the\n"
    "environment variable NORVANE_PASSWORD. A password in its place works too, but shows to every\n"
    "user of the machine in the process list.\n";

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  DeskViewer::CommandLine line;
  if (int code = 0; !DeskViewer::CommandLineOrUsage(argc, argv, "norvane", "NORVANE_PASSWORD", kUsageText, &line, &code))
    return code;
  signal(SIGPIPE, SIG_IGN);
  // A stop signal closes the viewer as its close does: what it saves at its end is saved.
  platform::CloseOnStopSignals(
      {"norvane", [] { return DeskViewer::TheMainWindow(); }, DeskViewer::CloseMessage()});
  if (!platform::StartDisplay(platform::WithoutDisplay::kHeadlessIfAsked,
                              "set TARVO_UI_BACKEND=headless with TARVO_AUTOMATION to drive it from a script"))
    return platform::kExitNoDisplay;
  std::unique_ptr<platform::AutomationEndpoint> automation =
      platform::AutomationEndpoint::StartFromEnvironment("norvane");
  const int result = Norvane::RunNorvane(line);
  automation.reset();
  platform::StopDisplayBackend();
  return platform::TellLostSettings("norvane", result, 0, DeskViewer::kExitSettingsNotSaved,
                                    ZPRKernel::LogLinesLost());
} catch (...) {
  return platform::EndOnEscapedException("norvane", 1);
}
