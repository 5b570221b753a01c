#pragma once
// Takes signalling links in for the fakes that peers call (the messaging server, the webcam)
// without a thread for a connection that has said nothing: a newcomer waits, with no thread,
// until its first bytes arrive (the client speaks first on these links), and only then becomes
// a link with its three threads, the bytes handed on to it. What peers can hold is bounded at
// each stage:
// - waiting for the first bytes: kFirstBytesDeadlineMs, at most kWaitingTotal in all; with the
//   room full who gives way is decided by fair share across addresses (the kernel's waiting
//   room), so an address under its share always gets in;
// - as links: at most kLinksPerAddress from one address that the owner would let go (all of
//   them, for an owner that names none; a newcomer past it is closed), and kMaxLinks in all.
//   With every place taken, who gives way is decided by fair share across addresses
//   (platform/core/FairShare.h) among the links that may go (one its owner lets go, not logged
//   in, say; for an owner that names none, one whose peer has sent no whole message yet), the
//   one started longest ago first, which is aborted. With none to let go the newcomer is closed.
// The owner bounds what a link may do after its first bytes (a login deadline, say).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pocketlite/Link/BlowfishStream.h"
#include "pocketlite/Link/LinkEndpoint.h"
#include "platform/sync/Worker.h"

namespace Fakes {

inline constexpr uint32_t kFirstBytesDeadlineMs = 10000;
inline constexpr size_t kWaitingTotal = 256;
inline constexpr size_t kLinksPerAddress = 16;
inline constexpr size_t kMaxLinks = 256;
// How long the destructor waits for the listener's thread.
inline constexpr uint32_t kListenerEndWaitMs = 2000;

struct LinkListenerLimits {
  uint32_t firstBytesDeadlineMs = kFirstBytesDeadlineMs;
  size_t waitingTotal = kWaitingTotal;
  size_t linksPerAddress = kLinksPerAddress;
  size_t links = kMaxLinks;
};

class LinkListener {
 public:
  // Whether the owner lets the link go for a newcomer; called on the listener's thread. Without
  // it, a link goes only while its peer has sent no whole message.
  using MayYield = std::function<bool(PocketLite::LinkHandle link)>;

  // Links get `key` and post their notices to `owner`; `mayYield` null lets only links whose
  // peer has said nothing whole go.
  LinkListener(const PocketLite::LinkKey& key, PocketLite::LinkPoster owner, MayYield mayYield = nullptr,
               LinkListenerLimits limits = {});
  // Stops listening, aborts the links it started that still run, and waits (bounded) for its
  // thread.
  ~LinkListener();
  LinkListener(const LinkListener&) = delete;
  LinkListener& operator=(const LinkListener&) = delete;

  // Listens on `bindAddress` (dotted; null: every interface) and `port` (0: any free port).
  bool Listen(uint16_t port, const char* bindAddress);
  // The bound port; 0 before a successful Listen.
  uint16_t Port() const { return m_nPort; }
  // Replaces the limits for the newcomers from now on (tests shorten them).
  void SetLimits(const LinkListenerLimits& limits);

  struct State;

 private:
  std::shared_ptr<State> m_pState;
  platform::Worker m_Thread;
  uint16_t m_nPort = 0;
};

}  // namespace Fakes
