/*
 * Spawns a program with its output sent to files, then polls it until it ends. The process id is
 * the shared state: positive from a successful spawn until Wait reaps the child, and tested before
 * the process is signalled or looked at. Wait alone reaps and keeps the exit code, so Stop and the
 * destructor go through it. Output is read by opening the files afresh, even while the program
 * still writes.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/core/Clock.h"

extern char** environ;

namespace DeskViewer::Testing {

namespace {
// A child process runs on the machine's time: its waits read that, not a clock a test may hold
// still (a scripted user's), so that they end by themselves.
uint64_t MachineMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& outputFile,
                           const std::string& errorFile)
    : m_outputFile(outputFile), m_errorFile(errorFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order added, so standard output is already the file when it is
  // duplicated; both then share one offset and neither overwrites the other.
  if (errorFile.empty())
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with no signal blocked, whatever this test's threads block.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn call.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // No PATH search is made, so args[0] must be a path. On failure m_pid stays -1.
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) m_pid = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // Stop also gives -1 for a program that never started, hence the second test.
  if (Stop(5000) == -1 && m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    Wait(5000);
  }
}

int ChildProcess::Wait(uint32_t ms) {
  if (m_pid <= 0) return m_exitCode;
  const uint64_t end = MachineMs() + ms;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      // Once reaped, the id may be reused by the system; clearing it keeps a later Stop from
      // signalling a stranger.
      m_pid = -1;
      // An end by SIGTERM (15) gives 143.
      m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return m_exitCode;
    }
    if (done < 0 || MachineMs() >= end) return -1;
    platform::SleepMs(10);
  }
}

int ChildProcess::Stop(uint32_t ms, int signal) {
  if (m_pid > 0) ::kill(m_pid, signal);
  return Wait(ms);
}

std::string ChildProcess::Output() const {
  std::ifstream file(m_outputFile);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string ChildProcess::ErrorOutput() const {
  if (m_errorFile.empty()) return std::string();
  std::ifstream file(m_errorFile);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool ChildProcess::WaitForOutput(const std::string& text, uint32_t ms) const {
  const uint64_t end = MachineMs() + ms;
  while (Output().find(text) == std::string::npos) {
    if (MachineMs() >= end) return false;
    // A program that has ended says nothing more (it is looked at without being reaped).
    siginfo_t ended{};
    // ended starts zeroed, so si_pid stays 0 while the child runs. The output is then searched
    // again, for text written since the last look.
    if (m_pid > 0 && ::waitid(P_PID, static_cast<id_t>(m_pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == m_pid)
      return Output().find(text) != std::string::npos;
    platform::SleepMs(20);
  }
  return true;
}

}  // namespace DeskViewer::Testing
