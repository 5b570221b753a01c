/*
 * Opens a pseudo-terminal pair, sets the slave raw and moves bytes over the master, so that a test
 * can play the device at the far end of a serial line. The constructor does all the setup and
 * leaves the object invalid when opening either side fails. MapPort then publishes the slave's
 * path in an environment variable, and Write and Read work on the master until CloseMaster or the
 * destructor ends the line.
 */
#include "tests/fakes/modem/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/serial/SerialPort.h"

namespace Fakes {

PseudoTerminal::PseudoTerminal() {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return;
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return;
  }
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
    if (slave >= 0) ::close(slave);
    ::close(master);
    return;
  }
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  // Set last, so that every early return above leaves master_ at -1 and Valid() false.
  master_ = master;
  slave_ = slave;
  slavePath_ = name;
}

PseudoTerminal::~PseudoTerminal() {
  CloseMaster();
  if (slave_ >= 0) ::close(slave_);
}

void PseudoTerminal::MapPort(int portNumber) const {
  const std::string variable =
      std::string(platform::kSerialPortVariablePrefix) + "COM" + std::to_string(portNumber);
  ::setenv(variable.c_str(), slavePath_.c_str(), 1);
}

bool PseudoTerminal::Write(const uint8_t* data, size_t length) const {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(master_, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PseudoTerminal::Write(const std::string& text) const {
  return Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<uint8_t> PseudoTerminal::Read(size_t want, int timeoutMs) const {
  std::vector<uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop test, which ends the wait once the
    // deadline has passed.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    // One read takes whatever fits the buffer, so the result can be longer than `want`.
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  // Keeps the destructor from closing the same descriptor again.
  master_ = -1;
}

}  // namespace Fakes
