#pragma once
// Paths beside the program or a library, the system's folders and the special folders. Paths
// use '/'; names given with '\' (as the programs write them) are accepted and turned into '/'.
#include <cstddef>
#include <string>
#include <string_view>

namespace ZPRRelay {

// A module is named by any address inside it (a function or object of the library); nullptr
// names the program itself.
using ModuleHandle = const void*;

// The capacity BuildSiblingPath requires and fills at most.
inline constexpr size_t kSiblingPathCapacity = 2600;

// The module's folder (up to and including its last '/') followed by name, into buffer.
// 0 when size is below kSiblingPathCapacity, the module's path is unknown, the path's length
// plus the name's length plus 2 exceeds kSiblingPathCapacity, or the path has no '/'; after a
// failure past reading the path the buffer holds the module's own path.
int BuildSiblingPath(ModuleHandle module, char* buffer, size_t size, const char* name);

// BuildSiblingPath's work on a given module path (what BuildSiblingPath does after reading it).
int BuildSiblingPathFrom(std::string_view modulePath, char* buffer, size_t size, const char* name);

// The path of name beside the program, "" when it cannot be built.
std::string GetSiblingPath(const char* name);

// The module's full path, and its folder up to and including the last '/' ("" when none).
std::string GetModulePath(ModuleHandle module);
std::string GetModuleFolder(ModuleHandle module);

// The temporary folder, ending in '/'.
std::string GetTempFolder();

// Appends part to *path, with a '/' between unless path is empty or ends in '/' or '\'; a null
// part appends nothing. The second form returns the joined path.
void AppendPathPart(std::string* path, const char* part);
std::string AppendPathPart(std::string_view path, const char* part);

// The Windows or system folder, with part appended when given.
std::string GetWindowsFolder(const char* part = nullptr);
std::string GetSystemFolder(const char* part = nullptr);

// The shell's path of a special folder by its shell id; "" when there is none.
std::string GetSpecialFolderPath(int csidl);

// The text value name of "SOFTWARE\Microsoft\Windows\CurrentVersion" below
// HKEY_LOCAL_MACHINE; the second form reads below HKEY_CURRENT_USER unless allUsers. "" when
// missing.
std::string GetCurrentVersionValue(const char* name);
std::string GetCurrentVersionValue(const char* name, bool allUsers);

// A folder by kind, ending in '/'; "" for kinds without a folder. allUsers picks the shared
// folder where one exists.
//
// kind  folder                                   on Linux (see platform/shell/Folders.h)
//  1    Windows folder                           $ROOT/windows/
//  2    system folder                            $ROOT/windows/system32/
//  3    Windows folder + System                  $ROOT/windows/System/
//  5    desktop (shared when allUsers)           XDG desktop; "" for all users
//  6    start menu (shared when allUsers)        $DATA/applications/; all users: the first
//                                                XDG_DATA_DIRS entry + applications/
//  7    start menu programs (shared)             as kind 6
//  8    startup (shared when allUsers)           $CONFIG/autostart/; all users: the first
//                                                XDG_CONFIG_DIRS entry + autostart/
//  9    fonts                                    $DATA/fonts/
//  10   personal documents                       XDG documents folder
//  11   CurrentVersion "ProgramFilesDir"         registry value (machine), "" when missing
//  12   send-to                                  $ROOT/SendTo/
//  13   templates                                XDG templates folder
//  14   recent documents                         $ROOT/Recent/
//  15   temporary folder                         $TMPDIR or /tmp/
//  16   favourites                               $ROOT/Favorites/
//  17   application data                         $DATA/
//  18   CurrentVersion "Cache"                   registry value (machine when allUsers, else
//                                                user)
//  19   CurrentVersion "Cookies"                 likewise
//  20   CurrentVersion "History"                 likewise
//  21   network neighbourhood                    "" (no such folder on Linux)
//  22   printers neighbourhood                   "" (no such folder on Linux)
//  23   Windows folder + Cursors                 $ROOT/windows/Cursors/
//  24   Windows folder + Help                    $ROOT/windows/Help/
//  25   Windows folder + Inf                     $ROOT/windows/Inf/
//  26   CurrentVersion "MediaPath"               registry value (machine)
//  27   Windows folder + Profiles                $ROOT/windows/Profiles/
//  28   Windows folder + ShellNew                $ROOT/windows/ShellNew/
//  29   kind 27 + the user's login name          $ROOT/windows/Profiles/<user>/
//  4, others: none                               ""
std::string GetSpecialFolder(int kind, bool allUsers);

// Appends part to *path with a '\' between unless path is empty or already ends in one: the
// joining rule of registry key paths, where '/' is part of a name.
void AppendKeyPart(std::string* path, const char* part);

}  // namespace ZPRRelay
