#pragma once
// The TCP layer: a socket object with three time limits, whose every blocking wait also
// watches the caller's stop event (setting it from another thread makes the call fail), whole-
// buffer sends and receives, and big-endian integers.
//
// Limits (milliseconds; kNoLimit means none):
//   send limit     one whole Send may take
//   receive limit  one whole Receive may take, and each single wait inside a send or receive
//   accept limit   AcceptWithTimeout retries failing accepts this long; bounds a client connect
//
// Stop events are the raw events of the callers' EventHandles (GetHandle()). The stop event
// must be given (a null stop event makes the blocking calls fail). Close may be called from
// any thread: it wakes blocked calls, and the descriptor is released only when no call uses it
// any more, so a reused descriptor number is never touched.
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/base/Events.h"
#include "platform/sync/Event.h"

struct sockaddr_in;

namespace ZPRKernel {

inline constexpr uint32_t kKeepAliveIdleMs = 10000;
inline constexpr uint32_t kKeepAliveIntervalMs = 20000;
// A failed accept (or a failed wait for one) pauses this long, or until the stop event, before
// AcceptTcp returns: a caller that tries again at once never spins, and needs no pause of its own.
inline constexpr uint32_t kAcceptRetryPauseMs = 10;

class Socket {
 public:
  Socket(const char* peerName, uint32_t sendLimit, uint32_t receiveLimit, uint32_t acceptLimit);
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  virtual ~Socket();

  // The eleven operations every socket offers, in this order.
  // Closes the connection once; later calls do nothing.
  virtual int Close() = 0;
  // Polls without waiting, for reading (flag set) or writing: 1 ready, 0 not, kSelectFailed.
  static constexpr int kSelectFailed = -1;
  virtual int Select(int readable) = 0;
  // Moves to a byte position of a seekable stream: 0, or negative (a TCP socket: kNotSeekable).
  static constexpr int kNotSeekable = -1;
  virtual int Seek(uint32_t position) = 0;
  // The byte position of a seekable stream, or negative (a TCP socket: kNotSeekable).
  virtual int Tell() = 0;
  // Writes every byte and returns the count. 0 means the peer went away (and this socket is
  // closed too); kBadLength refuses a non-positive length; kTransferFailed covers the rest.
  static constexpr int kBadLength = -1;
  static constexpr int kTransferFailed = -2;
  virtual int Send(const void* bytes, int32_t length, const platform::Event* stop) = 0;
  // Receives exactly `length` bytes; results as Send.
  virtual int Receive(void* bytes, int32_t length, const platform::Event* stop) = 0;
  // One partial receive: the bytes received (at least 1), 0 peer closed, or a negative value.
  virtual int ReceiveSome(void* bytes, int32_t length, const platform::Event* stop) = 0;
  // The next accepted connection of a listening socket, or null.
  virtual std::unique_ptr<Socket> Accept(const platform::Event* stop) = 0;
  // Whether the stream can seek (a TCP socket: 0).
  virtual int CanSeek(int flag) = 0;
  // Bytes available, total and the position of a stream: 0, or negative (a TCP socket: kNotSeekable).
  virtual int GetRange(uint32_t& available, uint32_t& total, uint32_t& position) = 0;

  // Integers in network order: the byte count (4 or 2), 0 when the connection closed, -1 on
  // failure.
  int ReadInt(uint32_t& value, const platform::Event* stop);
  int ReadShort(uint16_t& value, const platform::Event* stop);
  int WriteInt(uint32_t value, const platform::Event* stop);
  int WriteShort(uint16_t value, const platform::Event* stop);

  // For an outgoing socket the host it dialled; for an accepted one the peer's dotted address;
  // null on a listener.
  const char* GetPeerName() const { return m_pPeerName; }
  uint32_t GetSendLimit() const { return m_nSendLimit; }
  uint32_t GetReceiveLimit() const { return m_nReceiveLimit; }
  uint32_t GetAcceptLimit() const { return m_nAcceptLimit; }
  // Changes the receive limit (the handshake bounds its header reads this way).
  void SetReceiveLimit(uint32_t ms) { m_nReceiveLimit = ms; }
  // Changes the send limit (a link that closes gracefully bounds its last sends this way).
  void SetSendLimit(uint32_t ms) { m_nSendLimit = ms; }

