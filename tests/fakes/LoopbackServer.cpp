#include "tests/fakes/LoopbackServer.h"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/FairShare.h"

namespace Fakes {

LoopbackServer::LoopbackServer(Handler handler, uint32_t receiveLimitMs, uint16_t port, std::string refusal)
    : m_handler(std::move(handler)), m_refusal(std::move(refusal)) {
  m_listener =
      ZPRKernel::CreateListener("127.0.0.1", port, receiveLimitMs, receiveLimitMs, receiveLimitMs, true);
  if (!m_listener) return;
  m_port = m_listener->GetLocalPort();
  // The accept loop's waits watch the stop event through a descriptor: made now, so that the loop
  // can still wait (and refuse newcomers) when the process has no descriptor left.
  m_stop.Fd();
  if (!m_acceptThread.Start([this] { AcceptLoop(); })) m_listener.reset();
}

LoopbackServer::~LoopbackServer() { Stop(); }

std::string LoopbackServer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

void LoopbackServer::AcceptLoop() {
  while (!m_stop.IsSet()) {
    // A failed accept has paused already (or refused the newcomer) when it comes back empty.
    std::shared_ptr<ZPRKernel::TcpSocket> connection = m_listener->AcceptTcp(&m_stop);
    JoinEnded();
    if (connection) {
      std::lock_guard<std::mutex> hold(m_lock);
      ++m_accepted;
    }
    if (connection && !Serve(connection)) {
      // Offered without waiting: a fresh connection's buffer takes a short answer whole, and the
      // accept loop must not wait on a newcomer.
      if (!m_refusal.empty())
        connection->SendNow(m_refusal.data(), static_cast<int32_t>(m_refusal.size()), nullptr, 0);
      connection->Close();
    }
  }
}

bool LoopbackServer::Serve(std::shared_ptr<ZPRKernel::TcpSocket> connection) {
  const std::string address = connection->GetPeerName() != nullptr ? connection->GetPeerName() : "";
  // The lock is held while the thread is made and filed, so that its end, which takes the lock,
  // always finds its entry.
  std::lock_guard<std::mutex> hold(m_lock);
  size_t live = 0, fromThere = 0, ending = 0;
  for (const Handling& h : m_handlers) {
    if (h.ended) continue;
    if (h.closedForNewcomer) {
      ++ending;
      continue;
    }
    ++live;
    if (h.address == address) ++fromThere;
  }
  if (ending >= kMaxEnding) return false;
  if ((live >= kMaxConnections || fromThere >= kMaxPerAddress) &&
      !MakeRoomFor(address, fromThere >= kMaxPerAddress))
    return false;
  try {
    m_handlers.emplace_back();
    const auto entry = std::prev(m_handlers.end());
    entry->connection = connection;
    entry->address = address;
    const bool started = entry->thread.Start([this, connection, entry] {
      try {
        m_handler(*connection, &m_stop);
      } catch (const std::exception&) {
        // A conversation that failed (no memory for what its client sent, say) ends itself
        // only; the server and the other conversations go on.
      }
      {
        // Marked before the close, so that a client that saw the close finds the place free.
        std::lock_guard<std::mutex> ended(m_lock);
        entry->ended = true;
      }
      connection->Close();
    });
    if (!started) {
      // No thread: the process is at a limit.
      m_handlers.pop_back();
      return false;
    }
  } catch (const std::exception&) {
    // No memory for the entry or for the thread's body.
    if (!m_handlers.empty() && !m_handlers.back().thread.Joinable()) m_handlers.pop_back();
    return false;
  }
  return true;
}

bool LoopbackServer::MakeRoomFor(const std::string& address, bool addressFull) {
  // Who gives way is decided by fair share across addresses. A fake does not know what its
  // handler's conversation makes of the bytes, so moving a byte is not use (a trickled header
  // holds its place no better than silence) beyond ranking such a connection after one that
  // moved none for kEvictableIdleMs; only that one may give way to its own address's newcomer.
  // An address at its cap takes from its own only.
  std::vector<Handling*> live;
  std::vector<platform::PlaceHolder> holders;
  for (Handling& h : m_handlers) {
    if (h.ended || h.closedForNewcomer || (addressFull && h.address != address)) continue;
    const uint32_t idle = IdleMs(*h.connection);
    platform::PlaceHolder holder;
    holder.address = h.address;
    holder.idleMs = idle;
    holder.use = idle >= m_evictableIdleMs.load() ? 0 : 1;
    live.push_back(&h);
    holders.push_back(std::move(holder));
  }
  const platform::GiveWay choice = platform::ChooseWhoGivesWay(holders, address);
  if (choice.outcome == platform::GiveWay::Outcome::kRefused) return false;
  Handling& chosen = *live[choice.holder];
  chosen.closedForNewcomer = true;
  ++m_givenWay;
  // Wakes its handler's waits; its thread ends and is joined as any other.
  chosen.connection->Close();
  return true;
}

bool LoopbackServer::Thread::Start(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0;
  m_started = sized && pthread_create(
                           &m_thread, &attributes,
                           [](void* argument) -> void* {
                             const std::unique_ptr<std::function<void()>> run(
                                 static_cast<std::function<void()>*>(argument));
                             (*run)();
                             return nullptr;
                           },
                           owned.get()) == 0;
  pthread_attr_destroy(&attributes);
  // The new thread owns its body from here on.
  if (m_started) owned.release();
  return m_started;
}

void LoopbackServer::Thread::Join() {
  if (!m_started) return;
  pthread_join(m_thread, nullptr);
  m_started = false;
}

void LoopbackServer::JoinEnded() {
  std::list<Handling> ended;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_handlers.begin(); it != m_handlers.end();) {
      const auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), m_handlers, it);
      it = next;
    }
  }
  for (Handling& h : ended) h.thread.Join();
}

