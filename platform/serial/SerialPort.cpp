#include "platform/serial/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

constexpr int kMaxPortNumber = 255;

// The port number of "COMn", or 0 when the name is not one.
int PortNumber(const char* name) {
  if (name == nullptr) return 0;
  const char prefix[] = "COM";
  for (int i = 0; i < 3; ++i)
    if ((name[i] & ~0x20) != prefix[i]) return 0;
  const char* digits = name + 3;
  if (*digits < '1' || *digits > '9') return 0;  // no sign, no leading zero
  int n = 0;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    n = n * 10 + (*c - '0');
    if (n > kMaxPortNumber) return 0;
  }
  return n;
}

struct SpeedEntry {
  uint32_t rate;
  speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

std::string SerialDevicePath(const char* portName) {
  const int n = PortNumber(portName);
  if (n == 0) return "";
  const std::string variable = std::string(kSerialPortVariablePrefix) + "COM" + std::to_string(n);
  const char* mapped = std::getenv(variable.c_str());
  if (mapped != nullptr && mapped[0] != '\0') return mapped;
  return "/dev/ttyS" + std::to_string(n - 1);
}

int SerialPort::Open(const char* portName) {
  Close();
  const std::string path = SerialDevicePath(portName);
  if (path.empty()) return kBadName;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kOpenFailed;
  if (!::isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return kOpenFailed;
  }
  fd_ = fd;
  return 0;
}

int SerialPort::Configure(uint32_t bitRate) {
  if (fd_ < 0) return kNotOpen;
  speed_t speed = 0;
  bool known = false;
  for (const SpeedEntry& e : kSpeeds)
    if (e.rate == bitRate) {
      speed = e.speed;
      known = true;
    }
  if (!known) return kBadRate;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return kSetupFailed;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return kBadRate;
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return kSetupFailed;
  // What arrived before the line was set up belongs to no one.
  ::tcflush(fd_, TCIOFLUSH);
  // Pseudo-terminals have no modem lines; only a real port must take DTR and RTS.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return kSetupFailed;
  return 0;
}

void SerialPort::Close() {
  if (fd_ < 0) return;
  // The exclusive mark stays on the device while anyone else holds it open; take it off so that
  // the port can be opened again.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

int SerialPort::Read(uint8_t* buffer, size_t capacity, std::initializer_list<const Event*> stops,
                     uint32_t timeoutMs) {
  if (fd_ < 0 || buffer == nullptr || capacity == 0) return kFailed;
  for (;;) {
    const int ready = WaitFd(fd_, POLLIN, stops, timeoutMs);
    if (ready == kFdStopped) return kStopped;
    if (ready == kFdTimedOut) return 0;
    if (ready != kFdReady) return kFailed;
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return kFailed;  // end of file or an error: the device went away
  }
}

int SerialPort::Write(const uint8_t* data, size_t length, std::initializer_list<const Event*> stops) {
  if (fd_ < 0) return kFailed;
  size_t done = 0;
  while (done < length) {
    const int ready = WaitFd(fd_, POLLOUT, stops, kInfinite);
    if (ready == kFdStopped) return kStopped;
    if (ready != kFdReady) return kFailed;
    const ssize_t n = ::write(fd_, data + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return kFailed;
  }
  return static_cast<int>(length);
}

}  // namespace platform
