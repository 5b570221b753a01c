/*
 * Moves bytes over IPv4 TCP connections with non-blocking descriptors, and watches a stop event
 * whenever a transfer has to wait. Send, SendTwo and Receive go through Whole, which repeats
 * single steps (SendSome, ReceiveWithin) until the full length has moved or a limit runs out; the
 * integer calls sit on top of these. Work on the descriptor is bracketed by BeginUse and EndUse,
 * so Close may come from another thread: it shuts the connection down, and the last user closes
 * the descriptor. CreateClientSocket, CreateListener and AcceptTcp make the sockets.
 */
#include "kernel/net/Socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "kernel/base/String.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/ProcessLimits.h"

namespace ZPRKernel {

// ---- Socket ----------------------------------------------------------------------------

Socket::Socket(const char* peerName, uint32_t sendLimit, uint32_t receiveLimit, uint32_t acceptLimit)
    : m_pPeerName(DuplicateString(peerName)),
      m_nSendLimit(sendLimit),
      m_nReceiveLimit(receiveLimit),
      m_nAcceptLimit(acceptLimit) {}

Socket::~Socket() { free(m_pPeerName); }

namespace {
// Folds a whole transfer into three results: the expected count, 0 for an ended stream, and -1 for
// everything else.
int ResultOfWhole(int r, int expected) {
  if (r == expected) return expected;
  return r == 0 ? 0 : -1;
}
}  // namespace

int Socket::ReadInt(uint32_t& value, const platform::Event* stop) {
  uint8_t b[4];
  const int r = ResultOfWhole(Receive(b, 4, stop), 4);
  // Most significant byte first: 00 00 01 02 gives 258. The bytes are widened before the shift,
  // since an int shifted by 24 would overflow for a first byte of 128 or more. The caller's value
  // stays untouched unless all four bytes came.
  if (r == 4) value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  return r;
}

int Socket::ReadShort(uint16_t& value, const platform::Event* stop) {
  uint8_t b[2];
  const int r = ResultOfWhole(Receive(b, 2, stop), 2);
  if (r == 2) value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return r;
}

int Socket::WriteInt(uint32_t value, const platform::Event* stop) {
  uint8_t b[4];
  platform::StoreBE32(b, value);
  return ResultOfWhole(Send(b, 4, stop), 4);
}

int Socket::WriteShort(uint16_t value, const platform::Event* stop) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return ResultOfWhole(Send(b, 2, stop), 2);
}

// ---- TcpSocket -------------------------------------------------------------------------

TcpSocket::TcpSocket(int fd, const char* peerName, uint32_t sendLimit, uint32_t receiveLimit,
                     uint32_t acceptLimit, bool noDelay)
    : Socket(peerName, sendLimit, receiveLimit, acceptLimit), m_nFd(fd), m_bNoDelay(noDelay) {}

TcpSocket::~TcpSocket() {
  Close();
  // Close does not touch the spare descriptor, so it is released here.
  std::lock_guard<std::mutex> g(m_CloseLock);
  if (m_nFd >= 0) ::close(m_nFd);
  if (m_nSpareFd >= 0) ::close(m_nSpareFd);
}

// Counts the caller as a user of the descriptor, or answers kNoSocket once Close has run. Each
// success needs exactly one EndUse: without it a later Close leaves the descriptor open, and one
// too many would let Close release it under a call still using it.
int TcpSocket::BeginUse() {
  std::lock_guard<std::mutex> g(m_CloseLock);
  if (m_bClosed || m_nFd < 0) return kNoSocket;
  ++m_nUsers;
  return m_nFd;
}

void TcpSocket::EndUse() {
  std::lock_guard<std::mutex> g(m_CloseLock);
  // The last user out finishes a Close that came meanwhile. Until then the number stays taken, so
  // the system cannot give it to another file while a call still uses it.
  if (--m_nUsers == 0 && m_bClosed && m_nFd >= 0) {
    ::close(m_nFd);
    m_nFd = -1;
  }
}

