// postcard: plays one video message (Postcard.h).
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "videomail/postcard/Postcard.h"

// Opens closed standard descriptors before anything can print, answers a help request with exit
// code 0, and otherwise returns PostcardMain's result unchanged.
int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv,
                           "usage: postcard [translator=\"URL\" server=\"HOST\" uin=\"N\" guid=\"ID\"]\n"))
    return 0;
  return VideoMail::PostcardMain(argc, argv);
}
