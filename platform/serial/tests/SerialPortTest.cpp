// The COM port stand-in: the programs name ports "COMn" and expect a raw 8-bit line whose reads
// and writes a stop event can end. Pseudo-terminals stand in for the modem's line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/serial/SerialPort.h"
#include "tests/fakes/modem/PseudoTerminal.h"

namespace platform {
namespace {

// Each name is resolved when asked for, so the variables are set up first. COM7 has none and
// becomes /dev/ttyS6, one below its number, while COM9 takes the mapped path. COM01 fails on its
// leading zero and COM256 on the upper limit of 255.
TEST(SerialDevicePath, MapsOnlyComNamesThroughTheSettingOrTheDefault) {
  ::unsetenv("TARVO_COM7");
  ::setenv("TARVO_COM9", "/dev/ttyUSB3", 1);
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"com7", "/dev/ttyS6"},
      {"COM255", "/dev/ttyS254"},
      {"CoM9", "/dev/ttyUSB3"},
      {"COM0", ""},
      {"COM256", ""},
      {"COM01", ""},
      {"COM1 ", ""},
      {"COM", ""},
      {"LPT1", ""},
      {"/dev/ttyS0", ""},
      {"COM1/../../etc/passwd", ""},
      {"", ""},
      {"COM-1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialDevicePath(c.name), c.path) << c.name;
  EXPECT_EQ(SerialDevicePath(nullptr), "");
  ::unsetenv("TARVO_COM9");
}

TEST(SerialPort, OpenRefusesOtherNamesAndMissingDevices) {
  SerialPort port;
  EXPECT_EQ(port.Open("modem"), SerialPort::kBadName);
  ::setenv("TARVO_COM200", "/nonexistent/tty", 1);
  // The name is valid here, so the failure comes from opening the mapped path.
  EXPECT_EQ(port.Open("COM200"), SerialPort::kOpenFailed);
  ::unsetenv("TARVO_COM200");
  EXPECT_FALSE(port.IsOpen());
  // The missing port is reported before the rate is looked at, although 57600 is a known one.
  EXPECT_EQ(port.Configure(57600), SerialPort::kNotOpen);
}

// Opens a port over a pseudo-terminal for each test. port_ is declared last and so destroyed
// first, closing its descriptor while pty_ still exists.
class SerialPortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Valid());
    // The mapping has to come before Open, which looks the device up at that moment and would
    // otherwise try /dev/ttyS41.
    pty_.MapPort(42);
    ASSERT_EQ(port_.Open("COM42"), 0);
  }
  Fakes::PseudoTerminal pty_;
  SerialPort port_;
};

TEST_F(SerialPortOnPty, CarriesEveryByteValueUnchangedBothWays) {
  ASSERT_EQ(port_.Configure(57600), 0);
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(port_.Write(all.data(), all.size(), {}), 256);
  EXPECT_EQ(pty_.Read(256, 2000), all);

  ASSERT_TRUE(pty_.Write(all.data(), all.size()));
  std::vector<uint8_t> got;
  uint8_t buffer[64];
  // Read returns what has arrived, at most 64 bytes here, so 256 bytes take at least four calls. A
  // time-out gives 0 and ends the test instead of looping on.
  while (got.size() < all.size()) {
    int n = port_.Read(buffer, sizeof buffer, {}, 2000);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buffer, buffer + n);
  }
  EXPECT_EQ(got, all);  // CR, LF, XON/XOFF and control bytes untouched
}

TEST_F(SerialPortOnPty, RefusesRatesWithoutASpeed) {
  // An unknown rate is refused before the line is touched, so the port can still be configured
  // afterwards.
  EXPECT_EQ(port_.Configure(12345), SerialPort::kBadRate);
  EXPECT_EQ(port_.Configure(115200), 0);
}

TEST_F(SerialPortOnPty, ReadEndsOnTimeoutStopAndVanishedLine) {
  ASSERT_EQ(port_.Configure(9600), 0);
  uint8_t b;
  EXPECT_EQ(port_.Read(&b, 1, {}, 20), 0);
  Event stop;
  stop.Set();
  // The event is already set, so even a wait without limit ends at once.
  EXPECT_EQ(port_.Read(&b, 1, {&stop}, kInfinite), SerialPort::kStopped);
  EXPECT_EQ(port_.Write(&b, 1, {&stop}), SerialPort::kStopped);
  pty_.CloseMaster();
  // A vanished line gives kFailed, which callers can tell from the 0 of a time-out.
  EXPECT_EQ(port_.Read(&b, 1, {}, 2000), SerialPort::kFailed);
}

TEST_F(SerialPortOnPty, CanBeOpenedAgainAfterClose) {
  port_.Close();
  // This relies on Close taking the exclusive mark off the device, which would otherwise outlast
  // the descriptor while another holder keeps the device open.
  EXPECT_EQ(port_.Open("COM42"), 0);
}

}  // namespace
}  // namespace platform