int TcpSocket::Close() {
  std::lock_guard<std::mutex> g(m_CloseLock);
  if (m_bClosed) return 0;
  // Set under the lock before the shutdown, so no new use can begin once the descriptor is going
  // away.
  m_bClosed = true;
  if (m_nFd < 0) return 0;
  // The shutdown wakes every wait on the descriptor (it polls as hung up, also a listener's),
  // so no event of its own, and no descriptor for one, is needed to end them.
  ::shutdown(m_nFd, SHUT_RDWR);
  // A call in progress keeps the descriptor until it leaves (EndUse closes it then).
  if (m_nUsers == 0) {
    ::close(m_nFd);
    m_nFd = -1;
  }
  return 0;
}

bool TcpSocket::IsClosed() {
  std::lock_guard<std::mutex> g(m_CloseLock);
  return m_bClosed;
}

void TcpSocket::PutBack(const void* bytes, size_t length) {
  if (length == 0) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Handed-back bytes come before any still waiting from an earlier hand-back.
  m_ReadAhead.erase(m_ReadAhead.begin(), m_ReadAhead.begin() + static_cast<std::ptrdiff_t>(m_nReadAheadAt));
  // With A B C held and A already read, putting back X leaves X B C. No lock guards these bytes,
  // so hand-backs and receives belong on one thread.
  m_ReadAhead.insert(m_ReadAhead.begin(), p, p + length);
  m_nReadAheadAt = 0;
}

int TcpSocket::Select(int readable) {
  // Handed-back bytes have left the socket and poll cannot see them; without this look a reader
  // would wait for data it already has.
  if (readable && m_nReadAheadAt < m_ReadAhead.size()) return 1;
  const int fd = BeginUse();
  if (fd < 0) return kNoSocket;
  pollfd p{fd, static_cast<short>(readable ? POLLIN : POLLOUT), 0};
  int r = ::poll(&p, 1, 0);
  EndUse();
  if (r < 0) return kSelectFailed;
  // A hang-up or an error also makes poll answer above zero, so 1 does not promise that the next
  // transfer succeeds.
  return r > 0 ? 1 : 0;
}

// The longest next wait: the receive limit, for sends too, cut to what is left of the overall
// limit. With limits of 5000 and 8000 ms, a step begun after 6000 may wait 2000; from 8000 on the
// answer is 0, which Whole takes as out of time.
uint32_t TcpSocket::StepWait(uint64_t start, uint32_t overall) const {
  uint32_t wait = GetReceiveLimit();
  if (overall == kNoLimit) return wait;
  const uint64_t elapsed = GetMilliseconds() - start;
  if (elapsed >= overall) return 0;
  return std::min<uint64_t>(wait, overall - elapsed);
}

int TcpSocket::SendSome(const uint8_t* bytes, uint32_t length, const platform::Event* stop, uint32_t waitMs) {
  iovec part{const_cast<uint8_t*>(bytes), length};
  return SendSome(&part, 1, stop, waitMs);
}

int TcpSocket::SendSome(iovec* parts, int count, const platform::Event* stop, uint32_t waitMs) {
  const int fd = BeginUse();
  if (fd < 0) return kNoSocket;
  int result;
  // A peer that has closed its side takes nothing more.
  pollfd p{fd, POLLRDHUP, 0};
  // A look without waiting. A peer that has only shut its sending side counts as closed too,
  // though TCP would still carry bytes to it.
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    EndUse();
    return kPeerClosedItsSide;
  }
  bool waited = false;
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = static_cast<size_t>(count);
  for (;;) {
    // Tries first and waits only when the send buffer is full. MSG_NOSIGNAL makes a broken
    // connection an EPIPE error, where SIGPIPE could end the process. Fewer bytes than asked may
    // go; Whole sends the rest.
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      m_nBytesSent += static_cast<uint64_t>(n);
      result = static_cast<int>(n);
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result = waited ? kSendFailedAfterWait : kSendRefused;
      break;
    }
    if (platform::WaitFd(fd, POLLOUT, {stop}, waitMs) != platform::kFdReady) {
      result = kSendWaitEnded;
      break;
    }
    waited = true;
  }
  EndUse();
  return result;
}

