// mailgate: opens one video message (Mailgate.h).
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "videomail/mailgate/Mailgate.h"

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  // Help is answered before MailgateMain runs, so asking for it writes no registrations and opens
  // no window.
  if (platform::AnswerHelp(argc, argv, "usage: mailgate [FILE.zvt|htzt://HOST/PATH]\n")) return 0;
  return VideoMail::MailgateMain(argc, argv);
}
