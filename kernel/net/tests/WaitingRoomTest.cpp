// The waiting room of an accept loop: a connection is handed on only once its first message is
// whole (or its peer gave up), with every byte it sent still there for its reader; one that is
// not whole in time is closed; one peer address and the room are capped.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "kernel/net/Handshaker.h"
#include "kernel/net/WaitingRoom.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"

namespace ZPRKernel {
namespace {

using Testing::ConnectFrom;
using Testing::WriteAll;

constexpr uint32_t kDeadlineMs = 300;

// True when the server side closed the connection (whatever it sent first).
bool Closed(int fd, uint32_t ms) {
  if (!Testing::ReadToEnd(fd, ms).empty()) return false;
  char c = 0;
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A listener with its room, run as an accept loop runs it, by the test's thread.
class Room {
 public:
  explicit Room(FirstMessageRules rules) : m_Room(rules) {
    m_pListener = CreateListener("127.0.0.1", 0, 1000, 1000, 1000, true);
  }
  uint16_t Port() { return m_pListener->GetLocalPort(); }
  // Runs the loop for `ms`, or until `handedOn` connections were handed on; refusals counted.
  void Run(uint32_t ms, size_t handedOn = SIZE_MAX) {
    const uint64_t end = platform::NowMs() + ms;
    while (platform::NowMs() < end && ready.size() < handedOn) {
      std::vector<std::unique_ptr<TcpSocket>> now;
      if (m_Room.Wait(*m_pListener, &m_Stop, now, 10) == WaitingRoom::kNewcomers)
        while (auto socket = m_pListener->AcceptTcp(&m_Stop, 0))
          if (!m_Room.Admit(std::move(socket), now)) ++refused;
      for (auto& socket : now) ready.push_back(std::move(socket));
    }
  }
  // What a reader of a handed-on connection reads: every byte up to the peer's close.
  static std::string ReadAll(TcpSocket& socket) {
    platform::Event stop;
    std::string bytes;
    char block[256];
    for (int got; (got = socket.ReceiveSome(block, sizeof block, &stop)) > 0;) bytes.append(block, size_t(got));
    return bytes;
  }
  size_t Waiting() const { return m_Room.GetCount(); }

  std::vector<std::unique_ptr<TcpSocket>> ready;
  int refused = 0;

 private:
  platform::Event m_Stop;
  WaitingRoom m_Room;
  std::unique_ptr<TcpSocket> m_pListener;
};

FirstMessageRules Rules() {
  FirstMessageRules rules;
  rules.end = &Handshaker::HeadEnd;
  rules.maxBytes = 64;
  rules.deadlineMs = kDeadlineMs;
  return rules;
}

TEST(WaitingRoom, AConnectionIsHandedOnOnlyWithItsWholeHead) {
  const std::string head = "GET /pipe HTTP/1.0\r\nX: y\r\n\r\n";
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // sent with a pause between them
    bool closeAfter;                  // the peer closes its side after the pieces
    bool handedOn;
    std::string read;                 // what the reader then reads (up to the peer's close)
  } cases[] = {
      {"whole at once, with what follows", {head + "frame"}, true, true, head + "frame"},
      {"in pieces", {"GET /pipe", " HTTP/1.0\r\n", "\r", "\n"}, true, true, "GET /pipe HTTP/1.0\r\n\r\n"},
      {"NULs inside the empty line", {std::string("a\r\n\0\r\n", 6)}, true, true, std::string("a\r\n\0\r\n", 6)},
      {"longer than the cap without an end", {std::string(100, 'x')}, false, true, std::string(64, 'x')},
      {"half, then the peer gives up", {"GET /pipe HTTP/1.0\r\n"}, true, true, "GET /pipe HTTP/1.0\r\n"},
      {"nothing, then the peer gives up", {}, true, true, ""},
      {"half, and then nothing", {"GET /pipe HTTP/1.0\r\n"}, false, false, ""},
      {"nothing at all", {}, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Room room(Rules());
    const int client = ConnectFrom(room.Port());
    for (const std::string& piece : c.pieces) {
      WriteAll(client, piece);
      room.Run(20);
    }
    if (c.closeAfter) ::shutdown(client, SHUT_WR);
    room.Run(kDeadlineMs + 300, 1);
    ASSERT_EQ(room.ready.size(), c.handedOn ? 1u : 0u);
    EXPECT_EQ(room.Waiting(), 0u);
    if (c.handedOn) {
      if (!c.closeAfter) ::shutdown(client, SHUT_WR);
      const std::string read = Room::ReadAll(*room.ready[0]);
      EXPECT_EQ(read.substr(0, c.read.size()), c.read);
      if (c.closeAfter) {
        EXPECT_EQ(read, c.read);
      }
    } else {
      EXPECT_TRUE(Closed(client, 500)) << "a late connection stays open";
    }
    ::close(client);
  }
}

TEST(WaitingRoom, OneAddressAndTheRoomAreCapped) {
  FirstMessageRules rules = Rules();
  rules.perAddress = 2;
  rules.total = 3;
  Room room(rules);
  std::vector<int> clients;
  for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.2"})
    clients.push_back(ConnectFrom(room.Port(), from));
  room.Run(100);
  // The third from 127.0.0.1 is past its address's cap, the second from 127.0.0.2 past the room's.
  EXPECT_EQ(room.refused, 2);
  EXPECT_EQ(room.Waiting(), 3u);
  EXPECT_TRUE(Closed(clients[2], 200));
  EXPECT_TRUE(Closed(clients[4], 200));
  // Once a connection is handed on, its place is free again.
  WriteAll(clients[0], "a\r\n\r\n");
  room.Run(200, 1);
  ASSERT_EQ(room.ready.size(), 1u);
  const int again = ConnectFrom(room.Port(), "127.0.0.1");
  room.Run(100);
  EXPECT_EQ(room.refused, 2);
  EXPECT_EQ(room.Waiting(), 3u);
  ::close(again);
  for (int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace ZPRKernel
