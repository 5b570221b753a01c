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
// and three threads until it has ended and its owner has let it go) and closes a connection
// beyond them at once, so that peers that connect and say nothing cannot use up the program's
// threads. A limit per address does the same for the links from one peer address, so that one
// peer cannot take every place. kNoPendingLimit: every connection is taken.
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
