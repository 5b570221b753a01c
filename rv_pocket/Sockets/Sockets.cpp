/*
 * Moves bytes over IPv4 TCP with time-outs and a stop event, and puts length-prefixed messages on
 * top. ConnectTcp and ListenTcp produce a non-blocking descriptor, Connect and Listen wrap it in a
 * CTcpSocket that owns it, and Accept makes a further such socket for an arriving connection. Send
 * and Recv wait for readiness and then transfer once; SendAll and RecvAll repeat them through
 * MoveAll until the whole length is through. The integer, string and buffer functions build on
 * those whole transfers and map their results to codes that keep a lost connection apart from
 * other failures.
 */
#include "rv_pocket/Sockets/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/ProcessLimits.h"

namespace RvPocket {
namespace {

// Time left of `limitMs` since `start`; 0 when it has passed.
uint32_t Remaining(uint64_t start, uint32_t limitMs) {
  const uint64_t elapsed = platform::NowMs() - start;
  // The comparison comes first so the subtraction cannot wrap: with a limit of 5000, 1200 ms
  // elapsed leaves 3800, and 6000 ms elapsed gives 0.
  return elapsed >= limitMs ? 0 : static_cast<uint32_t>(limitMs - elapsed);
}

// Errors that mean the connection is gone rather than that this call failed.
bool ConnectionGone(int error) {
  switch (error) {
    case ENOTSOCK:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOBUFS:
    case ENOTCONN:
    case ESHUTDOWN:
    case EPIPE: return true;
    default: return false;
  }
}

// The result of setsockopt is dropped, so an option the system refuses does not fail the connect
// or listen that asked for it.
void SetOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

bool MakeNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // The flags are read first and written back with O_NONBLOCK added, so those already set on the
  // descriptor survive.
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Moves `length` bytes in steps within `limitMs`, with the results of SendAll and RecvAll.
template <class Step>
int MoveAll(CTcpSocket& socket, int length, StopEvent stop, uint32_t limitMs, Step step) {
  if (length <= 0) return CSocket::kNothingToMove;
  if (IsStopped(stop, 0)) return CSocket::kMoveFailed;
  const uint64_t start = platform::NowMs();
  int done = 0;
  while (done < length) {
    // Time is tested only between steps and only once something has moved, so the first step runs
    // even with a limit of 0. Bytes moved before a failure are not reported, and the socket stays
    // open.
    if (done > 0 && Remaining(start, limitMs) == 0) return CSocket::kMoveFailed;
    const int n = step(done, length - done);
    // A step gives 0 when the peer has closed or the connection broke. Closing here is what makes
    // later calls on the same socket answer "closed"; a single Send or Recv leaves the socket
    // open.
    if (n == 0) {
      socket.Close();
      return CSocket::kConnectionGone;
    }
    if (n < 0 || n > length - done) return CSocket::kMoveFailed;
    done += n;
  }
  return length;
}

}  // namespace

// Without an event nothing ever counts as stopped. With 0 ms the flag is only read, which makes
// the call cheap enough to repeat between steps.
int IsStopped(StopEvent event, uint32_t ms) {
  if (event == nullptr) return 0;
  if (ms == 0) return event->IsSet() ? 1 : 0;
  // The list holds one event, so index 0 means that event was set; any other result counts as not
  // stopped.
  return platform::WaitAny({const_cast<platform::Event*>(event)}, ms) == 0 ? 1 : 0;
}

// ---- CTcpSocket -------------------------------------------------------------------------

CTcpSocket::CTcpSocket(int descriptor, uint32_t sendTimeoutMs, uint32_t receiveTimeoutMs,
                       uint32_t acceptTimeoutMs, const char* peer)
    : CSocket(sendTimeoutMs, receiveTimeoutMs, acceptTimeoutMs, peer), m_nSocket(descriptor) {}

// The descriptor is owned by this object; after an explicit Close this second one finds -1 and
// does nothing.
CTcpSocket::~CTcpSocket() { Close(); }

// The lock covers only the copy. Callers go on to wait on the number without it, so a long wait
// does not hold up other users of the lock.
int CTcpSocket::Descriptor() const {
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_nSocket;
}

bool CTcpSocket::IsOpen() const { return Descriptor() != -1; }

uint16_t CTcpSocket::LocalPort() const {
  std::lock_guard<std::mutex> hold(m_Lock);
  sockaddr_in local{};
  socklen_t size = sizeof local;
  // The member is read directly because the lock is already held: calling Descriptor() here would
  // lock the same non-recursive mutex twice.
  if (m_nSocket == -1 || ::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

void CTcpSocket::Close() {
  std::lock_guard<std::mutex> hold(m_Lock);
  if (m_nSocket == -1) return;
  ::shutdown(m_nSocket, SHUT_RDWR);
  ::close(m_nSocket);
  // The system may hand the same number to the next descriptor it opens, so -1 keeps a repeated
  // Close from hitting a stranger.
  m_nSocket = -1;
}

int CTcpSocket::Wait(int readFlag) {
  const int fd = Descriptor();
  if (fd == -1) return kPollFailed;
  pollfd p{fd, static_cast<short>(readFlag ? POLLIN : POLLOUT), 0};
  const int r = ::poll(&p, 1, 0);
  // An error or hang-up also makes poll return above 0, so "ready" means the next call will not
  // block, not that it will succeed.
  return r < 0 ? kPollFailed : (r > 0 ? kPollReady : kPollNotReady);
}

int CTcpSocket::Send(const void* data, int length, StopEvent stop) {
  const int fd = Descriptor();
  if (fd == -1) return kSendClosed;
  if (data == nullptr || length <= 0) return kSendNothing;
  if (IsStopped(stop, 0)) return kSendStopped;
  switch (platform::WaitFd(fd, POLLOUT, {stop}, SendTimeout())) {
    case platform::kFdStopped: return kSendStopped;
    case platform::kFdWaitFailed: return kSendPollFailed;
    case platform::kFdTimedOut: return kSendTimedOut;
    default: break;
  }
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that would
    // end the process by default. The count may be smaller than `length`; SendAll sends the rest.
    const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Room went to nobody else but may take a moment: wait for it again, briefly.
      if (IsStopped(stop, 0) || platform::WaitFd(fd, POLLOUT, {stop}, SendTimeout()) != platform::kFdReady)
        return kSendFailed;
      continue;
    }
    // Gives 0 for a lost connection, which MoveAll answers by closing the socket, and a negative
    // code for other errors, which leaves it open.
    return ConnectionGone(errno) ? kConnectionGone : kSendFailed;
  }
}

int CTcpSocket::SendAll(const void* data, int length, StopEvent stop) {
  // A null pointer with a length of 0 passes on to MoveAll and gives kNothingToMove rather than
  // kMoveFailed.
  if (data == nullptr && length > 0) return kMoveFailed;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return MoveAll(*this, length, stop, SendTimeout(),
                 [&](int done, int left) { return Send(bytes + done, left, stop); });
}

int CTcpSocket::Recv(void* buffer, int size, StopEvent stop) {
  const int fd = Descriptor();
  if (fd == -1) return kRecvClosed;
  if (buffer == nullptr || size <= 0) return kRecvNoRoom;
  if (IsStopped(stop, 0)) return kRecvStopped;
  switch (platform::WaitFd(fd, POLLIN, {stop}, ReceiveTimeout())) {
    case platform::kFdStopped: return kRecvStopped;
    case platform::kFdWaitFailed: return kRecvPollFailed;
    case platform::kFdTimedOut: return kRecvTimedOut;
    default: break;
  }
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    // A result of 0 means the peer has finished sending, since a `size` of 0 was turned away
    // above. It equals kConnectionGone, so callers treat both alike.
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // Readiness can vanish between the wait and the read. The wait is then repeated, and a stop, a
    // time-out or a failed wait in this phase all share one code.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (IsStopped(stop, 0)) return kRecvStoppedRetrying;
      if (platform::WaitFd(fd, POLLIN, {stop}, ReceiveTimeout()) != platform::kFdReady)
        return kRecvStoppedRetrying;
      continue;
    }
    return ConnectionGone(errno) ? kConnectionGone : kRecvFailed;
  }
}

