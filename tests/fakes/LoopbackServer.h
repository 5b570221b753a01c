#pragma once
// A TCP server on 127.0.0.1 for the fakes of outside services: one accept thread, and one thread
// per connection running the fake's handler. Every thread has a stack of kThreadStackBytes, not
// the system's default of several megabytes, so that the connections' threads fit in a small
// address space (a fake run under a memory limit). A connection's thread is joined soon after its
// handler returns (when the next connection is taken), so a server that runs for days holds
// only the threads of the conversations going on, at most kMaxConnections of them, and one peer
// address at most kMaxPerAddress. Beyond either, who gives way is decided by fair share across
// addresses (platform/core/FairShare.h): a newcomer of an address under its share takes the place
// of the address holding most, there the connection that has moved no byte either way for
// longest (a trickle of header bytes is no use of a place: it only ranks after silence); a
// newcomer of an address at its share or cap takes only the place of its own address's
// connection idle kEvictableIdleMs. The connection it takes the place of is closed. Otherwise the
// newcomer is refused at once (sent the server's refusal, if it has one, and closed), as is one
// no thread can be started for. So one address, or two, cannot keep the others out. A handler that throws ends its own connection
// only. Accepting is the kernel listener's: a failed accept pauses, and out of descriptors the
// newcomer is refused. Every socket call of a handler watches the server's stop event, so destruction ends
// every conversation and joins every thread.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/net/Socket.h"

namespace Fakes {

class LoopbackServer {
 public:
  using Handler = std::function<void(ZPRKernel::TcpSocket& connection, const platform::Event* stop)>;

  static constexpr size_t kMaxConnections = 64;
  // The connections one peer address may hold at once.
  static constexpr size_t kMaxPerAddress = 32;
  // How long a connection must have moved no byte before a newcomer may take its place.
  static constexpr uint32_t kEvictableIdleMs = 1000;
  // Threads of connections closed for a newcomer that may still be ending, beyond the others.
  static constexpr size_t kMaxEnding = 16;
  // What each of the server's threads reserves for its stack: room for a handler's buffers and
  // the library calls it makes (several times more in instrumented builds, whose frames are
  // larger).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr size_t kThreadStackBytes = size_t{1} << 20;
#else
  static constexpr size_t kThreadStackBytes = size_t{256} << 10;
#endif

  // Listens on 127.0.0.1 and port (0: an ephemeral one). Each connection's socket gets
  // receiveLimitMs as its send and receive limits, so a silent client cannot hold a handler long.
  // `refusal` is offered, without waiting, to a newcomer refused for want of room (an HTTP
  // server's 503), so that it hears why rather than meeting a bare close.
  explicit LoopbackServer(Handler handler, uint32_t receiveLimitMs = 5000, uint16_t port = 0,
                          std::string refusal = "");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // False when the listener could not be made.
  bool Valid() const { return m_listener != nullptr; }
  uint16_t Port() const { return m_port; }
  // "127.0.0.1:port"
  std::string Address() const;
  // Ends the accept loop and every handler; waits for all threads. Called by the destructor.
  void Stop();
  const platform::Event* StopEvent() const { return &m_stop; }
  // Connections closed so far to make room for a newcomer.
  uint64_t GivenWay() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_givenWay;
  }
  // Connections accepted so far, counted in the order the listener takes them: once a later
  // client's connection is counted, every connection made before it is too.
  uint64_t Accepted() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_accepted;
  }
  // Replaces kEvictableIdleMs (tests); 0 restores it.
  void SetEvictableIdle(uint32_t ms) { m_evictableIdleMs = ms ? ms : kEvictableIdleMs; }

 private:
  void AcceptLoop();
  // Starts a thread for the connection, or refuses it: false when refused.
  bool Serve(std::shared_ptr<ZPRKernel::TcpSocket> connection);
  // Closes the connection that gives way to a newcomer of `address` (see above); at its cap the
  // address takes from its own only: false when none may go. Called with m_lock held.
  bool MakeRoomFor(const std::string& address, bool addressFull);
  // Joins the threads whose handlers have returned.
  void JoinEnded();

  // A thread with a stack of kThreadStackBytes; Start fails (false) when none can be made.
  class Thread {
   public:
    bool Start(std::function<void()> body);
    bool Joinable() const { return m_started; }
    void Join();

   private:
    pthread_t m_thread{};
    bool m_started = false;
  };

  Handler m_handler;
  const std::string m_refusal;
  platform::Event m_stop{platform::EventKind::Manual};
  std::unique_ptr<ZPRKernel::TcpSocket> m_listener;
  uint16_t m_port = 0;
  Thread m_acceptThread;
  // A connection's thread, from its start until it is joined; ended once its handler returned.
  struct Handling {
    Thread thread;
    std::shared_ptr<ZPRKernel::TcpSocket> connection;
    std::string address;
    bool ended = false;
    bool closedForNewcomer = false;
  };
  std::atomic<uint32_t> m_evictableIdleMs{kEvictableIdleMs};
  uint64_t m_givenWay = 0;  // guarded by m_lock
  uint64_t m_accepted = 0;  // guarded by m_lock
  std::mutex m_lock;
  std::list<Handling> m_handlers;
};

// Keeps the process's heap to kMallocArenas arenas. By default each thread that allocates may get
// an arena of its own, each reserving 64 MB of address space, so a fake's connection threads
// would reserve far more than they use. It also keeps every block of kMappedBlockBytes or more
// (bodies, answers) in a mapping of its own, given back to the system as it is freed: left to
// itself the C library raises that threshold after the first large block is freed, and the
// next bodies stay in the heap, resident after they have gone. The fake programs call it first
// thing in main, before any thread starts.
inline constexpr int kMallocArenas = 1;
inline constexpr int kMappedBlockBytes = 128 * 1024;
void BoundMallocArenas();

// Milliseconds since the connection last moved a byte either way (as the system's TCP state
// tells); 0 when unknown.
uint32_t IdleMs(ZPRKernel::TcpSocket& connection);

// Sends all bytes as SendAll does, but also to a peer that has closed its sending side (a client
// that half-closes after its whole request still reads the answer): each wait for room at most
// `idleMs`, all of it within `deadlineMs`. True when they went out.
bool SendAnswer(ZPRKernel::TcpSocket& connection, const char* bytes, size_t length, const platform::Event* stop,
                uint32_t idleMs, uint64_t startMs, uint32_t deadlineMs);

// Reads an HTTP-style header one byte at a time up to and including CR LF CR LF; at most max
// bytes. Stops early on a failed read.
std::string ReadHeaderLines(ZPRKernel::Socket& socket, const platform::Event* stop, size_t max);
// Sends all bytes; true when they went out.
bool SendAll(ZPRKernel::Socket& socket, const std::string& bytes, const platform::Event* stop);
bool SendAll(ZPRKernel::Socket& socket, const char* bytes, size_t length, const platform::Event* stop);
// The four big-endian bytes of value.
std::string BigEndian32(uint32_t value);

}  // namespace Fakes
