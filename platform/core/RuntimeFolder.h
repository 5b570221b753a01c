#pragma once
// The folder where the processes of one per-user root meet: the files behind named events and
// mutexes and the sockets of the processes that share their windows.
#include <string>
#include <string_view>

namespace platform {

// "run" in the per-user root folder, made (mode 0700) on first use, so that processes with the
// same per-user root (TARVO_ROOT) meet there and each test process or simulated machine has its
// own. When that path is too long for socket addresses: tarvo-<uid>-<hash of the root> in
// $XDG_RUNTIME_DIR, else in /tmp. "" when the folder cannot be made or is not ours alone (a
// folder made by someone else, or one others may enter, is never used).
std::string RuntimeFolder();

// The file name in the runtime folder for an object name: `kind` + '.' + the name with every
// byte other than letters, digits, '-' and '_' written as %XX, so that no name reaches another
// folder. "" for an empty name or one whose file name would be longer than a file name may be.
std::string RuntimeFileName(std::string_view kind, std::string_view name);

}  // namespace platform