int CTcpSocket::RecvAll(void* buffer, int length, StopEvent stop) {
  if (buffer == nullptr && length > 0) return kMoveFailed;
  auto* bytes = static_cast<uint8_t*>(buffer);
  return MoveAll(*this, length, stop, ReceiveTimeout(),
                 [&](int done, int left) { return Recv(bytes + done, left, stop); });
}

std::unique_ptr<CSocket> CTcpSocket::Accept(StopEvent stop) {
  const int listener = Descriptor();
  if (listener == -1) return nullptr;
  // The start is taken once, outside the loop, so retries use up the same accept time-out instead
  // of beginning a new one.
  const uint64_t start = platform::NowMs();
  for (;;) {
    const uint32_t left = Remaining(start, AcceptTimeout());
    if (left == 0 || platform::WaitFd(listener, POLLIN, {stop}, left) != platform::kFdReady) return nullptr;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // These errors concern one attempt, such as a client that gave up before it was accepted, so
      // the listener goes on waiting for the next.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      return nullptr;
    }
    // A stop that arrives together with a connection wins: the new connection is closed and the
    // caller gets null.
    if (IsStopped(stop, 0)) {
      ::close(fd);
      return nullptr;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
    // The accepted socket takes over the listener's three time-outs. Until the object exists
    // nothing owns `fd`, hence the explicit close when allocation fails.
    std::unique_ptr<CTcpSocket> socket(
        new (std::nothrow) CTcpSocket(fd, SendTimeout(), ReceiveTimeout(), AcceptTimeout(), dotted));
    if (!socket) ::close(fd);
    return socket;
  }
}

