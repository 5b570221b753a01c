/*
 * Poster's function queues link handles under a lock and wakes the reader. Next takes them in
 * posting order through NextNotice, finds each link and asks it for its message. A handle of 0
 * means that the wait timed out.
 */
#include "tests/fakes/linkinbox/LinkInbox.h"

#include <chrono>

#include "platform/core/Clock.h"

namespace Fakes {

using namespace PocketLite;

LinkInbox::LinkInbox() : m_pQueue(std::make_shared<Queue>()) {}

LinkPoster LinkInbox::Poster() const {
  std::shared_ptr<Queue> queue = m_pQueue;
  return [queue](LinkHandle handle) {
    {
      std::lock_guard<std::mutex> g(queue->lock);
      queue->handles.push_back(handle);
    }
    queue->ready.notify_all();
  };
}

LinkHandle LinkInbox::NextNotice(uint32_t ms) {
  std::unique_lock<std::mutex> g(m_pQueue->lock);
  if (!m_pQueue->ready.wait_for(g, std::chrono::milliseconds(ms), [&] { return !m_pQueue->handles.empty(); }))
    return 0;
  const LinkHandle handle = m_pQueue->handles.front();
  m_pQueue->handles.pop_front();
  return handle;
}

std::unique_ptr<CSignalMessage> LinkInbox::Next(uint32_t ms, LinkHandle* from) {
  // One deadline covers every retry: with 500 ms, a notice skipped after 200 ms leaves 300 ms for
  // the next wait.
  const uint64_t end = platform::NowMs() + ms;
  for (;;) {
    const uint64_t now = platform::NowMs();
    if (now >= end) return nullptr;
    const LinkHandle handle = NextNotice(static_cast<uint32_t>(end - now));
    if (handle == 0) return nullptr;
    std::shared_ptr<CLinkEndpoint> link = CLinkEndpoint::Find(handle);
    if (!link) continue;
    std::unique_ptr<CSignalMessage> message = link->TakeMessage();
    if (!message) continue;
    if (from) *from = handle;
    return message;
  }
}

}  // namespace Fakes
