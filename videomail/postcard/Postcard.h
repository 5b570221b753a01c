#pragma once
// postcard: plays one video message. The player control starts it with the message's
// key="value" pairs (translator, server, uin, guid) as its arguments; its frame "Video Message"
// runs the dialog "Video Mail" with the player control and the buttons Play and Stop, and the
// title strip's OK ends it. It holds the mutex the player control looks for while it runs.
namespace VideoMail {

inline constexpr const char* kPostcardFrameTitle = "Video Message";
inline constexpr const char* kMakeActiveMessage = "TarvoLiteMakeActive";
inline constexpr int IDD_PLAYER = 102;
inline constexpr int IDC_PLAYER = 100;
inline constexpr int IDC_PLAY = 1001;
inline constexpr int IDC_STOP = 1002;

// Results of PostcardMain.
inline constexpr int kPostcardDone = 0;        // played (or the page was opened: no arguments)
inline constexpr int kPostcardNotStarted = 1;  // no player library, unreadable arguments or no window
// The player control could not be made or refused the message: a box says which step, and the
// dialog closes.
inline constexpr int kPostcardNotPlayed = 4;
// kExitPageNotOpened (Launcher.h): no arguments, and the page could not be opened; and
// platform::kExitNoDisplay: arguments came without a display to play the message on

// The program on its arguments (argv[0] is the program's name).
int PostcardMain(int argc, char** argv);

}  // namespace VideoMail