// ---- Functions --------------------------------------------------------------------------

int Resolve(const char* name, uint32_t* address) {
  if (address == nullptr) return kResolveNoOutput;
  if (name == nullptr || name[0] == '\0') return kResolveFailed;
  in_addr dotted{};
  if (::inet_pton(AF_INET, name, &dotted) == 1) {
    *address = ntohl(dotted.s_addr);
    return 0;
  }
  addrinfo hints{};
  // Asking for all families lets a host with only IPv6 addresses be found and reported as
  // kResolveNotIpv4, apart from a name that does not resolve.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return kResolveFailed;
  int result = kResolveNotIpv4;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    *address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    result = 0;
    break;
  }
  ::freeaddrinfo(found);
  return result;
}

int ConnectTcp(const char* name, uint32_t port, int* descriptor, StopEvent stop, uint32_t timeoutMs,
               int option) {
  if (descriptor == nullptr) return kConnectNoOutput;
  *descriptor = -1;
  uint32_t address = 0;
  // The port is checked before the name is looked up; without the check, the later 16-bit cast
  // would turn 65536 into 0.
  if (port > 65535 || Resolve(name, &address) != 0) return kConnectNoAddress;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kConnectNoSocket;
  // Each failure from here on must go through this, since the descriptor has no other owner until
  // it is stored in *descriptor.
  const auto fail = [fd](int result) {
    ::close(fd);
    return result;
  };
  if (option) SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 0);
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  // Must come before connect, which would otherwise block in the call, where neither the stop
  // event nor the time-out could end it.
  if (!MakeNonBlocking(fd)) return fail(kConnectNoSocket);
  if (IsStopped(stop, 0)) return fail(kConnectStoppedBefore);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(address);
  target.sin_port = htons(static_cast<uint16_t>(port));
  const int started = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  // A connect that has not finished yet is pending (EINPROGRESS, or EALREADY on a repeat), not
  // connected: only writability with no socket error says the connection stands.
  if (started != 0 && errno != EINPROGRESS && errno != EALREADY && errno != EINTR)
    return fail(kConnectFailed);
  if (IsStopped(stop, 0)) return fail(kConnectStoppedAfterCall);
  // A connect that finished at once needs no wait. An interrupted one (EINTR) goes on in the
  // background and is waited for like a pending one.
  if (started != 0) {
    switch (platform::WaitFd(fd, POLLOUT, {stop}, timeoutMs)) {
      case platform::kFdStopped: return fail(kConnectStopped);
      case platform::kFdWaitFailed: return fail(kConnectPollFailed);
      case platform::kFdTimedOut: return fail(kConnectTimedOut);
      default: break;
    }
    // A refused connection also makes the descriptor writable; SO_ERROR then holds the reason,
    // such as ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return fail(kConnectFailed);
  }
  *descriptor = fd;
  return 0;
}

