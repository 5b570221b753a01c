#pragma once
// Runs ipc_peer (built beside the tests) as the other process of a test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/shell/Process.h"

namespace platform::Testing {

class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> args) {
    args.insert(args.begin(), platform::ExecutableDir() + "/ipc_peer");
    pid_ = platform::SpawnProcess(args);
  }
  ~PeerProcess() {
    if (pid_ > 0 && exitCode_ == kRunning) Kill();
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  static constexpr int kRunning = -1;
  pid_t Pid() const { return pid_; }

  // Its exit code (128 + signal when a signal ended it), or kRunning after ms.
  int Wait(uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (exitCode_ == kRunning && pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
  }
  // Ends it as a crash would, without letting it clean up.
  int Kill() {
    kill(pid_, SIGKILL);
    return Wait(5000);
  }

 private:
  pid_t pid_ = -1;
  int exitCode_ = kRunning;
};

}  // namespace platform::Testing
