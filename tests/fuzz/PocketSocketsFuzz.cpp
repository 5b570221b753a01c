// The handheld player's socket layer reading what a peer sends: big-endian integers and shorts,
// length-prefixed strings, exact and partial reads, over one end of an in-process socket pair
// whose other end writes the stream and then closes. The input is a record of read steps (a
// step byte and, for the byte reads, a count byte) and then the stream.
//
// Checks: every read that succeeds gives exactly the stream's next bytes (numbers big-endian,
// a string's length from its prefix), never more than asked; a read past the end reports the
// connection gone rather than data; and a whole read that reported it gone closed the socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "rv_pocket/Sockets/Sockets.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace RvPocket;

enum Step : uint8_t { kInt, kShort, kString, kExact, kSome, kStepCount };

constexpr uint32_t kTimeoutMs = 2000;

uint32_t BigEndian(const std::string& bytes) {
  uint32_t value = 0;
  for (unsigned char c : bytes) value = value << 8 | c;
  return value;
}

// Writes the stream into the other end of the pair, then closes it (the reader then sees the end).
class StreamWriter {
 public:
  StreamWriter(int fd, std::string stream)
      : m_thread([fd, stream = std::move(stream)] {
          size_t sent = 0;
          while (sent < stream.size()) {
            const ssize_t n = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
          }
          ::close(fd);
        }) {}
  ~StreamWriter() { m_thread.join(); }

 private:
  std::thread m_thread;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  const std::string steps(input.Record());
  const std::string stream(input.Rest());
  int pair[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
  FUZZ_CHECK(::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK) == 0);
  CTcpSocket socket(pair[0], kTimeoutMs, kTimeoutMs, kTimeoutMs, "peer");
  StreamWriter writer(pair[1], stream);
  const platform::Event stop(platform::EventKind::Manual);
  size_t at = 0;
  // The stream's next n bytes, or fewer at its end.
  auto next = [&](size_t n) { return stream.substr(std::min(at, stream.size()), n); };
  for (size_t i = 0; i < steps.size(); ++i) {
    const uint8_t step = static_cast<uint8_t>(steps[i]) % kStepCount;
    const size_t count = (step == kExact || step == kSome) && i + 1 < steps.size()
                             ? static_cast<uint8_t>(steps[++i]) + 1
                             : 1;
    const size_t left = stream.size() - at;
    int result = 0;
    switch (step) {
      case kInt: {
        uint32_t value = 0;
        result = ReadInt(&socket, &value, &stop);
        if (result == 4) FUZZ_CHECK(left >= 4 && value == BigEndian(next(4)));
        else FUZZ_CHECK(left < 4 && result == kNumberClosed);
        at += 4;
        break;
      }
      case kShort: {
        uint16_t value = 0;
        result = ReadShort(&socket, &value, &stop);
        if (result == 2) FUZZ_CHECK(left >= 2 && value == BigEndian(next(2)));
        else FUZZ_CHECK(left < 2 && result == kNumberClosed);
        at += 2;
        break;
      }
      case kString: {
        std::string text;
        result = ReadString(&socket, &text, &stop);
        const size_t length = left >= 2 ? BigEndian(next(2)) : 0;
        if (result >= 0) {
          FUZZ_CHECK(left >= 2 + length && static_cast<size_t>(result) == length);
          at += 2;
          FUZZ_CHECK(text == next(length));
          at += length;
        } else {
          FUZZ_CHECK(result == (left < 2 ? kStringClosed : kStringClosedInBody) && left < 2 + length);
          at = stream.size() + 1;
        }
        break;
      }
      case kExact: {
        std::string bytes(count, '\0');
        result = socket.RecvAll(bytes.data(), static_cast<int>(count), &stop);
        if (result > 0) FUZZ_CHECK(static_cast<size_t>(result) == count && left >= count && bytes == next(count));
        else FUZZ_CHECK(left < count && result == CSocket::kConnectionGone);
        at += count;
        break;
      }
      case kSome: {
        std::string bytes(count, '\0');
        result = socket.Recv(bytes.data(), static_cast<int>(count), &stop);
        if (result > 0) {
          FUZZ_CHECK(static_cast<size_t>(result) <= count && bytes.substr(0, result) == next(result));
          at += static_cast<size_t>(result);
        } else {
          // A single receive reports the end and leaves closing to its caller.
          FUZZ_CHECK(left == 0 && result == CSocket::kConnectionGone);
          socket.Close();
          at = stream.size() + 1;
        }
        break;
      }
    }
    if (at > stream.size()) {
      // Read past the end: the socket closed itself.
      FUZZ_CHECK(!socket.IsOpen());
      break;
    }
  }
  socket.Close();
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // The stream the layer's own writers make: an integer, a short, two strings (one empty) and
  // raw bytes, read back step by step and then past the end.
  int pair[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
  FUZZ_CHECK(::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK) == 0);
  std::string stream;
  {
    CTcpSocket socket(pair[0], kTimeoutMs, kTimeoutMs, kTimeoutMs, "peer");
    FUZZ_CHECK(WriteInt(&socket, 0x01020304, nullptr) == 4);
    FUZZ_CHECK(WriteShort(&socket, 0xBEEF, nullptr) == 2);
    FUZZ_CHECK(WriteBuffer(&socket, "video mail", 10, nullptr) == 10);
    FUZZ_CHECK(WriteBuffer(&socket, "", 0, nullptr) == 0);
    FUZZ_CHECK(socket.SendAll("raw bytes", 9, nullptr) == 9);
  }
  char buffer[256];
  for (ssize_t n; (n = ::read(pair[1], buffer, sizeof buffer)) > 0;) stream.append(buffer, static_cast<size_t>(n));
  ::close(pair[1]);
  const std::string steps{kInt, kShort, kString, kString, kExact, 3, kSome, 64, kInt};
  Testing::SeedWriter seed;
  seed.Record(steps).Bytes(stream);
  return {seed.Text()};
}