int ListenTcp(const char* address, uint32_t port, int* descriptor, int, int option) {
  if (descriptor == nullptr) return kListenNoOutput;
  *descriptor = -1;
  in_addr local{};
  local.s_addr = htonl(INADDR_ANY);
  // With a null address inet_pton is not called and INADDR_ANY stays in place.
  if (port > 65535 || (address != nullptr && ::inet_pton(AF_INET, address, &local) != 1))
    return kListenBadAddress;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kListenNoSocket;
  if (!option) SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  // Has to be set before bind to count. It lets a restarted listener take its port again while old
  // connections linger in TIME_WAIT.
  SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr = local;
  bound.sin_port = htons(static_cast<uint16_t>(port));
  // Failing to make the descriptor non-blocking is reported with the same code as a failed bind.
  if (!MakeNonBlocking(fd) || ::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    ::close(fd);
    return kListenBindFailed;
  }
  if (::listen(fd, platform::kListenBacklog) != 0) {
    ::close(fd);
    return kListenFailed;
  }
  *descriptor = fd;
  return 0;
}

std::unique_ptr<CTcpSocket> Connect(const char* name, uint32_t port, StopEvent stop, uint32_t sendTimeoutMs,
                                    uint32_t receiveTimeoutMs, uint32_t connectTimeoutMs, int option) {
  int fd = -1;
  if (ConnectTcp(name, port, &fd, stop, connectTimeoutMs, option) != 0) return nullptr;
  // The connect time-out is also stored as the socket's accept time-out, and `name` becomes what
  // Peer() returns.
  std::unique_ptr<CTcpSocket> socket(
      new (std::nothrow) CTcpSocket(fd, sendTimeoutMs, receiveTimeoutMs, connectTimeoutMs, name));
  if (!socket) ::close(fd);
  return socket;
}

std::unique_ptr<CTcpSocket> Listen(const char* address, uint32_t port, uint32_t sendTimeoutMs,
                                   uint32_t receiveTimeoutMs, uint32_t acceptTimeoutMs, int option) {
  int fd = -1;
  if (ListenTcp(address, port, &fd, 0, option) != 0) return nullptr;
  std::unique_ptr<CTcpSocket> socket(
      new (std::nothrow) CTcpSocket(fd, sendTimeoutMs, receiveTimeoutMs, acceptTimeoutMs, nullptr));
  // The constructor did not run, so the descriptor must be closed here; the null pointer then
  // tells the caller of the failure.
  if (!socket) ::close(fd);
  return socket;
}

std::unique_ptr<CSocket> AcceptLoop(CSocket* socket, StopEvent stop) {
  if (socket == nullptr) return nullptr;
  const uint64_t start = platform::NowMs();
  for (;;) {
    // Accept also returns null on errors that do not end the waiting, so null alone does not stop
    // the loop; the stop event and the elapsed time decide.
    if (std::unique_ptr<CSocket> accepted = socket->Accept(stop)) return accepted;
    if (IsStopped(stop, 0) || Remaining(start, socket->AcceptTimeout()) == 0) return nullptr;
  }
}