// Repeats step until length bytes have moved. Step is given the bytes done, the bytes left and the
// longest wait, and answers a count, 0 for an ended stream or a negative code. A partial count is
// never returned, so after a failure the caller cannot tell how far the stream got.
template <class Step>
int TcpSocket::Whole(int32_t length, const platform::Event* stop, uint32_t overall, Step step) {
  if (length <= 0) return kBadLength;
  const uint64_t start = GetMilliseconds();
  if (stop == nullptr || stop->IsSet()) return kTransferFailed;
  int32_t done = 0;
  while (done < length) {
    const uint32_t wait = StepWait(start, overall);
    if (wait == 0) return kTransferFailed;
    const int n = step(done, static_cast<uint32_t>(length - done), wait);
    if (n < 0) return kTransferFailed;
    if (n == 0) {
      // Nothing more can move, so the socket is closed at once and BeginUse refuses later calls.
      Close();
      return 0;
    }
    done += n;
  }
  // Every byte has moved: that is a success even when the limit has just run out.
  return length;
}

int TcpSocket::Send(const void* bytes, int32_t length, const platform::Event* stop) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  return Whole(length, stop, GetSendLimit(), [&](int32_t done, uint32_t left, uint32_t wait) {
    return SendSome(p + done, left, stop, wait);
  });
}

int TcpSocket::SendTwo(const void* head, int32_t headLength, const void* body, int32_t bodyLength,
                       const platform::Event* stop) {
  // Compared by subtraction, because the sum of the two lengths could itself overflow.
  if (headLength <= 0 || bodyLength <= 0 || headLength > INT32_MAX - bodyLength) return kBadLength;
  const auto* first = static_cast<const uint8_t*>(head);
  const auto* second = static_cast<const uint8_t*>(body);
  return Whole(headLength + bodyLength, stop, GetSendLimit(), [&](int32_t done, uint32_t, uint32_t wait) {
    iovec parts[2];
    int count = 0;
    // Each step resumes where the last one stopped. With a head of 4 and a body of 10, 1 byte done
    // offers 3 head bytes and the whole body; 6 done offers only the last 8 body bytes, from
    // offset 2.
    if (done < headLength) parts[count++] = {const_cast<uint8_t*>(first + done), size_t(headLength - done)};
    const int32_t intoBody = done > headLength ? done - headLength : 0;
    parts[count++] = {const_cast<uint8_t*>(second + intoBody), size_t(bodyLength - intoBody)};
    return SendSome(parts, count, stop, wait);
  });
}

