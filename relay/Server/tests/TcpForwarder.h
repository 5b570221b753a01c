#pragma once
// A loopback forwarder for tests that must break a connection they do not own: every
// connection it accepts is joined to a new connection to the target port, bytes are copied both
// ways, and BreakAll cuts every joined pair at once (both sides see their connection fail).
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ZPRRelay::testing_support {

class TcpForwarder {
 public:
  // Listens on 127.0.0.1 (an ephemeral port) and forwards to 127.0.0.1:targetPort.
  explicit TcpForwarder(uint16_t targetPort);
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
  uint16_t m_port = 0;
  int m_listenFd = -1;
  int m_wakeFd = -1;  // an eventfd that ends the forwarding thread
  std::mutex m_lock;
  std::vector<std::pair<int, int>> m_pairs;  // accepted side, target side
  std::thread m_thread;
};

}  // namespace ZPRRelay::testing_support
