// deskviewer [ADDRESS USER PASSWORD|- [CHANNEL]] [--password-file FILE]
//
// The desktop viewer. With a complete command line (an address, a user, a password and the
// channel, each argument taken as given, so an empty password or channel is one) it plays that
// channel at once; otherwise it asks through its Connect dialog. "-" for the password takes it
// from FILE's first line ("-": standard input) or from DESKVIEWER_PASSWORD, which the process list
// does not show to other users of the machine; a password given in its place is warned about,
// and none anywhere is a usage error (2), told before a display is looked for. SIGINT and SIGTERM
// close it as its window's close does, so the sound device is closed and a sound file is
// finished. Its windows show on the display; without one it says so and ends (viewerplay plays a
// channel without a window), unless TARVO_UI_BACKEND=headless asks for it headless: with
// TARVO_AUTOMATION set too, test drivers work its windows through the automation endpoint. A run
// that lost the settings it saved, or lines of its log, ends with kExitSettingsNotSaved.
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "kernel/base/Log.h"
#include "platform/core/ProgramUsage.h"
#include "platform/registry/LostSettings.h"
#include "platform/shell/ProgramMain.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/StopSignalClose.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

namespace {

constexpr char kUsageText[] =
    "usage: deskviewer [ADDRESS USER PASSWORD|- [CHANNEL]] [--password-file FILE]\n"
    "With \"-\" for the password it comes from FILE's first line (\"-\": standard input) or from the\n"
    "environment variable DESKVIEWER_PASSWORD. A password in its place works too, but shows to\n"
    "every user of the machine in the process list.\n";

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  DeskViewer::CommandLine line;
  if (int code = 0; !DeskViewer::CommandLineOrUsage(argc, argv, "deskviewer", "DESKVIEWER_PASSWORD", kUsageText, &line, &code))
    return code;
  signal(SIGPIPE, SIG_IGN);
  // A stop signal closes the main window as its close does (before it exists, the viewer ends).
  platform::CloseOnStopSignals(
      {"deskviewer", [] { return DeskViewer::TheMainWindow(); }, DeskViewer::CloseMessage()});

  if (!platform::StartDisplay(platform::WithoutDisplay::kHeadlessIfAsked,
                              "play the channel without a window with viewerplay"))
    return platform::kExitNoDisplay;
  std::unique_ptr<platform::AutomationEndpoint> automation =
      platform::AutomationEndpoint::StartFromEnvironment("deskviewer");
  const int result = DeskViewer::RunViewer(line);
  automation.reset();
  platform::StopDisplayBackend();
  return platform::TellLostSettings("deskviewer", result, 0, DeskViewer::kExitSettingsNotSaved,
                                    ZPRKernel::LogLinesLost());
} catch (...) {
  return platform::EndOnEscapedException("deskviewer", 1);
}
