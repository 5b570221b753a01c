#pragma once
// The shell's folders on Linux: special folders by their shell ids, mapped onto the XDG base and
// user directories, the Windows and system directories (folders of our own below the per-user
// root), the temporary folder and the user's name. Every path is built from the environment at
// the time of the call, so a test that points HOME, XDG_* or TARVO_ROOT elsewhere sees its own
// folders. Nothing here creates a folder unless it says so.
#include <string>
#include <string_view>

namespace platform {

// Shell special-folder ids, with the values the programs pass.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_RECENT = 0x0008;
inline constexpr int CSIDL_SENDTO = 0x0009;
inline constexpr int CSIDL_STARTMENU = 0x000B;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_NETHOOD = 0x0013;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_TEMPLATES = 0x0015;
inline constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_STARTUP = 0x0018;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_PRINTHOOD = 0x001B;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;

// The path of a special folder, without a trailing '/'; "" when Linux has no such folder.
// $DATA, $CONFIG stand for XDG_DATA_HOME and XDG_CONFIG_HOME (default ~/.local/share and
// ~/.config); "user dir X" is XDG_X_DIR of $CONFIG/user-dirs.dirs, else the default shown;
// $ROOT is UserRoot().
//
// | id                                   | folder                                          |
// |--------------------------------------|-------------------------------------------------|
// | CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY | user dir DESKTOP, default ~/Desktop            |
// | CSIDL_PROGRAMS, CSIDL_STARTMENU      | $DATA/applications (the menu's .desktop files)  |
// | CSIDL_STARTUP                        | $CONFIG/autostart                               |
// | CSIDL_PERSONAL                       | user dir DOCUMENTS, default ~/Documents         |
// | CSIDL_TEMPLATES                      | user dir TEMPLATES, default ~/Templates         |
// | CSIDL_FONTS                          | $DATA/fonts                                     |
// | CSIDL_APPDATA, CSIDL_LOCAL_APPDATA   | $DATA                                           |
// | CSIDL_FAVORITES                      | $ROOT/Favorites                                 |
// | CSIDL_RECENT                         | $ROOT/Recent                                    |
// | CSIDL_SENDTO                         | $ROOT/SendTo                                    |
// | CSIDL_COMMON_PROGRAMS, _STARTMENU    | first of XDG_DATA_DIRS (default /usr/local/share) + /applications
// | | CSIDL_COMMON_STARTUP                 | first of XDG_CONFIG_DIRS (default /etc/xdg) + /autostart | |
// CSIDL_WINDOWS                        | GetWindowsDirectory()                           | | CSIDL_SYSTEM |
// GetSystemDirectory()                            | | CSIDL_NETHOOD, CSIDL_PRINTHOOD,
// CSIDL_COMMON_DESKTOPDIRECTORY, any other id | "" |
std::string GetSpecialFolderPath(int csidl);

// $CONFIG: XDG_CONFIG_HOME when it holds an absolute path, else ~/.config, where ~ is HOME or,
// with HOME unset, the user's home folder in the password database.
std::string ConfigHomeFolder();

// The Windows directory: $ROOT/windows, created (mode 0700) when missing. win.ini lives here,
// and so does a private profile file named without a folder.
std::string GetWindowsDirectory();

// The system directory: GetWindowsDirectory() + "/system32" (not created).
std::string GetSystemDirectory();

// The temporary folder, with a trailing '/': $TMPDIR when it is an absolute path, else /tmp/.
std::string GetTempPath();

// Creates a new file of its own (mode 0600) in the temporary folder, named `prefix` and six
// characters no other file there has: a close-on-exec descriptor with *path naming the file, or
// -1. The caller removes the file.
int CreateTempFile(std::string_view prefix, std::string* path);

// The login name of the current user: the password database's entry for the real user id, else
// $USER, else "".
std::string GetUserName();

// A local path for a path that may be written the Windows way: backslashes become '/', and a
// drive-letter path "X:\rest" becomes $ROOT/drive_x/rest, so that a fixed path such as
// "c:\temp\settings.ini" stays inside the per-user root. Other paths only change their slashes.
std::string LocalPath(const std::string& path);

// A local path for a path of a handheld's file system, whose root is the device: the handheld
// programs' root "\" is the per-user root, so "\My Documents\x" becomes $ROOT/My Documents/x and
// two simulated devices with their own roots share no files. Separators may be '\' or '/'.
std::string DevicePath(const std::string& path);

}  // namespace platform
