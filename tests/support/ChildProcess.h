#pragma once
// A program of the end-to-end tests, run in a process of its own with its output in a file. It
// is stopped (SIGTERM, then SIGKILL after a bounded wait) when the object goes.
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace DeskViewer::Testing {

class ChildProcess {
 public:
  // Starts args[0] with args; standard output and error go to outputFile, or standard error to
  // errorFile apart when one is named.
  ChildProcess(const std::vector<std::string>& args, const std::string& outputFile,
               const std::string& errorFile = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  // The program's process id while it runs (-1 once it has ended or when it never started).
  pid_t Pid() const { return m_pid; }
  // Waits up to ms for the program to end: its exit code, 128 + the signal that ended it, or -1
  // while it still runs.
  int Wait(uint32_t ms);
  // Asks the program to end (SIGTERM, or the signal given) and waits up to ms: as Wait.
  int Stop(uint32_t ms, int signal = SIGTERM);
  // The output so far (with standard error unless it has a file of its own).
  std::string Output() const;
  // Standard error so far, when it has a file of its own.
  std::string ErrorOutput() const;
  // Waits up to ms until the output holds `text`: false at once when the program ends without it.
  bool WaitForOutput(const std::string& text, uint32_t ms) const;

 private:
  pid_t m_pid = -1;
  int m_exitCode = -1;
  std::string m_outputFile;
  std::string m_errorFile;
};

}  // namespace DeskViewer::Testing
