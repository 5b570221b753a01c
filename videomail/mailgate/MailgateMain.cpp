// mailgate: opens one video message (Mailgate.h).
#include "videomail/mailgate/Mailgate.h"

int main(int argc, char** argv) { return VideoMail::MailgateMain(argc, argv); }