namespace {

// Results of the integer reads and writes from a whole transfer's result.
int WholeResult(int moved, int expected) {
  // For 4 expected bytes, 4 stays 4, kConnectionGone becomes kNumberClosed, and kMoveFailed (-2)
  // becomes kNumberFailed (-1).
  if (moved == expected) return expected;
  return moved == CSocket::kConnectionGone ? kNumberClosed : kNumberFailed;
}

}  // namespace

int ReadInt(CSocket* socket, uint32_t* value, StopEvent stop) {
  uint8_t b[4];
  if (socket == nullptr || value == nullptr) return kNumberFailed;
  const int r = WholeResult(socket->RecvAll(b, 4, stop), 4);
  // The bytes are widened before the shift because a first byte of 0x80 or more would reach the
  // sign bit of an int. Bytes 00 00 01 02 give 258; on failure *value is left as it was.
  if (r == 4) *value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  return r;
}

int ReadShort(CSocket* socket, uint16_t* value, StopEvent stop) {
  uint8_t b[2];
  if (socket == nullptr || value == nullptr) return kNumberFailed;
  const int r = WholeResult(socket->RecvAll(b, 2, stop), 2);
  if (r == 2) *value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return r;
}

int WriteInt(CSocket* socket, uint32_t value, StopEvent stop) {
  uint8_t b[4];
  platform::StoreBE32(b, value);
  return socket ? WholeResult(socket->SendAll(b, 4, stop), 4) : kNumberFailed;
}

int WriteShort(CSocket* socket, uint16_t value, StopEvent stop) {
  // The high byte goes first: 300 is sent as 01 2C, which ReadShort puts together again.
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return socket ? WholeResult(socket->SendAll(b, 2, stop), 2) : kNumberFailed;
}

int ReadString(CSocket* socket, std::string* text, StopEvent stop) {
  uint16_t length = 0;
  if (text == nullptr) return kStringLengthFailed;
  // Cleared before reading, so after any failure the caller holds an empty string, not the
  // previous text or half a body.
  text->clear();
  const int r = ReadShort(socket, &length, stop);
  if (r != 2) return r == kNumberClosed ? kStringClosed : kStringLengthFailed;
  // Returns early because RecvAll answers a length of 0 with kNothingToMove, which would look like
  // a failed body.
  if (length == 0) return 0;
  std::string body(length, '\0');
  // `socket` needs no null test here: ReadShort has already failed on a null one. The body may
  // contain zero bytes, as its size comes from the prefix.
  const int n = socket->RecvAll(body.data(), length, stop);
  if (n != length) return n == CSocket::kConnectionGone ? kStringClosedInBody : kStringBodyFailed;
  *text = std::move(body);
  return length;
}

int WriteBuffer(CSocket* socket, const void* data, int length, StopEvent stop) {
  // A longer buffer would have its length cut to 16 bits while every byte still went out, and
  // the reader would take the rest for the next message.
  if (length < 0 || length > kMaxBufferLength || (data == nullptr && length > 0)) return kBufferTooLong;
  // Prefix and body are two transfers: "abc" goes out as 00 03 and then 61 62 63. If the second
  // fails, the length has already been sent, so the message cannot simply be repeated on the same
  // connection.
  const int r = WriteShort(socket, static_cast<uint16_t>(length), stop);
  if (r != 2) return r == kNumberClosed ? kBufferLengthClosed : kBufferLengthFailed;
  // SendAll would answer a length of 0 with kNothingToMove, so an empty message ends after its
  // prefix.
  if (length == 0) return 0;
  const int n = socket->SendAll(data, length, stop);
  if (n != length) return n == CSocket::kConnectionGone ? kBufferBodyClosed : kBufferBodyFailed;
  return length;
}

}  // namespace RvPocket
