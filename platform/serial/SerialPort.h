#pragma once
// COM ports over termios. A port is named "COMn" (n from 1 to 255, any letter case) as the
// programs name it; the device behind the name is a setting:
//   the environment variable TARVO_COMn (TARVO_COM1, TARVO_COM2...) holds the device path,
//   and without it COMn is /dev/ttyS(n-1) (COM1 is /dev/ttyS0).
// Any other name is refused, so a port name never reaches the file system as a path.
// The port is opened non-blocking; reads and writes wait with poll() and a set of stop events,
// so every wait can be ended from another thread.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/sync/Event.h"

namespace platform {

// Prefix of the variables that map port names to devices.
inline constexpr const char* kSerialPortVariablePrefix = "TARVO_";

// The device path of a "COMn" name, or "" when the name is not one.
std::string SerialDevicePath(const char* portName);

class SerialPort {
 public:
  // Results of Open and Configure.
  static constexpr int kBadName = -1;
  static constexpr int kOpenFailed = -2;
  static constexpr int kNotOpen = -3;
  static constexpr int kBadRate = -4;
  static constexpr int kSetupFailed = -5;

  SerialPort() = default;
  ~SerialPort() { Close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device of a "COMn" name for reading and writing, exclusively (a second opener is
  // refused, as COM ports are not shared), without making it the controlling terminal. 0 or a
  // negative result above.
  int Open(const char* portName);
  // Raw binary line: the bit rate, 8 data bits, no parity, one stop bit, no flow control, DTR
  // and RTS raised; bytes received or queued before are discarded. 0, kNotOpen, kBadRate for a rate termios
  // has no speed for, kSetupFailed.
  int Configure(uint32_t bitRate);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Waits up to timeoutMs for bytes (kInfinite: no limit) and reads what is there, at most
  // capacity bytes. Returns the count (> 0), 0 on time-out, kStopped when a stop event is set,
  // kFailed when the device failed or went away.
  static constexpr int kStopped = -1;
  static constexpr int kFailed = -2;
  int Read(uint8_t* buffer, size_t capacity, std::initializer_list<const Event*> stops, uint32_t timeoutMs);
  // Writes all of data, waiting for room as long as needed; kStopped when a stop event is set
  // before everything went out, kFailed on a device error, else length.
  int Write(const uint8_t* data, size_t length, std::initializer_list<const Event*> stops);

  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace platform
