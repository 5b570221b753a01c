#pragma once
// TCP for the handheld builds: connections with a send, a receive and an accept (connect) time-out
// on non-blocking sockets. Every wait watches the caller's stop event (an event, or none) and
// ends within moments of it being set by another thread, and every wait is bounded by its
// time-out, so a stop event that never comes still ends the call.
//
// A socket belongs to the thread that uses it: other threads stop its calls through the stop
// event, never by closing it under them.
//
// Results below 0 are failures; each function lists its own.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sync/Event.h"

namespace RvPocket {

using StopEvent = const platform::Event*;

class CSocket {
 public:
  CSocket(uint32_t sendTimeoutMs, uint32_t receiveTimeoutMs, uint32_t acceptTimeoutMs, const char* peer)
      : m_nSendTimeout(sendTimeoutMs),
        m_nReceiveTimeout(receiveTimeoutMs),
        m_nAcceptTimeout(acceptTimeoutMs),
        m_bHasPeer(peer != nullptr),
        m_Peer(peer ? peer : "") {}
  virtual ~CSocket() = default;
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // Results of Wait.
  static constexpr int kPollReady = 1;
  static constexpr int kPollNotReady = 0;
  static constexpr int kPollFailed = -1;  // also on a closed socket
  // What Seek, Tell and GetRange answer: no socket of this layer is a file.
  static constexpr int kNotAFile = -1;
  // Results of SendAll and RecvAll besides the length.
  static constexpr int kConnectionGone = 0;  // the socket is then closed
  static constexpr int kNothingToMove = -1;  // a length of 0 or less
  static constexpr int kMoveFailed = -2;     // any other failure, a stop or the time-out included

  // The eleven operations of every socket of this layer, in this order.
  virtual void Close() = 0;
  // Polls without waiting, for reading (flag set) or writing: kPollReady, kPollNotReady or
  // kPollFailed.
  virtual int Wait(int readFlag) = 0;
  // A TCP socket cannot seek.
  virtual int Seek(uint32_t) { return kNotAFile; }
  virtual int Tell() { return kNotAFile; }
  // All `length` bytes: the length, kConnectionGone, kNothingToMove or kMoveFailed.
  virtual int SendAll(const void* data, int length, StopEvent stop) = 0;
  // Exactly `length` bytes, with the same results.
  virtual int RecvAll(void* buffer, int length, StopEvent stop) = 0;
  // What has arrived, at most `size` bytes: the count, kConnectionGone when the peer closed or
  // the connection broke; see kRecv*.
  virtual int Recv(void* buffer, int size, StopEvent stop) = 0;
  // The next connection of a listening socket, or null (stop, accept time-out, failure).
  virtual std::unique_ptr<CSocket> Accept(StopEvent stop) = 0;
  virtual int CanSeek() { return 0; }
  virtual int GetRange() { return kNotAFile; }

  uint32_t SendTimeout() const { return m_nSendTimeout; }
  uint32_t ReceiveTimeout() const { return m_nReceiveTimeout; }
  uint32_t AcceptTimeout() const { return m_nAcceptTimeout; }
  // For an outgoing socket the host name it dialled; for an accepted one the peer's dotted
  // address; null on a listener.
  const char* Peer() const { return m_bHasPeer ? m_Peer.c_str() : nullptr; }

 private:
  uint32_t m_nSendTimeout;
  uint32_t m_nReceiveTimeout;
  uint32_t m_nAcceptTimeout;
  bool m_bHasPeer;
  std::string m_Peer;
};

// Results of CTcpSocket::Send, one send.
inline constexpr int kSendClosed = -1;  // the socket is closed
inline constexpr int kSendStopped = -2;
inline constexpr int kSendPollFailed = -3;
inline constexpr int kSendTimedOut = -4;
inline constexpr int kSendFailed = -5;
inline constexpr int kSendNothing = -6;  // no data or a length of 0 or less
// Results of Recv.
inline constexpr int kRecvClosed = -1;  // the socket is closed
inline constexpr int kRecvPollFailed = -2;
inline constexpr int kRecvTimedOut = -3;
inline constexpr int kRecvNoRoom = -4;  // no buffer or a size of 0 or less (0 would read as "peer closed")
inline constexpr int kRecvFailed = -5;
inline constexpr int kRecvStoppedRetrying = -6;
inline constexpr int kRecvStopped = -11;

class CTcpSocket : public CSocket {
 public:
  // Takes over a connected or listening non-blocking descriptor.
  CTcpSocket(int descriptor, uint32_t sendTimeoutMs, uint32_t receiveTimeoutMs, uint32_t acceptTimeoutMs,
             const char* peer);
  ~CTcpSocket() override;

  void Close() override;
  int Wait(int readFlag) override;
  int SendAll(const void* data, int length, StopEvent stop) override;
  int RecvAll(void* buffer, int length, StopEvent stop) override;
  int Recv(void* buffer, int size, StopEvent stop) override;
  std::unique_ptr<CSocket> Accept(StopEvent stop) override;

