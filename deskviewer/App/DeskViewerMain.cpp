// deskviewer [ADDRESS USER PASSWORD [CHANNEL]]
//
// The desktop viewer. With a complete command line (an address, a user, a password and the
// channel, each argument taken as given, so an empty password or channel is one) it plays that
// channel at once; otherwise it asks through its Connect dialog. The command line carries the
// password, so other users of the machine may see it in the process list. SIGINT and SIGTERM
// close it as its window's close does, so the sound device is closed and a sound file is
// finished. Its windows show on the display; without one it says so and ends (viewerplay plays a
// channel without a window), unless TARVO_UI_BACKEND=headless asks for it headless.
#include <signal.h>

#include <cstdlib>
#include <string>

#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "platform/core/ProgramUsage.h"
#include "platform/core/StopSignals.h"
#include "platform/sync/Worker.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "platform/ui/sdl/SdlBackend.h"

int main(int argc, char** argv) {
  if (platform::AnswerHelp(argc, argv, "usage: deskviewer [ADDRESS USER PASSWORD [CHANNEL]]\n")) return 0;
  signal(SIGPIPE, SIG_IGN);
  // Only the waiting thread below takes the stop signals: they are blocked before any other
  // thread starts, and the threads made later inherit the mask.
  const sigset_t stopSignals = platform::BlockStopSignals();
  // It lives as long as the process: it only waits for a signal and posts one message.
  static auto* signalWaiter = new platform::Worker;
  signalWaiter->Start([stopSignals](platform::RequestQueue&) {
    int received = 0;
    sigwait(&stopSignals, &received);
    for (;;) {
      platform::HWND main = DeskViewer::TheMainWindow();
      // Before the window exists (or after it went) there is nothing to close in order.
      if (main == nullptr || !platform::PostMessage(main, DeskViewer::CloseMessage(), 0, 0))
        std::_Exit(128 + received);
      sigwait(&stopSignals, &received);
    }
  });

  if (!platform::StartDisplay(platform::WithoutDisplay::kHeadlessIfAsked,
                              "play the channel without a window with viewerplay"))
    return platform::kExitNoDisplay;
  const int result = DeskViewer::RunViewer(DeskViewer::CommandLineFromArguments(argc, argv));
  platform::StopDisplayBackend();
  return result;
}
