#pragma once
// A listening socket whose every accepted connection becomes a new link (in accepted mode) that
// notifies the listener's owner. The listener is owned by its owner: destroying it closes the
// socket and stops its thread. Its own receive buffer only ever carries its local errors
// (kErrorListenFailed).
#include <cstdint>
#include <memory>

#include "pocketlite/Link/BlowfishStream.h"
#include "pocketlite/Link/LinkEndpoint.h"

// A forward declaration of the kernel's class, so it stays in the kernel's namespace.
namespace ZPRKernel {
class TcpSocket;
}

namespace PocketLite {

class CWorkerThread;

// A listener given a limit keeps at most that many accepted links at once (each holds a socket
// and three threads until it has ended and its owner has let it go), so that peers that connect
// and say nothing cannot use up the program's threads. A limit per address bounds the links of
// one peer address: a newcomer beyond it is closed at once. When every place is taken, who gives
// way is decided by fair share across addresses (platform/core/FairShare.h): a newcomer from an
// address under its share takes the place of the address holding most, there its oldest
// undecided link (its peer has sent no whole message yet, or its owner is closing it;
// LinkEndpoint.h), which is aborted; a newcomer from an address at or above its share takes only
// the place of its own address's oldest undecided link. A link whose peer has spoken (a callee's
// hello, the call itself) is never aborted by the listener, and an address within its share
// keeps its links; without a link to abort the newcomer is closed. Aborted links winding down
// are bounded by the same limit: beyond it a newcomer is closed at once, never waited for.
// kNoPendingLimit: every connection is taken.
inline constexpr size_t kNoPendingLimit = 0;

class CPeerListener : public CLinkEndpoint {
 public:
  // Accepted links get this key material.
  static std::shared_ptr<CPeerListener> Create(const LinkKey& key);
  ~CPeerListener() override;

  // Sets the owner, then listens on the port (0: any free port) of every local address, or of
  // `bindAddress` (dotted) when given, with a backlog of 5, and starts the listen thread.
  // Any failure writes local error kErrorListenFailed and returns false. `maxPending` limits the
  // accepted links kept at once, `maxPerAddress` those of one peer address (above).
  bool Listen(LinkPoster owner, uint16_t port, const char* bindAddress = nullptr,
              size_t maxPending = kNoPendingLimit, size_t maxPerAddress = kNoPendingLimit);
  // The bound port; 0 before a successful Listen.
  uint16_t Port() const { return m_nPort; }

 private:
  explicit CPeerListener(const LinkKey& key) : m_Key(key) {}

  LinkKey m_Key;
  uint16_t m_nPort = 0;
  std::shared_ptr<ZPRKernel::TcpSocket> m_pSocket;
  std::shared_ptr<CWorkerThread> m_pThread;
};

}  // namespace PocketLite
