// deskviewer [ADDRESS USER PASSWORD [CHANNEL]]
//
// The desktop viewer. With a complete command line (an address, a user and a password each
// followed by a blank, then the channel, which may be empty) it plays that channel at once;
// otherwise it asks through its Connect dialog. The command line carries the password, so other
// users of the machine may see it in the process list.
#include <signal.h>

#include <string>

#include "deskviewer/App/MainWindow.h"

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // The arguments joined with single blanks are the command line's text after the program name.
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return DeskViewer::RunViewer(text);
}
