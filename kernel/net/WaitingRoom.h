#pragma once
// Where an accept loop keeps the connections it has accepted until their first message (a
// request head) has arrived whole. While it waits here a connection costs its descriptor and the
// bytes it has sent, and no thread: the accept loop's own thread reads, without blocking, what
// arrives on every waiting connection, and hands on only a connection whose head is whole, with
// those bytes put back for its reader (TcpSocket::PutBack). So a peer that connects and says
// nothing, or sends half a head, holds no thread slot and holds up nobody.
//
// What one peer can keep here is bounded: each connection has the head's deadline and is closed
// when it passes, and a head that grows past its longest without ending is closed at once. The
// room's places (`total`, and the descriptors the process keeps free) are shared by every
// address, and a peer address is not refused for its number alone: while there is room, a crowd
// behind one address waits as any crowd does. Once the room is full, who gives way is decided by
// fair share across addresses (platform/core/FairShare.h): an address holding less than its share
// takes the place of the address holding most, there the connection waiting longest; an address
// within its share keeps what it holds, and a newcomer of an address at or above its share takes
// the place of its own address's longest waiting one. Only a connection silent past
// `silentAfterMs` counts as a place held and may give way: one that has just come may be
// sending its head, so a crowd that connects and speaks a moment later is not held to a share
// by the silent connections of others. (A newcomer whose head came with it is handed on at once
// and takes no place.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/net/Socket.h"

namespace ZPRKernel {

// Connections that may wait for their first message at once, per listener, from all addresses
// together.
inline constexpr uint32_t kWaitingTotal = 256;
// A waiting connection counts as holding a place of its address once it has waited this long
// without a whole head: the system's clients send theirs at once, so it arrives within a round
// trip, and a connection still within it is a client at work.
inline constexpr uint32_t kSilentAfterMs = 250;
// Newcomers taken off the listener's queue in one turn of the loop, so that the waiting
// connections are read between them.
inline constexpr uint32_t kAcceptsPerTurn = 64;

// Follows a head as its bytes arrive: how many of `length` new bytes complete it (the rest
// belongs to what follows), or 0 while it needs more. `state` is the test's own, zero at first.
using HeadEndTest = size_t (*)(uint32_t& state, const uint8_t* bytes, size_t length);

struct FirstMessageRules {
  // The end of a head; null hands every connection on as it is accepted (no waiting).
  HeadEndTest end = nullptr;
  // A head that reaches this many bytes without its end is closed: no reader takes it.
  uint32_t maxBytes = 65535;
  uint32_t deadlineMs = 15000;
  uint32_t total = kWaitingTotal;
  uint32_t silentAfterMs = kSilentAfterMs;
  // The room counts as full while fewer descriptors than this are free.
  uint32_t keepFreeDescriptors = 0;
};

class WaitingRoom {
 public:
  explicit WaitingRoom(const FirstMessageRules& rules) : m_Rules(rules) {}
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  // Replaces the rules for the newcomers from now on (those waiting keep their deadlines).
  void SetRules(const FirstMessageRules& rules) { m_Rules = rules; }
  // Takes a newly accepted connection in (a full room gives the place of another, see above), or
  // hands it on at once (into `ready`) when its head came with it or its rules wait for nothing:
  // true; false when it was refused and closed.
  bool Admit(std::unique_ptr<TcpSocket> socket, std::vector<std::unique_ptr<TcpSocket>>& ready);

  // Waits until the listener has a newcomer, a waiting connection has bytes, the nearest
  // deadline passes, `stop` is set or `maxWaitMs` (by default no limit) passes; reads what came,
  // closes the connections whose deadline passed or whose head grew too long, and moves those
  // whose head is whole, or whose peer closed or failed (their reader sees the end after the
  // bytes), into `ready`. kNewcomers, kNothingNew, kStopped or kWaitFailed (poll failed; the
  // caller pauses before it tries again).
  static constexpr int kNewcomers = 1;
  static constexpr int kNothingNew = 0;
  static constexpr int kStopped = -1;
  static constexpr int kWaitFailed = -2;
  int Wait(TcpSocket& listener, const platform::Event* stop, std::vector<std::unique_ptr<TcpSocket>>& ready,
           uint32_t maxWaitMs = platform::kInfinite);

  size_t GetCount() const { return m_Waiting.size(); }
  // Waiting connections closed so far to give their place to a newcomer.
  uint64_t GetGivenWay() const { return m_nGivenWay; }

 private:
  struct Waiting {
    std::unique_ptr<TcpSocket> socket;
    std::string address;
    uint64_t arrived;  // the order of arrival
    uint64_t since;    // when it arrived
    uint64_t deadline;
    uint32_t state = 0;
    std::vector<uint8_t> bytes;
  };
  // What the bytes read so far make of a waiting connection.
  enum class Head { kNeedsMore, kHandOn, kTooLong };
  Head ReadArrived(Waiting& waiting);
  // Gives the bytes read back to the socket and moves it into `ready`.
  static void HandOn(Waiting& whole, std::vector<std::unique_ptr<TcpSocket>>& ready);
  void Leave(size_t index);
  bool Full() const;
  // Closes the waiting connection that gives way by fair share (see above): true when a place
  // was freed.
  bool GiveWayTo(const std::string& newcomer);

  FirstMessageRules m_Rules;
  std::vector<Waiting> m_Waiting;
  uint64_t m_nGivenWay = 0;
  uint64_t m_nArrivals = 0;
};

}  // namespace ZPRKernel
