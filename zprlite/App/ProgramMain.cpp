// The capture-server program, in real windows. "--login USER" (and "--start") run it headless
// instead, acting as the person at the login dialog and the Start button would, so the program
// can broadcast on a machine without a display; a failure that leaves it nothing to do (the
// login, the capture control, the channel) then ends it with its reason on standard error and a
// non-zero code (App.h). The login's password comes from ZPR_PASSWORD or "--password-file FILE",
// which keep it out of the process list; "--login USER PASSWORD" still works, with a warning.
// Without a display and without --login it says so and ends ("/uninstall" runs without one, its
// question answered as a box without a display is). An option it does not know, an option
// without its values or "--login USER" with no password anywhere is a usage error, told before a
// display is looked for or a setting is read. Too few descriptors for its relay and login are
// told before anything starts, and settings that could not be saved when it ends.
// "--broker-version V" makes its object broker and stubs speak broker version V (the program's
// own when absent), so that peers of another version, such as the desktop viewer, can reach its
// relay. SIGINT and SIGTERM end it as
// the main dialog's Exit does, whatever box, dialog or menu is open: the capture settings are
// saved, the channel is closed and the user is logged off before it ends with 0. In windows,
// TARVO_AUTOMATION opens them to test drivers.
#include "platform/shell/ProgramMain.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/net/Handshaker.h"
#include "platform/core/Clock.h"
#include "platform/core/PasswordInput.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/ThreadId.h"
#include "platform/shell/WholeFile.h"
#include "platform/ui/StopSignalClose.h"
#include "platform/ui/Ui.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "zprlite/App/App.h"

#if __has_include("platform/ui/sdl/SdlBackend.h")
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"
#define ZPRLITE_HAS_DISPLAY 1
#endif

namespace {

constexpr int kUserNameId = 2009, kPasswordId = 2010, kOkId = 2012, kStartId = 1005;

struct HeadlessScript {
  bool login = false;
  std::string user, password;
  bool passwordOnCommandLine = false;
  std::string passwordFile;
  bool start = false;
  std::string brokerVersion;
  // What is wrong with the command line ("--login USER" with no password anywhere, an option
  // it does not know, say); "" when nothing is.
  std::string incomplete;
  // Why the password file was refused as more than a password ("" when it was not): a file that
  // cannot serve, which is no usage error.
  std::string refusedFile;
};

constexpr const char* kUsage =
    "usage: zprlite [--login USER [--password-file FILE] [--start]] [--broker-version VERSION]\n"
    "       zprlite /install | /uninstall\n"
    "--login takes the password from the environment variable ZPR_PASSWORD or from FILE (its\n"
    "first line; \"-\" reads standard input). \"--login USER PASSWORD\" works too, but shows the\n"
    "password to every user of the machine in the process list.\n";

// Where a headless login finds its password when the command line does not carry it.
constexpr const char* kPasswordVariable = "ZPR_PASSWORD";

// Takes the headless options out of the arguments; what is left is the program's command line.
std::vector<std::string> TakeScript(int argc, char** argv, HeadlessScript* script) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc && script->incomplete.empty(); ++i) {
    if (std::strcmp(argv[i], "--login") == 0) {
      if (i + 1 >= argc) {
        script->incomplete = "--login takes a user name";
        break;
      }
      script->login = true;
      script->user = argv[++i];
      // The old form: a password right after the user, not an option.
      if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
        script->password = argv[++i];
        script->passwordOnCommandLine = true;
      }
    } else if (std::strcmp(argv[i], "--password-file") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == 0) {
        script->incomplete = "--password-file takes a file name";
        break;
      }
      script->passwordFile = argv[++i];
    } else if (std::strcmp(argv[i], "--broker-version") == 0) {
      if (i + 1 >= argc) {
        script->incomplete = "--broker-version takes a version";
        break;
      }
      script->brokerVersion = argv[++i];
    } else if (std::strcmp(argv[i], "--start") == 0) {
      script->start = true;
    } else if (argv[i][0] == '-') {
      script->incomplete = std::string("unknown option ") + argv[i];
    } else {
      rest.emplace_back(argv[i]);
    }
  }
  if (!script->incomplete.empty()) return rest;
  if (!script->login) {
    if (!script->passwordFile.empty()) script->incomplete = "--password-file goes with --login";
    return rest;
  }
  std::string why;
  bool tooLarge = false;
  if (!platform::ChoosePassword("zprlite", kPasswordVariable, script->passwordOnCommandLine, script->passwordFile,
                                &script->password, &why, &tooLarge)) {
    if (tooLarge) {
      script->refusedFile = why;
      return rest;
    }
    script->incomplete = script->passwordFile.empty() ? "--login " + script->user + " has " + why : why;
  }
  return rest;
}

