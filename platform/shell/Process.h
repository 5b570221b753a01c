#pragma once
// Starting other programs: always with an argument vector, never through a shell, so that no
// character of an argument is ever read as shell syntax. The program inherits only standard
// input, output and error, never our other descriptors, and starts with no blocked signals.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ProcessStart {
  // args[0] without a '/' is looked up in PATH; otherwise it is used as the path it is.
  bool searchPath = false;
  // The program's current folder; "" keeps ours.
  std::string folder;
  // Standard input, output and error go to /dev/null instead of being ours.
  bool quiet = false;
  // "NAME=value" entries the program gets in its environment besides ours (in place of ours of
  // the same name): how a secret reaches it without showing in the process list.
  std::vector<std::string> environment;
};

// Starts args[0] with args: its process id, or kProcessNotStarted when it could not be started
// (no arguments, no such program, a folder it cannot enter; errno then holds the system's reason
// where it gave one). The caller reaps it (waitpid, or ReapInBackground).
inline constexpr pid_t kProcessNotStarted = -1;
pid_t SpawnProcess(const std::vector<std::string>& args, const ProcessStart& how = {});

// Reaps the process when it ends, on a helper thread of its own that touches nothing else, so
// that a program nobody waits for leaves no zombie behind.
void ReapInBackground(pid_t pid);

// Starts the program and does not wait for it; true when it started (else as SpawnProcess, errno
// holds the reason).
bool StartDetachedProcess(const std::vector<std::string>& args, const ProcessStart& how = {});

// Opens a web address in the user's browser through xdg-open, the address as its one argument.
// Only http and https addresses are opened (false for any other scheme), so a text from a
// setting can never start a program or open a local file.
bool OpenWebAddress(const std::string& url);

}  // namespace platform
