#pragma once
// A pseudo-terminal pair for serial-line tests: the test side holds the master, the code under
// test opens the slave as its "COMn" port. The pair keeps a slave descriptor of its own open, in
// raw mode, so the master never sees a hang-up while the code under test reopens the port, and
// bytes pass unchanged (no echo, no CR translation) from the start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Fakes {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Valid() const { return master_ >= 0; }
  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Points "COMn" at the slave through the port-name setting (call before any thread starts).
  void MapPort(int portNumber) const;

  // Writes all bytes to the master side; false on failure.
  bool Write(const uint8_t* data, size_t length) const;
  bool Write(const std::string& text) const;
  // Reads what arrives on the master within timeoutMs (stops early once `want` bytes came).
  std::vector<uint8_t> Read(size_t want, int timeoutMs) const;
  // Closes the master: the slave's reader then sees the line go away.
  void CloseMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace Fakes
