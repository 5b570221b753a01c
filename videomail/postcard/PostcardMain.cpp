// postcard: plays one video message (Postcard.h).
#include "videomail/postcard/Postcard.h"

int main(int argc, char** argv) { return VideoMail::PostcardMain(argc, argv); }