// A stop signal ends whatever is open above the login or main dialog (message boxes, the About
// box, settings dialogs, menus), each as though dismissed, and then closes that dialog, whose
// close is the program's Exit; before the login dialog it ends every box of the window thread.
void HandleStopSignals() {
  platform::StopSignalClose how;
  how.program = "zprlite";
  how.window = [] { return ZPRLite::ExitWindow(); };
  how.endAtOnceWithoutWindow = false;
  platform::CloseOnStopSignals(how);
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  // A file size limit makes a write past it fail (said, and counted as a lost setting or log
  // line) instead of ending the program and its broadcast.
  platform::TakeFileSizeLimitAsError();
  // The command line and the password file are read while a stop signal still ends the program
  // at once: a password file that is a pipe nobody writes to would otherwise hold it until the
  // signal's deadline. Nothing is open yet that a stop would need to close.
  HeadlessScript script;
  const std::vector<std::string> arguments = TakeScript(argc, argv, &script);
  HandleStopSignals();
  // A usage error is told before anything else: it needs no display and starts nothing.
  if (!script.incomplete.empty()) {
    std::fprintf(stderr, "zprlite: %s.\n%s", script.incomplete.c_str(), kUsage);
    return ZPRLite::kExitUsage;
  }
  if (!script.refusedFile.empty()) {
    std::fprintf(stderr, "zprlite: %s.\n", script.refusedFile.c_str());
    return platform::kExitSecretFileTooLarge;
  }
  if (!script.brokerVersion.empty()) ZPRKernel::SetBrokerVersion(script.brokerVersion.c_str());
  // Too few descriptors would show later as a relay that cannot listen or pages that cannot be
  // reached, which names the wrong cause: the limit is told now.
  if (ZPRLite::ParseStartSwitch(arguments) == ZPRLite::StartSwitch::kNone) {
    const uint64_t descriptors = platform::RaiseDescriptorLimit();
    if (descriptors != 0 && descriptors < ZPRLite::kLeastDescriptors) {
      std::fprintf(stderr,
                   "zprlite: only %llu files may be open at once (ulimit -n %llu); its relay, login and broadcast "
                   "need at least %llu.\n",
                   static_cast<unsigned long long>(descriptors), static_cast<unsigned long long>(descriptors),
                   static_cast<unsigned long long>(ZPRLite::kLeastDescriptors));
      return ZPRLite::kExitTooFewDescriptors;
    }
  }
  bool windowed = false;
#ifdef ZPRLITE_HAS_DISPLAY
  // A scripted login means no person is there: the windows stay headless. Otherwise the login
  // dialog waits for a person, who needs a display.
  if (!script.login) {
    const ZPRLite::StartSwitch start = ZPRLite::ParseStartSwitch(arguments);
    // The headless run logs in and broadcasts; it installs nothing, so /install is not told of it.
    if (!platform::StartDisplay(start == ZPRLite::StartSwitch::kUninstall ? platform::WithoutDisplay::kRunHeadless
                                                                          : platform::WithoutDisplay::kCannotRun,
                                start == ZPRLite::StartSwitch::kInstall
                                    ? nullptr
                                    : "run it headless with --login USER [--start], its password in ZPR_PASSWORD"))
      return platform::kExitNoDisplay;
    windowed = true;
  }
#endif
  ZPRLite::CApp app;
  if (windowed || !script.login) {
    // With TARVO_AUTOMATION set, test drivers work the windows as a person would.
    std::unique_ptr<platform::AutomationEndpoint> automation = platform::AutomationEndpoint::StartFromEnvironment();
    const int code = app.Run(arguments);
    automation.reset();
#ifdef ZPRLITE_HAS_DISPLAY
    platform::StopDisplayBackend();
#endif
    return ZPRLite::TellLostSettings(code);
  }
  // Headless: a scripted person logs in and presses Start, then the program runs until killed. A
  // failure that leaves nothing to do (the login, the capture control, the channel) ends it with
  // its reason on standard error.
  app.SetUnattended(true);
  platform::ScriptedUser::Options options;
  options.ownClock = false;
  options.stallLimitMs = 0xFFFFFFFFu;
  platform::ScriptedUser user(options);
  user.WhenIdle([&] {
    platform::HWND dialog = platform::GetActiveWindow();
    platform::SetDlgItemText(dialog, kUserNameId, script.user.c_str());
    platform::SetDlgItemText(dialog, kPasswordId, script.password.c_str());
    user.ClickControl(dialog, kOkId);
  });
  // Start is pressed once the main dialog is there; until then the step waits for the next idle.
  std::function<void()> pressStart = [&] {
    platform::HWND dialog = platform::GetActiveWindow();
    if (dialog == nullptr || platform::GetDlgItem(dialog, kStartId) == nullptr) {
      platform::SleepMs(50);
      user.WhenIdle(pressStart);
      return;
    }
    user.ClickControl(dialog, kStartId);
  };
  if (script.start) user.WhenIdle(pressStart);
  return ZPRLite::TellLostSettings(app.Run(arguments));
}
