#pragma once
// What the accepted connections of one broker listener hold of the thread slots every address
// shares, and which of them gives way when the slots run short. An accepted connection holds
// its own thread and one proxy thread per object bound on it.
//
//  - One connection binds at most `bindsPerConnection` objects at once; one peer address holds
//    at most `threadsPerAddress` threads over all its connections, and all accepted connections
//    together at most `threads`. A bind past them is refused, as a bind of an unknown object is.
//  - A connection with nothing bound that has received nothing for `idleMs` is closed.
//  - When a newcomer (a connection, or a bind on one) would pass `threads`, or the process has no
//    free slot for it, who gives way is decided by fair share across addresses
//    (platform/core/FairShare.h), counting connections: an address holding fewer connections
//    than its share takes the place of the address holding most (among as many, the one with
//    more threads), and there the connection doing least goes: one with nothing bound first (once
//    it has had `unboundGraceMs` to bind), then the one whose last call that reached an object is
//    oldest, over a window of `workingMs`. Frames to ids nobody holds are no use. An address
//    within its share keeps its connections, so one capture program's one connection is never
//    outweighed by a stranger's many; a newcomer of an address at or above its share takes only
//    the place of one of its own connections that made no use of it, or is refused.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/base/RefCounted.h"

namespace ZPRKernel {

class CompositePipeThread;

// The system's own clients hold one or two broker connections per host, with up to three
// objects bound on each, for as long as they run; a login holds one for a call.
inline constexpr uint32_t kBrokerThreadShare = 96;
inline constexpr uint32_t kBrokerThreadsPerAddress = 48;
inline constexpr uint32_t kBindsPerConnection = 16;
// Clients bind within milliseconds of their handshake; a connection whose client let go of every
// object is opened again by its next bind.
inline constexpr uint32_t kBrokerIdleMs = 30000;
// The window over which a connection's calls count as use of its place.
inline constexpr uint32_t kBrokerWorkingMs = 2000;
inline constexpr uint32_t kUnboundGraceMs = 200;
// How long a newcomer for which another connection gave way waits for the slot that frees.
inline constexpr uint32_t kGiveWaySlotWaitMs = 500;
// How often an accept loop looks for idle connections.
inline constexpr uint32_t kBrokerSweepMs = 1000;

struct BrokerShareRules {
  uint32_t threads = kBrokerThreadShare;
  uint32_t threadsPerAddress = kBrokerThreadsPerAddress;
  uint32_t bindsPerConnection = kBindsPerConnection;
  uint32_t idleMs = kBrokerIdleMs;
  uint32_t workingMs = kBrokerWorkingMs;
  uint32_t unboundGraceMs = kUnboundGraceMs;
};

class BrokerShare {
 public:
  BrokerShare() = default;
  BrokerShare(const BrokerShare&) = delete;
  BrokerShare& operator=(const BrokerShare&) = delete;
  ~BrokerShare();

  void SetRules(const BrokerShareRules& rules);
  BrokerShareRules GetRules();

  // Makes room for one more thread of `address`: a new connection (`own` null), or a bind on
  // `own` (already counted among its binds). kRoom; kGaveWay (another connection was closed for
  // it: its slot frees shortly); kRefused.
  static constexpr int kRoom = 0;
  static constexpr int kGaveWay = 1;
  static constexpr int kRefused = -1;
  int MakeRoom(const std::string& address, CompositePipeThread* own);
  // Counts a started connection of `address`, until Remove or until it is closed here; one
  // already ending (its thread stopped) is not counted, since its Remove may have come first.
  void Add(CompositePipeThread* thread, const std::string& address);
  // Forgets an ending connection, so that its thread's slot goes back as the thread ends.
  void Remove(CompositePipeThread* thread);
  // Closes the connections idle with nothing bound past `idleMs`, and forgets ended ones.
  void CloseIdle();
  // Threads the accepted connections hold now.
  uint32_t GetThreads();
  // Connections closed so far to make room for another address's or their own address's
  // newcomer.
  uint64_t GetGivenWay() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_nGivenWay;
  }

 private:
  struct Held {
    RefPtr<CompositePipeThread> thread;
    std::string address;
    uint64_t since;  // when it was counted
  };

  std::mutex m_Lock;
  BrokerShareRules m_Rules;
  std::vector<Held> m_Held;
  uint64_t m_nLastSince = 0;  // the latest connection's stamp
  uint64_t m_nGivenWay = 0;
};

}  // namespace ZPRKernel
