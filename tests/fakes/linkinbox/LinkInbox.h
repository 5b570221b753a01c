#pragma once
// An owner of signalling links for tests and fakes: it stands in for an owner window's message
// queue. Links post their handles to it from their threads; Next takes the message each notice
// announces, as an owner window does on message 0x600.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "pocketlite/Link/LinkEndpoint.h"

namespace Fakes {

class LinkInbox {
 public:
  LinkInbox();

  // The poster to give links and listeners; it keeps the queue alive for as long as a link
  // holds it.
  PocketLite::LinkPoster Poster() const;
  // Waits up to `ms` for a notice and takes its message: null on time-out. `from` gets the
  // handle of the link the message came from. Notices of links that have gone are skipped.
  std::unique_ptr<PocketLite::CSignalMessage> Next(uint32_t ms, PocketLite::LinkHandle* from = nullptr);
  // Waits up to `ms` for the next notice without taking a message: its handle, or 0.
  PocketLite::LinkHandle NextNotice(uint32_t ms);

 private:
  struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<PocketLite::LinkHandle> handles;
  };
  std::shared_ptr<Queue> m_pQueue;
};

}  // namespace Fakes
