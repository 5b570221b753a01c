#pragma once
// Raw peers for the socket, pipe and handshake tests: a plain POSIX socket on loopback whose
// side of the conversation is a script running on its own thread. Every read of a peer is
// bounded, so a broken kernel makes a test fail, never hang.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "kernel/net/Socket.h"

namespace ZPRKernel::Testing {

class RawPeer {
 public:
  using Script = std::function<void(int fd)>;
  // Listens on 127.0.0.1 (ephemeral port) and runs the script on the first connection.
  static std::unique_ptr<RawPeer> Listen(Script script);
  // Connects to 127.0.0.1:port and runs the script on the connection.
  static std::unique_ptr<RawPeer> Connect(uint16_t port, Script script);
  ~RawPeer();  // waits for the script and closes the descriptors

  uint16_t Port() const { return m_port; }
  void Join();

 private:
  RawPeer() = default;
  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

// Reads until `tail` has been read, the peer closes, `max` bytes came or `ms` passed.
std::string ReadUntil(int fd, const std::string& tail, uint32_t ms = 3000, size_t max = 1 << 20);
// Reads exactly n bytes (fewer when the peer closes or `ms` passes).
std::string ReadExactly(int fd, size_t n, uint32_t ms = 3000);
// Reads whatever arrives until the peer closes or `ms` passes.
std::string ReadToEnd(int fd, uint32_t ms = 3000);
void WriteAll(int fd, const std::string& bytes);
// Open descriptors of this process.
int CountOpenFds();
// A plain blocking socket connected to 127.0.0.1:port from the loopback address `from` (any when
// null), with a receive buffer of `receiveBuffer` bytes when above 0: the descriptor, or -1.
int ConnectFrom(uint16_t port, const char* from = nullptr, int receiveBuffer = 0);
// A kernel socket over one end of a local stream pair whose other end the test drives.
std::unique_ptr<TcpSocket> SocketOverPair(int& otherEnd, uint32_t receiveLimit = kNoLimit);

}  // namespace ZPRKernel::Testing