 private:
  char* m_pPeerName;
  std::atomic<uint32_t> m_nSendLimit;
  std::atomic<uint32_t> m_nReceiveLimit;
  std::atomic<uint32_t> m_nAcceptLimit;
};

class TcpSocket : public Socket {
 public:
  // Takes over a connected or listening non-blocking descriptor.
  TcpSocket(int fd, const char* peerName, uint32_t sendLimit, uint32_t receiveLimit, uint32_t acceptLimit,
            bool noDelay);
  ~TcpSocket() override;

  int Close() override;
  int Select(int readable) override;
  int Seek(uint32_t) override { return kNotSeekable; }
  int Tell() override { return kNotSeekable; }
  int Send(const void* bytes, int32_t length, const platform::Event* stop) override;
  int Receive(void* bytes, int32_t length, const platform::Event* stop) override;
  // Also these (a send step's own failures become kTransferFailed in Send).
  static constexpr int kNoSocket = -1;  // also when Close ran during the call
  static constexpr int kReceiveRefused = -5;
  static constexpr int kReceiveLimitElapsed = -7;
  static constexpr int kReceiveStopped = -8;  // the wait ended by the stop event or failed
  static constexpr int kReceiveFailedAfterWait = -9;
  int ReceiveSome(void* bytes, int32_t length, const platform::Event* stop) override;
  // One receive without waiting: the bytes received (at least 1), 0 peer closed, kNothingYet when
  // nothing has come, or another negative value (kNoSocket, kReceiveRefused).
  static constexpr int kNothingYet = -12;
  int ReceiveNow(void* bytes, int32_t length);
  // The descriptor, for an owner that polls many sockets at once from the one thread that also
  // closes them (see WaitingRoom); -1 once closed.
  int GetDescriptorForPoll();
  std::unique_ptr<Socket> Accept(const platform::Event* stop) override { return AcceptTcp(stop); }
  // Sends `head` and then `body` as one stream, in one system call when the connection takes
  // both at once: the total length; results as Send (kBadLength also when either length is 0 or
  // less).
  int SendTwo(const void* head, int32_t headLength, const void* body, int32_t bodyLength,
              const platform::Event* stop);
  // Offers `head` and then `body` to the connection without waiting: the bytes it took (0 when
  // it takes none now, fewer than all when its buffer filled), or kNoSocket when the connection
  // failed or is closed (also for a negative length).
  int SendNow(const void* head, int32_t headLength, const void* body, int32_t bodyLength);
  int CanSeek(int) override { return 0; }
  int GetRange(uint32_t&, uint32_t&, uint32_t&) override { return kNotSeekable; }
  // The bytes sent on the connection that its peer has taken (acknowledged) so far: it grows
  // while the peer reads, however slowly, and stays still once its buffers are full and it reads
  // nothing. A look from another thread may come out smaller than an earlier one, never larger
  // than the truth; 0 when the system cannot tell.
  uint64_t GetBytesTaken();
  // What the peer acknowledged of the stream so far, and the receive window it advertises now:
  // false when the system cannot tell.
  bool GetPeerWindow(uint64_t& acknowledged, uint32_t& window);

  // Hands back bytes that a reader took off the connection ahead of their turn (a header read
  // in blocks takes what follows it too): the next receives return them first, in order, and
  // Select(1) reports them. Called only by the socket's reading thread, as the receives are.
  void PutBack(const void* bytes, size_t length);

  // Waits up to `waitMs` (by default without limit) for a connection or the stop event; the new
  // socket has this listener's limits and no-delay choice and the peer's dotted address as name.
  // Null when the wait ended otherwise or the accept failed. When the process is out of
  // descriptors the newcomer is refused (its connection closed at once) with the listener's spare
  // descriptor.
  std::unique_ptr<TcpSocket> AcceptTcp(const platform::Event* stop, uint32_t waitMs = platform::kInfinite);
  // The local port (a listener on port 0 reports the one it got); 0 when unknown.
  uint16_t GetLocalPort();
  // The local IPv4 address as a host-order number (127.0.0.1 is 0x7F000001); 0 when unknown.
  uint32_t GetLocalAddress();
  // Turns TCP keep-alive on with the same timings as a client socket (accepted sockets start
  // without it).
  void EnableKeepAlive();
  bool IsClosed();

