#include "transport/Utils/RunProcess.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/shell/Process.h"
#include "transport/Utils/WaitWithMessages.h"

namespace Transport {
namespace {

// A descriptor that polls readable once the process has ended; -1 where the kernel has none.
int OpenProcessFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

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
  platform::ProcessStart how;
  how.searchPath = true;
  const pid_t pid = platform::SpawnProcess(args, how);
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
    platform::ReapInBackground(pid);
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
