#pragma once
// Where the process keeps its per-user files and where its own files lie.
#include <string>
#include <string_view>

namespace platform {

// The environment variable that chooses the per-user root folder. Every per-user file (registry,
// settings, archives, logs) lives below it, so each test or simulated machine can have its own.
inline constexpr const char* kUserRootVariable = "TARVO_ROOT";

// The per-user root folder, created (mode 0700) when missing: $TARVO_ROOT when set, else
// $XDG_DATA_HOME/tarvo, else <home>/.local/share/tarvo, where <home> is $HOME or, with HOME
// unset, the user's home folder in the password database; only with neither /tmp/tarvo-UID,
// and only when that folder is this user's own with mode 0700 (another user could have made it
// beforehand, and whoever controls the registry chooses the libraries programs load). Never
// ends with '/'. A root that cannot be used (not a folder, not creatable, another user's or
// writable by others) is refused: UserRoot() then names a path below /dev/null, where no file
// can be made, and UserRootProblem() says why.
std::string UserRoot();

// Why the per-user root folder cannot be used: "" when it can. Names the folder and the
// system's reason ("/x/root: Not a directory", "/tmp/tarvo-0 belongs to user 65534 ...").
std::string UserRootProblem();

// The root folder chosen and, when it is refused, why.
struct UserRootChoice {
  std::string path;     // the folder chosen, also when refused
  std::string problem;  // "" when the folder can be used
};
UserRootChoice ChooseUserRoot();

// The user's home folder: $HOME when set, else the home folder of the effective user in the
// password database; "" with neither.
std::string HomeFolder();

// Absolute path of the running program (from /proc/self/exe), "" when unknown.
std::string ExecutablePath();

// Folder of the running program, without a trailing '/'.
std::string ExecutableDir();

// Absolute path of the shared object (or program) that contains the given address, through
// dladdr; the program's own path for nullptr or an address dladdr does not know.
std::string ModulePathOf(const void* address);

// Folder of the shared object (or program) that contains the given address, through dladdr.
std::string ModuleDirOf(const void* address);

// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

// Replaces the file at path by one holding text with the permission bits mode: the new file is
// written whole beside it and renamed into place, so that a reader sees the old content or the
// new one, never a part. False on failure, and the old file is left as it was.
bool ReplaceFileContents(const std::string& path, std::string_view text, unsigned mode);

// Creates a new file, mode 0600, from `path`, whose last six characters must be "XXXXXX": they
// become a name no other file has. A close-on-exec descriptor of it, with `path` naming it; -1
// when it could not be made.
int CreateUniqueFile(std::string& path);

// Turns the backslashes of a Windows-style path into '/'.
std::string ToSlashes(std::string path);

}  // namespace platform