 private:
  friend std::unique_ptr<TcpSocket> CreateListener(const char*, uint32_t, uint32_t, uint32_t, uint32_t, bool);
  // A listener keeps one descriptor spare (made by CreateListener), so that it can still take
  // a newcomer off its queue, and close it, when the process has no descriptor left.
  void KeepSpareDescriptor();
  // Closes the spare, accepts and closes one waiting connection, and makes the spare again:
  // true when a newcomer was refused.
  bool RefuseNewcomer(int fd);
  // Marks the descriptor in use: the descriptor, or kNoSocket when closed.
  int BeginUse();
  bool LocalEndpoint(sockaddr_in& local);
  void EndUse();
  int SendSome(const uint8_t* bytes, uint32_t length, const platform::Event* stop, uint32_t waitMs);
  // The bytes the connection took, or kNoSocket or one of these.
  static constexpr int kPeerClosedItsSide = -11;
  static constexpr int kSendRefused = -3;
  static constexpr int kSendWaitEnded = -4;  // stopped, timed out or closed while waiting for room
  static constexpr int kSendFailedAfterWait = -5;
  int SendSome(::iovec* parts, int count, const platform::Event* stop, uint32_t waitMs);
  int ReceiveWithin(void* bytes, uint32_t length, const platform::Event* stop, uint32_t waitMs);
  // Moves `length` bytes in steps of `step(done, left, waitMs)` within the `overall` limit;
  // the results of Send and Receive.
  template <class Step>
  int Whole(int32_t length, const platform::Event* stop, uint32_t overall, Step step);
  // The wait allowed for one step of a whole transfer that started at `start`: at most the
  // time left of `overall`, and at most the receive limit. 0 when the time is up.
  uint32_t StepWait(uint64_t start, uint32_t overall) const;

  std::mutex m_CloseLock;
  int m_nFd;
  int m_nUsers = 0;
  // Bytes the system took from the sends, for GetBytesTaken.
  std::atomic<uint64_t> m_nBytesSent{0};
  bool m_bClosed = false;
  bool m_bNoDelay;
  int m_nSpareFd = -1;  // a listener's spare descriptor, guarded by the close lock
  // Bytes handed back by PutBack, from m_nReadAheadAt on; touched only by the reading thread.
  std::vector<uint8_t> m_ReadAhead;
  size_t m_nReadAheadAt = 0;
};

// Connects to host:port (a dotted IPv4 address, or a name looked up for its first IPv4
// address), with TCP keep-alive and, when asked, no-delay. The connect is bounded by the
// accept limit and ends early when `stop` is set. Null when the host is null or empty, the
// connect fails or is refused, or no memory.
std::unique_ptr<TcpSocket> CreateClientSocket(const char* host, uint32_t port, const platform::Event* stop,
                                              uint32_t sendLimit, uint32_t receiveLimit, uint32_t acceptLimit,
                                              bool noDelay);
// A listening socket on a dotted IPv4 host (null or "0.0.0.0": every interface) and port (0:
// any free port), reusing the address, with the system's longest backlog. Null when the port is above 65535 or
// listening fails.
std::unique_ptr<TcpSocket> CreateListener(const char* host, uint32_t port, uint32_t sendLimit,
                                          uint32_t receiveLimit, uint32_t acceptLimit, bool noDelay);
// Accepts the next connection, retrying failed accepts for up to the listener's accept limit;
// null at once when `stop` is set, or when the time or the stop event ends the retrying.
std::unique_ptr<TcpSocket> AcceptWithTimeout(TcpSocket& listener, const platform::Event* stop);

// Descriptors the process may still open: its soft limit less those open now; 0 when that
// cannot be counted (no descriptor is left to count them with).
uint64_t FreeDescriptors();

// 1 when the event is set within `ms` (also when the wait fails), 0 on time-out or for null.
int WaitForHandle(platform::Event* handle, uint32_t ms);
// Monotonic milliseconds (64 bits, never wraps); use for differences only.
uint64_t GetMilliseconds();
// The machine's IPv4 addresses as host-order numbers in ascending order: 0, or
// kNoAddressTable on failure.
inline constexpr int kNoAddressTable = -1;
int GetIpAddressTable(std::vector<uint32_t>& table);

}  // namespace ZPRKernel