void LoopbackServer::Stop() {
  m_stop.Set();
  m_acceptThread.Join();
  std::list<Handling> handlers;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    handlers.swap(m_handlers);
  }
  for (Handling& h : handlers) h.thread.Join();
}

void BoundMallocArenas() {
  mallopt(M_ARENA_MAX, kMallocArenas);
  // Set by hand, the thresholds stay where they are put.
  mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
  mallopt(M_TRIM_THRESHOLD, kMappedBlockBytes);
}

uint32_t IdleMs(ZPRKernel::TcpSocket& connection) {
  const int fd = connection.GetDescriptorForPoll();
  if (fd < 0) return 0;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return std::min(info.tcpi_last_data_recv, info.tcpi_last_data_sent);
}

bool SendAnswer(ZPRKernel::TcpSocket& connection, const char* bytes, size_t length, const platform::Event* stop,
                uint32_t idleMs, uint64_t startMs, uint32_t deadlineMs) {
  size_t done = 0;
  while (done < length) {
    const int n = connection.SendNow(bytes + done, static_cast<int32_t>(std::min<size_t>(length - done, 1 << 20)),
                                     nullptr, 0);
    if (n < 0) return false;
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const uint64_t spent = platform::NowMs() - startMs;
    if (spent >= deadlineMs) return false;
    const int fd = connection.GetDescriptorForPoll();
    if (fd < 0) return false;
    // The kernel socket's own Send stops at a peer that closed its side; this waits for room
    // only, and a peer that has gone altogether fails the next send.
    const uint32_t wait = static_cast<uint32_t>(std::min<uint64_t>(idleMs, deadlineMs - spent));
    if (platform::WaitFd(fd, POLLOUT, {stop}, wait) != platform::kFdReady) return false;
  }
  return true;
}

std::string ReadHeaderLines(ZPRKernel::Socket& socket, const platform::Event* stop, size_t max) {
  std::string header;
  while (header.size() < max) {
    char c;
    if (socket.Receive(&c, 1, stop) != 1) break;
    header.push_back(c);
    if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  return header;
}

bool SendAll(ZPRKernel::Socket& socket, const std::string& bytes, const platform::Event* stop) {
  return SendAll(socket, bytes.data(), bytes.size(), stop);
}

bool SendAll(ZPRKernel::Socket& socket, const char* bytes, size_t length, const platform::Event* stop) {
  if (length == 0) return true;
  return socket.Send(bytes, static_cast<int32_t>(length), stop) == static_cast<int>(length);
}

std::string BigEndian32(uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  return std::string(bytes, 4);
}

}  // namespace Fakes