// A single attempt that does not wait. The count covers head and body together: with a head of 4,
// a result of 6 means that the head and 2 body bytes went, and the rest is left to the caller.
int TcpSocket::SendNow(const void* head, int32_t headLength, const void* body, int32_t bodyLength) {
  if (headLength < 0 || bodyLength < 0) return kNoSocket;
  const int fd = BeginUse();
  if (fd < 0) return kNoSocket;
  iovec parts[2] = {{const_cast<void*>(head), size_t(headLength)},
                    {const_cast<void*>(body), size_t(bodyLength)}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  ssize_t n;
  do {
    n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) m_nBytesSent += static_cast<uint64_t>(n);
  EndUse();
  if (n >= 0) return static_cast<int>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : kNoSocket;
}

uint64_t TcpSocket::GetBytesTaken() {
  // The count before the queue: a send between the two makes the queue longer, and the answer
  // smaller, never larger.
  const uint64_t sent = m_nBytesSent.load();
  const int fd = BeginUse();
  if (fd < 0) return 0;
  int queued = 0;
  const int asked = ::ioctl(fd, SIOCOUTQ, &queued);
  EndUse();
  // The queue holds bytes not yet acknowledged: 10000 sent with 3000 queued gives 7000. An answer
  // of 0 can mean unknown as well as nothing taken.
  if (asked != 0 || queued < 0 || static_cast<uint64_t>(queued) > sent) return 0;
  return sent - static_cast<uint64_t>(queued);
}

int TcpSocket::ReceiveWithin(void* bytes, uint32_t length, const platform::Event* stop, uint32_t waitMs) {
  if (stop == nullptr) return kReceiveStopped;
  // Handed-back bytes come before whatever the socket still holds. They are not topped up from it:
  // with 3 held and 10 asked for, this returns 3, and Receive comes back for the other 7.
  if (m_nReadAheadAt < m_ReadAhead.size()) {
    const size_t n = std::min<size_t>(length, m_ReadAhead.size() - m_nReadAheadAt);
    std::memcpy(bytes, m_ReadAhead.data() + m_nReadAheadAt, n);
    m_nReadAheadAt += n;
    if (m_nReadAheadAt == m_ReadAhead.size()) {
      m_ReadAhead.clear();
      m_nReadAheadAt = 0;
    }
    return static_cast<int>(n);
  }
  const int fd = BeginUse();
  if (fd < 0) return kNoSocket;
  int result;
  bool waited = false;
  for (;;) {
    ssize_t n = ::recv(fd, bytes, length, MSG_DONTWAIT);
    if (n >= 0) {
      result = static_cast<int>(n);
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result = waited ? kReceiveFailedAfterWait : kReceiveRefused;
      break;
    }
    const int w = platform::WaitFd(fd, POLLIN, {stop}, waitMs);
    if (w != platform::kFdReady) {
      // An elapsed limit has its own code, while a stop and a failed wait share kReceiveStopped.
      // ReceiveSome passes these on; Receive turns them all into kTransferFailed.
      result = w == platform::kFdTimedOut ? kReceiveLimitElapsed : kReceiveStopped;
      break;
    }
    waited = true;
  }
  // Our own Close shuts the socket down, which a blocked wait sees as an end of stream: that is
  // an abandoned receive, not a peer that closed.
  if (result == 0 && IsClosed()) result = kNoSocket;
  EndUse();
  return result;
}

int TcpSocket::ReceiveSome(void* bytes, int32_t length, const platform::Event* stop) {
  if (length <= 0) return kReceiveRefused;
  return ReceiveWithin(bytes, static_cast<uint32_t>(length), stop, GetReceiveLimit());
}

int TcpSocket::Receive(void* bytes, int32_t length, const platform::Event* stop) {
  auto* p = static_cast<uint8_t*>(bytes);
  return Whole(length, stop, GetReceiveLimit(), [&](int32_t done, uint32_t left, uint32_t wait) {
    return ReceiveWithin(p + done, left, stop, wait);
  });
}

// Takes what the socket has at this moment, and not the bytes held by PutBack. An empty socket
// needs its own code, kNothingYet, because 0 means the end of the stream.
int TcpSocket::ReceiveNow(void* bytes, int32_t length) {
  if (length <= 0) return kReceiveRefused;
  const int fd = BeginUse();
  if (fd < 0) return kNoSocket;
  ssize_t n;
  do {
    n = ::recv(fd, bytes, static_cast<size_t>(length), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // Saved first, because EndUse may close the descriptor and so change errno.
  const int error = errno;
  EndUse();
  if (n >= 0) return static_cast<int>(n);
  return error == EAGAIN || error == EWOULDBLOCK ? kNothingYet : kReceiveRefused;
}

// The descriptor is lent without counting as a use, so it is good only until Close; after that the
// system may give the number to another file.
int TcpSocket::GetDescriptorForPoll() {
  std::lock_guard<std::mutex> g(m_CloseLock);
  return m_bClosed ? -1 : m_nFd;
}

// Null covers a timeout, a stop, a closed listener and a failed accept alike. AcceptWithTimeout
// tells them apart by the clock, the stop event and IsClosed.
std::unique_ptr<TcpSocket> TcpSocket::AcceptTcp(const platform::Event* stop, uint32_t waitMs) {
  if (stop == nullptr) return nullptr;
  const int fd = BeginUse();
  if (fd < 0) return nullptr;
  std::unique_ptr<TcpSocket> accepted;
  const int waited = platform::WaitFd(fd, POLLIN, {stop}, waitMs);
  if (waited == platform::kFdWaitFailed && !IsClosed()) {
    // A wait that cannot be made (poll failed, or the stop event got no descriptor) fails the
    // same way again at once: pause as after a failed accept.
    const_cast<platform::Event*>(stop)->Wait(kAcceptRetryPauseMs);
  } else if (waited == platform::kFdReady) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // Linux does not pass the listener's flags on, so they are asked for again. A newcomer that
    // left after the wait makes this fail, not block, because the listener is non-blocking.
    const int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    char dotted[INET_ADDRSTRLEN] = "";
    if (client < 0) {
      // Out of descriptors the newcomer would wait in the queue, and the listener would poll
      // ready for ever: refuse it with the spare descriptor instead. Any other failed accept
      // pauses, so that a caller that tries again at once does not spin.
      const int error = errno;
      const bool refused = (error == EMFILE || error == ENFILE) && RefuseNewcomer(fd);
      if (!refused) const_cast<platform::Event*>(stop)->Wait(kAcceptRetryPauseMs);
    } else if (peer.sin_family != AF_INET || !inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted)) {
      ::close(client);
    } else {
      if (m_bNoDelay) {
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      accepted.reset(new (std::nothrow) TcpSocket(client, dotted, GetSendLimit(), GetReceiveLimit(),
                                                  GetAcceptLimit(), m_bNoDelay));
      // No object owns the descriptor when the allocation fails, so it is closed by hand.
      if (!accepted) ::close(client);
    }
  }
  EndUse();
  return accepted;
}

void TcpSocket::KeepSpareDescriptor() {
  std::lock_guard<std::mutex> g(m_CloseLock);
  if (m_nSpareFd < 0) m_nSpareFd = platform::OpenSpareDescriptor();
}

bool TcpSocket::RefuseNewcomer(int fd) {
  // The lock covers m_nSpareFd, whose address is handed over. AcceptTcp must not hold m_CloseLock
  // when it calls this.
  std::lock_guard<std::mutex> g(m_CloseLock);
  return platform::RefuseNewcomer(fd, &m_nSpareFd);
}

bool TcpSocket::LocalEndpoint(sockaddr_in& local) {
  const int fd = BeginUse();
  if (fd < 0) return false;
  socklen_t size = sizeof local;
  const int r = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  EndUse();
  return r == 0 && local.sin_family == AF_INET;
}

// Tells which port the system chose for a listener created with port 0. A closed socket or a
// failed query gives 0.
uint16_t TcpSocket::GetLocalPort() {
  sockaddr_in local{};
  return LocalEndpoint(local) ? ntohs(local.sin_port) : 0;
}

uint32_t TcpSocket::GetLocalAddress() {
  sockaddr_in local{};
  return LocalEndpoint(local) ? ntohl(local.sin_addr.s_addr) : 0;
}

// ---- creation --------------------------------------------------------------------------

namespace {

bool ResolveIpv4(const char* host, in_addr& address) {
  if (inet_pton(AF_INET, host, &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A plain blocking lookup: the stop event and the limits of CreateClientSocket take effect only
  // from the connect on.
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = found->ai_family == AF_INET;
  if (ok) address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return ok;
}

void SetOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

// The options count in seconds, so the division drops any remainder; a constant below 1000 would
// become 0, which the system refuses.
void SetKeepAlive(int fd) {
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleMs / 1000);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalMs / 1000);
}

// Owns a descriptor until it is handed on.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

}  // namespace

void TcpSocket::EnableKeepAlive() {
  const int fd = BeginUse();
  if (fd < 0) return;
  SetKeepAlive(fd);
  EndUse();
}

std::unique_ptr<TcpSocket> CreateClientSocket(const char* host, uint32_t port, const platform::Event* stop,
                                              uint32_t sendLimit, uint32_t receiveLimit, uint32_t acceptLimit,
                                              bool noDelay, int* why) {
  // Leaves the reason as an errno value if the caller gave a place for it. As an argument, errno
  // is read before FdGuard closes the descriptor on return, so that close cannot change it.
  const auto fail = [why](int reason) -> std::unique_ptr<TcpSocket> {
    if (why != nullptr) *why = reason;
    return nullptr;
  };
  if (host == nullptr || *host == '\0' || port > 65535 || stop == nullptr) return fail(EINVAL);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (!ResolveIpv4(host, address.sin_addr)) return fail(ENXIO);

  FdGuard fd{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (fd.fd < 0) return fail(errno);
  if (noDelay) SetOption(fd.fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetKeepAlive(fd.fd);

  // On a non-blocking socket this usually answers EINPROGRESS. The socket turns writable when the
  // attempt ends, well or badly; the accept limit bounds that wait.
  if (::connect(fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(errno);
    const int waited = platform::WaitFd(fd.fd, POLLOUT, {stop}, acceptLimit);
    if (waited == platform::kFdStopped) return fail(ECANCELED);
    if (waited == platform::kFdTimedOut) return fail(ETIMEDOUT);
    if (waited != platform::kFdReady) return fail(EIO);
    // A refused or unreachable peer also wakes the wait: only a clean socket error counts.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(errno);
    if (error != 0) return fail(error);
  }
  std::unique_ptr<TcpSocket> socket(
      new (std::nothrow) TcpSocket(fd.fd, host, sendLimit, receiveLimit, acceptLimit, noDelay));
  // The guard still owns the descriptor here and closes it on failure. It lets go only once the
  // socket exists, or both would close the same number.
  if (!socket) return fail(ENOMEM);
  fd.Release();
  return socket;
}

std::unique_ptr<TcpSocket> CreateListener(const char* host, uint32_t port, uint32_t sendLimit,
                                          uint32_t receiveLimit, uint32_t acceptLimit, bool noDelay) {
  if (port > 65535) return nullptr;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Only dotted IPv4 text is taken, with no name lookup, so localhost is refused. A null host
  // keeps the default of all local addresses.
  if (host != nullptr && inet_pton(AF_INET, host, &address.sin_addr) != 1) return nullptr;

  FdGuard fd{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (fd.fd < 0) return nullptr;
  if (noDelay) SetOption(fd.fd, IPPROTO_TCP, TCP_NODELAY, 1);
  // Has to come before bind: it lets a restarted program take its port again while old connections
  // are still in TIME_WAIT.
  SetOption(fd.fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
  if (::listen(fd.fd, platform::kListenBacklog) != 0) return nullptr;
  std::unique_ptr<TcpSocket> socket(
      new (std::nothrow) TcpSocket(fd.fd, nullptr, sendLimit, receiveLimit, acceptLimit, noDelay));
  if (!socket) return nullptr;
  fd.Release();
  socket->KeepSpareDescriptor();
  return socket;
}

// Repeats AcceptTcp until it yields a connection. The limit is checked only between attempts, so
// the call can outlast it by one attempt, and a limit of 0 still gets one.
std::unique_ptr<TcpSocket> AcceptWithTimeout(TcpSocket& listener, const platform::Event* stop) {
  const uint64_t start = platform::NowMs();
  if (stop == nullptr || stop->IsSet()) return nullptr;
  std::unique_ptr<TcpSocket> accepted = listener.AcceptTcp(stop);
  while (!accepted) {
    if (platform::NowMs() - start > listener.GetAcceptLimit() || stop->IsSet() || listener.IsClosed())
      return nullptr;
    accepted = listener.AcceptTcp(stop);
  }
  return accepted;
}

// ---- small helpers ---------------------------------------------------------------------

uint64_t FreeDescriptors() {
  // A limit or folder that cannot be read gives 0, so the caller sees no free descriptors rather
  // than too many.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  uint64_t open = 0;
  while (const dirent* entry = ::readdir(folder))
    if (entry->d_name[0] != '.') ++open;
  ::closedir(folder);
  // The listing's own descriptor was counted, and is free again.
  if (open > 0) --open;
  if (limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  // A limit of 1024 with 20 open gives 1004. The limit can be lowered below the number already
  // open, and the check keeps the subtraction from wrapping.
  return limit.rlim_cur > open ? limit.rlim_cur - open : 0;
}

// Only a null handle or a timeout gives 0; every other outcome of the wait gives 1.
int WaitForHandle(platform::Event* handle, uint32_t ms) {
  if (handle == nullptr) return 0;
  return platform::WaitAny({handle}, ms) == platform::kWaitTimeout ? 0 : 1;
}

uint64_t GetMilliseconds() { return platform::NowMs(); }

int GetIpAddressTable(std::vector<uint32_t>& table) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return kNoAddressTable;
  // Cleared only after the query worked, so a failure leaves the caller's old table as it was.
  table.clear();
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
      table.push_back(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
  freeifaddrs(list);
  std::sort(table.begin(), table.end());
  return 0;
}

}  // namespace ZPRKernel