  // One send: the bytes sent (at least 1), kConnectionGone, or a kSend* failure.
  int Send(const void* data, int length, StopEvent stop);
  bool IsOpen() const;
  // The bound local port (a listener on port 0 reports the one it got); 0 when unknown.
  uint16_t LocalPort() const;

 private:
  int Descriptor() const;

  mutable std::mutex m_Lock;
  int m_nSocket;
};

// 1 when the event exists and is set within `ms`, else 0.
int IsStopped(StopEvent event, uint32_t ms);

// Results of Resolve.
inline constexpr int kResolveNoOutput = -1;
inline constexpr int kResolveFailed = -1;   // an empty name, or no such host
inline constexpr int kResolveNotIpv4 = -2;  // the name has addresses, none of them IPv4
// The first IPv4 address of a dotted address or a host name, in host order (127.0.0.1 is
// 0x7F000001): 0.
int Resolve(const char* name, uint32_t* address);

// Results of ConnectTcp.
inline constexpr int kConnectNoOutput = -1;
inline constexpr int kConnectNoAddress = -2;
inline constexpr int kConnectNoSocket = -3;
inline constexpr int kConnectTimedOut = -6;
inline constexpr int kConnectPollFailed = -7;
inline constexpr int kConnectStopped = -8;  // stopped while the connection was pending
inline constexpr int kConnectFailed = -9;   // refused or failed: reported at once, not after the time-out
inline constexpr int kConnectStoppedBefore = -51;
inline constexpr int kConnectStoppedAfterCall = -52;
// A connected non-blocking descriptor in *descriptor: 0. With `option` set, Nagle's algorithm
// stays on (TCP_NODELAY 0); keep-alive is on.
int ConnectTcp(const char* name, uint32_t port, int* descriptor, StopEvent stop, uint32_t timeoutMs,
               int option);

// Results of ListenTcp.
inline constexpr int kListenNoOutput = -1;
inline constexpr int kListenBadAddress = -2;  // not a dotted IPv4 address, or a port above 65535
inline constexpr int kListenNoSocket = -3;
inline constexpr int kListenBindFailed = -4;
inline constexpr int kListenFailed = -5;
// A listening non-blocking descriptor (backlog 5, address reuse) on the dotted address (every
// local address when null) and port: 0. Without `option`, accepted data is sent without delay
// (TCP_NODELAY 1).
int ListenTcp(const char* address, uint32_t port, int* descriptor, int ignored, int option);

std::unique_ptr<CTcpSocket> Connect(const char* name, uint32_t port, StopEvent stop, uint32_t sendTimeoutMs,
                                    uint32_t receiveTimeoutMs, uint32_t connectTimeoutMs, int option);
std::unique_ptr<CTcpSocket> Listen(const char* address, uint32_t port, uint32_t sendTimeoutMs,
                                   uint32_t receiveTimeoutMs, uint32_t acceptTimeoutMs, int option);
// Accepts until a connection comes, the socket's accept time-out has passed or `stop` is set.
std::unique_ptr<CSocket> AcceptLoop(CSocket* socket, StopEvent stop);

// Results of ReadInt, ReadShort, WriteInt and WriteShort besides the byte count.
inline constexpr int kNumberClosed = 0;   // the connection closed
inline constexpr int kNumberFailed = -1;  // no socket or output, a stop, a time-out or an error
// Big-endian integers: the byte count (4 or 2), kNumberClosed or kNumberFailed.
int ReadInt(CSocket* socket, uint32_t* value, StopEvent stop);
int ReadShort(CSocket* socket, uint16_t* value, StopEvent stop);
int WriteInt(CSocket* socket, uint32_t value, StopEvent stop);
int WriteShort(CSocket* socket, uint16_t value, StopEvent stop);

// Results of ReadString.
inline constexpr int kStringLengthFailed = -1;
inline constexpr int kStringClosed = -2;
inline constexpr int kStringBodyFailed = -3;
inline constexpr int kStringClosedInBody = -4;
// A big-endian 16-bit length L and L bytes: L, with the bytes in *text.
int ReadString(CSocket* socket, std::string* text, StopEvent stop);

// Results of WriteBuffer.
inline constexpr int kBufferLengthFailed = -1;
inline constexpr int kBufferLengthClosed = -2;
inline constexpr int kBufferBodyFailed = -3;
inline constexpr int kBufferBodyClosed = -4;
inline constexpr int kBufferTooLong = -5;  // more than a 16-bit length can say, or no data: nothing is sent
inline constexpr int kMaxBufferLength = 65535;
// A big-endian 16-bit length and the bytes: the length (0 sends only the two length bytes).
int WriteBuffer(CSocket* socket, const void* data, int length, StopEvent stop);

}  // namespace RvPocket
