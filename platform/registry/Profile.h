#pragma once
// The profile calls: win.ini and private INI files, read and written with the Windows rules the
// programs rely on (see IniText.h for the file format).
//
// - A file named without a folder lies in the Windows directory (GetWindowsDirectory()), and
//   win.ini is the file "win.ini" there; "c:\..." paths map below the root (LocalPath()).
// - A missing file, section or key gives the default with its trailing blanks removed; results
//   are cut to bufferSize - 1 characters, as a caller's buffer of bufferSize bytes would be.
// - Integers are read as decimal text with an optional sign after leading blanks; a value that
//   is empty gives the default, one that does not start with a number gives 0.
// - A write creates a missing file (mode 0600, not its folder), replaces the file as a whole so
//   readers never see half a file, and holds a lock on it meanwhile so that writers in several
//   processes do not lose each other's changes. Writes return false on failure, and for texts
//   holding a line break, which would otherwise add lines of their own to the file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr size_t kUnlimitedProfileBuffer = static_cast<size_t>(-1);

// How long a write waits for another writer of the same file.
inline constexpr int kProfileLockTimeoutMs = 5000;

// The local path of a profile file as the profile calls resolve it.
std::string ProfileFilePath(std::string_view file);

// UserRoot()/windows/win.ini.
std::string WinIniPath();

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultText, std::string_view file,
                                    size_t bufferSize = kUnlimitedProfileBuffer);
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         std::string_view file);
// The buffer the platform's key-list call is commonly given: names with their terminating zeros
// up to this many bytes.
inline constexpr size_t kProfileKeyListBytes = 16384;

// The key names of a section in file order, as many as fit, each with its terminating zero, in
// bufferBytes - 1 bytes (the list's own final zero); empty when the file or section is missing.
std::vector<std::string> GetPrivateProfileKeys(std::string_view section, std::string_view file,
                                               size_t bufferBytes = kProfileKeyListBytes);
// key null deletes the section; value null deletes the key.
bool WritePrivateProfileString(std::string_view section, const char* key, const char* value,
                               std::string_view file);

// The same calls on win.ini.
std::string GetProfileString(std::string_view section, std::string_view key, std::string_view defaultText,
                             size_t bufferSize = kUnlimitedProfileBuffer);
int GetProfileInt(std::string_view section, std::string_view key, int defaultValue);
bool WriteProfileString(std::string_view section, const char* key, const char* value);
// The programs' helper over WriteProfileString: the integer as decimal text ("%i").
bool WriteProfileInt(std::string_view section, const char* key, int value);

// The first write to a profile file of this process that could not be kept, the file and the
// system's reason ("ROOT/windows/win.ini: No space left on device"); "" when every one was kept.
// Texts refused for a line break are not counted: nothing was written that could be lost.
std::string ProfileChangesLost();

}  // namespace platform
