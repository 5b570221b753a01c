// The waiting room of an accept loop: a connection is handed on only once its first message is
// whole (or its peer gave up), with every byte it sent still there for its reader; one that is
// not whole in time is closed, as is one whose head grows past its longest; the room's places are
// shared, and a full room makes the address holding most give way.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
  uint64_t GivenWay() const { return m_Room.GetGivenWay(); }
  void SetRules(const FirstMessageRules& rules) { m_Room.SetRules(rules); }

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
      {"longer than the cap without an end", {std::string(100, 'x')}, false, false, ""},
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

// Who waits and who is closed as connections arrive, one after the other, at a room of three
// places: nobody is refused for the number its address holds while there is room; once it is
// full, an address under its fair share takes the oldest place of the address holding most, and
// a newcomer of an address at or above its share takes the oldest of its own: an address within
// its share keeps its place, silent or not.
TEST(WaitingRoom, AFullRoomGivesWayFromTheAddressHoldingMost) {
  const struct {
    const char* name;
    std::vector<const char*> from;  // the arrivals, in order
    std::vector<size_t> closed;     // the arrivals closed by the end
    uint32_t afterFirstMs = 30;     // the pause after the first arrival (30 ms after the others)
    uint32_t silentAfterMs = 0;     // every waiter counts at once
  } cases[] = {
      {"one address within the room", {"127.0.0.1", "127.0.0.1", "127.0.0.1"}, {}},
      {"one address past the room churns its own", {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"}, {0}},
      {"an address holding nothing gets in", {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2"}, {0}},
      {"the address holding most gives way",
       {"127.0.0.1", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.4"}, {0, 1}},
      {"a newcomer holding as many as any gives way itself",
       {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.2"}, {1}},
      {"a silent connection within its share stays: the crowd churns its own",
       {"127.0.0.2", "127.0.0.1", "127.0.0.1", "127.0.0.1"}, {1}, 200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirstMessageRules rules = Rules();
    rules.total = 3;
    rules.deadlineMs = 5000;
    rules.silentAfterMs = c.silentAfterMs;
    Room room(rules);
    std::vector<int> clients;
    for (const char* from : c.from) {
      clients.push_back(ConnectFrom(room.Port(), from));
      room.Run(clients.size() == 1 ? c.afterFirstMs : 30);
    }
    EXPECT_EQ(room.refused, 0);
    EXPECT_EQ(room.Waiting(), std::min<size_t>(c.from.size(), 3));
    EXPECT_EQ(room.GivenWay(), c.closed.size()) << "places given up";
    for (size_t i = 0; i < clients.size(); ++i) {
      const bool closed = std::find(c.closed.begin(), c.closed.end(), i) != c.closed.end();
      EXPECT_EQ(Closed(clients[i], closed ? 300 : 30), closed) << "arrival " << i;
    }
    // A place given back is taken again by the next arrival without anybody giving way.
    WriteAll(clients.back(), "a\r\n\r\n");
    room.Run(300, 1);
    ASSERT_EQ(room.ready.size(), 1u);
    const int again = ConnectFrom(room.Port(), c.from.back());
    room.Run(30);
    EXPECT_EQ(room.Waiting(), std::min<size_t>(c.from.size(), 3));
    EXPECT_FALSE(Closed(again, 30));
    ::close(again);
    for (int fd : clients) ::close(fd);
  }
}

// Descriptors are a place every address shares too: while fewer than the rules keep free are
// left, the room counts as full, and a newcomer takes a waiting connection's place (or, with
// nobody waiting, is closed).
TEST(WaitingRoom, ShortOfDescriptorsTheRoomGivesWayAsWhenFull) {
  FirstMessageRules counted = Rules();
  counted.silentAfterMs = 0;
  Room room(counted);
  const int first = ConnectFrom(room.Port(), "127.0.0.2");
  room.Run(30);
  ASSERT_EQ(room.Waiting(), 1u);
  FirstMessageRules scarce = counted;
  scarce.keepFreeDescriptors = UINT32_MAX;
  room.SetRules(scarce);
  const int second = ConnectFrom(room.Port(), "127.0.0.3");
  room.Run(30);
  EXPECT_EQ(room.refused, 0);
  EXPECT_EQ(room.Waiting(), 1u);
  EXPECT_TRUE(Closed(first, 300));
  EXPECT_FALSE(Closed(second, 30));
  ::close(first);
  ::close(second);
}

}  // namespace
}  // namespace ZPRKernel
