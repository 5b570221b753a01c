#pragma once
// A loopback forwarder for tests that must break a connection they do not own: every
// connection it accepts is joined to a new connection to the target port, bytes are copied both
// ways, and BreakAll cuts every joined pair at once (both sides see their connection fail).
// A tap sees every byte a client sends, so a test can record what a program says to a server.
#include <cstddef>
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ZPRRelay::Testing {

class TcpForwarder {
 public:
  // Called on the forwarding thread with each piece a client sent, before it is passed on;
  // `connection` tells the clients' streams apart; an empty piece means that stream ended.
  using Tap = std::function<void(int connection, const char* bytes, size_t size)>;

  // Listens on 127.0.0.1:listenPort (0: an ephemeral port; Port() is 0 when it cannot listen)
  // and forwards to 127.0.0.1:targetPort, from the loopback address `from` when one is given.
  explicit TcpForwarder(uint16_t targetPort, uint16_t listenPort = 0, Tap tap = {}, const char* from = nullptr);
  ~TcpForwarder();
  TcpForwarder(const TcpForwarder&) = delete;
  TcpForwarder& operator=(const TcpForwarder&) = delete;

  uint16_t Port() const { return m_port; }
  // Resets every forwarded connection on both sides; new connections are still forwarded.
  void BreakAll();
  int Connections();

 private:
  void Run();

  uint16_t m_targetPort;
  Tap m_tap;
  in_addr_t m_from = 0;  // network order; 0 lets the system choose
  uint16_t m_port = 0;
  int m_listenFd = -1;
  int m_wakeFd = -1;  // an eventfd that ends the forwarding thread
  std::mutex m_lock;
  std::vector<std::pair<int, int>> m_pairs;  // accepted side, target side
  std::thread m_thread;
};

}  // namespace ZPRRelay::Testing
