#include "transport/Utils/RunProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/sync/Worker.h"
#include "transport/Utils/WaitWithMessages.h"

extern char** environ;

namespace Transport {
namespace {

// Starts the program; its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // Only standard input, output and error reach the program, whatever flags our other
  // descriptors carry; it also starts with no blocked signals.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const bool search = args[0].find('/') == std::string::npos;
  const int r = search ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                       : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// A descriptor that polls readable once the process has ended; -1 where the kernel has none.
int OpenProcessFd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// The exit code of a reaped child, or -1 when it did not exit normally.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (commandLine == nullptr) return args;
  std::string current;
  bool inArgument = false, quoted = false;
  for (const char* p = commandLine; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((*p == ' ' || *p == '\t') && !quoted) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += *p;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

int RunProcess(const std::vector<std::string>& args, int* exitCode) {
  int ignored = 0;
  if (exitCode == nullptr) exitCode = &ignored;
  *exitCode = 0;
  if (args.empty() || args[0].empty()) return 0;
  const pid_t pid = Spawn(args);
  if (pid < 0) return 0;
  *exitCode = -1;

  int status = 0;
  const int pidfd = OpenProcessFd(pid);
  if (pidfd < 0) {
    // Without a process descriptor there is nothing to poll: wait for the exit directly.
    if (waitpid(pid, &status, 0) == pid) *exitCode = ExitCodeOf(status);
    return *exitCode == 0 ? 1 : 0;
  }
  const uint64_t start = platform::NowMs();
  const int ended = WaitWithMessages(pidfd, kProcessWaitLimitMs);
  close(pidfd);
  if (ended == 1) {
    if (waitpid(pid, &status, 0) == pid) *exitCode = ExitCodeOf(status);
  } else {
    // Given up: a program that outlived the limit is ended; one left behind because the thread
    // is quitting runs on. Either way a helper reaps it so that no zombie stays behind.
    if (platform::NowMs() - start >= static_cast<uint64_t>(kProcessWaitLimitMs)) kill(pid, SIGKILL);
    // The reaper owns nothing of ours; it is left to run when this scope ends.
    platform::Worker reaper;
    reaper.Start([pid](platform::RequestQueue&) {
      int reaped = 0;
      waitpid(pid, &reaped, 0);
    });
  }
  return *exitCode == 0 ? 1 : 0;
}

int RunProcess(const char* commandLine, int* exitCode) {
  return RunProcess(SplitCommandLine(commandLine), exitCode);
}

int RunModuleTool(const char* commandLine, int* exitCode, const void* moduleAddress) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return 0;
  const std::string folder = platform::ModuleDirOf(moduleAddress);
  if (folder.empty() || folder.size() + 1 + std::strlen(commandLine) >= kModuleCommandLimit) return 0;
  args[0] = folder + "/" + args[0];
  return RunProcess(args, exitCode);
}

int RunModuleTool(const char* commandLine, int* exitCode, const void* moduleAddress, uint32_t) {
  return RunModuleTool(commandLine, exitCode, moduleAddress);
}

}  // namespace Transport
