// The handshake against a scripted stream server: the exact opening bytes, which replies pass,
// and the status text a failure carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/net/tests/LoopbackPeer.h"
#include "tests/fakes/LoopbackServer.h"
#include "tests/fakes/RsaKeyPair.h"
#include "transport/Sessions/Handshake/Bv2Handshake.h"

using namespace Transport;
namespace peer = ZPRKernel::Testing;

namespace {

// 87 bytes of request and 10 of hello.
constexpr size_t kOpeningSize = 87 + 10;

// Builds what follows an accepted header: blob length with the high byte first, the blob, then the
// server value. The key pair is static, so repeated calls return blobs of the same length, which
// the case that cuts off the end relies on.
std::string KeyAndValue(uint32_t value = 0x01020304) {
  static const Fakes::RsaKeyPair keys(1024);
  const std::vector<uint8_t> blob = keys.PublicBlob();
  std::string out;
  out.push_back(static_cast<char>(blob.size() >> 8));
  out.push_back(static_cast<char>(blob.size()));
  out.append(blob.begin(), blob.end());
  return out + Fakes::BigEndian32(value);
}

// The starting result of -1 is neither of Run's values, so a handshake that never ran can't pass
// for a failed one.
struct Outcome {
  int result = -1;
  std::string opening;  // what the server received
  std::string status;
  uint32_t value = 0;
};

// Runs a handshake of `kind` against a server that reads the opening and answers `reply`.
Outcome Exchange(int kind, const std::string& reply) {
  Outcome outcome;
  auto server = peer::RawPeer::Listen([&](int fd) {
    // The server takes in the whole opening before it answers, so a short one can't go unnoticed.
    outcome.opening = peer::ReadExactly(fd, kOpeningSize);
    peer::WriteAll(fd, reply);
  });
  platform::Event stop;
  auto socket = ZPRKernel::CreateClientSocket("127.0.0.1", server->Port(), &stop, 3000, 3000, 3000, true);
  EXPECT_TRUE(socket);
  if (!socket) return outcome;
  CBv2Handshake handshake(kind, 1);
  outcome.result = handshake.Run(*socket, &stop);
  socket->Close();
  // The server's handler writes outcome.opening through a reference, so it must have finished
  // before outcome is returned.
  server->Join();
  outcome.status = handshake.GetStatusText();
  outcome.value = handshake.GetServerValue();
  return outcome;
}

}  // namespace

TEST(Bv2Handshake, SendsTheRequestAndTheHelloOfItsKind) {
  const std::string request =
      "GET / HTTP/1.0\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nUser-Agent: TarvoCapture\r\n\r\n";
  ASSERT_EQ(request.size(), 87u);
  const std::string ok = "HTTP/1.0 200 OK\r\n\r\n" + KeyAndValue(0xCAFEF00D);

  const Outcome viewer = Exchange(CBv2Handshake::kViewerKind, ok);
  EXPECT_EQ(viewer.result, 1);
  // The explicit length of 10 keeps the zero bytes, at which a plain literal would end. After the
  // four letters come the hello size, 10, and the key flag, 1.
  EXPECT_EQ(viewer.opening, request + std::string("BV2V\0\0\0\x0a\0\x01", 10));
  EXPECT_EQ(viewer.value, 0xCAFEF00Du);

  const Outcome sender = Exchange(CBv2Handshake::kSenderKind, ok);
  EXPECT_EQ(sender.result, 1);
  EXPECT_EQ(sender.opening.substr(87), std::string("BV2C\0\0\0\x0a\0\x01", 10));
}

TEST(Bv2Handshake, AcceptsOnlyA200AtOffsetNine) {
  // Failures after an accepted header still report "Unknown return code.", since the header was
  // read but has no status line. The length bytes 0f ff are 4095, one above the limit. In the
  // "ABCD" blob the first two letters read as a modulus length of 0x4142, far beyond its 4 bytes.
  // The last case delivers only two of the server value's four bytes.
  struct Case {
    const char* what;
    std::string reply;
    int result;
    const char* status;
  } cases[] = {
      {"HTTP/1.1", "HTTP/1.1 200 OK\r\nRV-STATUS: fine\r\n\r\n" + KeyAndValue(), 1, "fine"},
      {"any line with 200 at offset 9", "ABCDEFGHI200\r\n\r\n" + KeyAndValue(), 1, "Unknown return code."},
      {"line ending in a lone CR, then data", "HTTP/1.0 200 OK\r\n\rB: 1\r\n\r\n" + KeyAndValue(), 1,
       "Unknown return code."},
      {"404 with a status", "HTTP/1.0 404 Not Found\r\nRV-STATUS: No such channel\r\nX: y\r\n\r\n", 0,
       "No such channel"},
      {"no reply at all", "", 0, ""},
      {"blob length 4095", "HTTP/1.0 200 OK\r\n\r\n" + std::string("\x0f\xff", 2) + std::string(4095, 'A'), 0,
       "Unknown return code."},
      {"blob that does not parse",
       "HTTP/1.0 200 OK\r\n\r\n" + std::string("\x00\x04", 2) + "ABCD" + Fakes::BigEndian32(1), 0,
       "Unknown return code."},
      {"no server value", "HTTP/1.0 200 OK\r\n\r\n" + KeyAndValue().substr(0, KeyAndValue().size() - 2), 0,
       "Unknown return code."},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Exchange(CBv2Handshake::kViewerKind, c.reply);
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(outcome.status, c.status) << c.what;
  }
}

TEST(Bv2Handshake, RefusesAHeaderLongerThan8192Bytes) {
  // The fixed parts take 24 bytes: 17 for the status line, 3 for "X: " and 4 for the end.
  const std::string longest = "HTTP/1.0 200 OK\r\nX: " + std::string(8192 - 24, 'a') + "\r\n\r\n";
  ASSERT_EQ(longest.size(), 8192u);
  EXPECT_EQ(Exchange(CBv2Handshake::kViewerKind, longest + KeyAndValue()).result, 1);
  // One more letter makes 8193 bytes, so the limit is met at the final LF, just before the header
  // would be complete.
  const std::string tooLong = "HTTP/1.0 200 OK\r\nX: " + std::string(8192 - 23, 'a') + "\r\n\r\n";
  EXPECT_EQ(Exchange(CBv2Handshake::kViewerKind, tooLong + KeyAndValue()).result, 0);
}
