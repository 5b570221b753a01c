#pragma once
// A TCP server on 127.0.0.1 with an ephemeral port for the fakes of outside services: one accept
// thread, and one thread per connection running the fake's handler. Every socket call of a
// handler watches the server's stop event, so destruction ends every conversation and joins
// every thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/net/Socket.h"

namespace Fakes {

class LoopbackServer {
 public:
  using Handler = std::function<void(ZPRKernel::TcpSocket& connection, const platform::Event* stop)>;

  // Each connection's socket gets these limits, so a silent client cannot hold a handler long.
  explicit LoopbackServer(Handler handler, uint32_t receiveLimitMs = 5000);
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

 private:
  void AcceptLoop();

  Handler m_handler;
  platform::Event m_stop{platform::EventKind::Manual};
  std::unique_ptr<ZPRKernel::TcpSocket> m_listener;
  uint16_t m_port = 0;
  std::thread m_acceptThread;
  std::mutex m_lock;
  std::vector<std::thread> m_handlers;
};

// Reads an HTTP-style header one byte at a time up to and including CR LF CR LF; at most max
// bytes. Stops early on a failed read.
std::string ReadHeaderLines(ZPRKernel::Socket& socket, const platform::Event* stop, size_t max);
// Sends all bytes; true when they went out.
bool SendAll(ZPRKernel::Socket& socket, const std::string& bytes, const platform::Event* stop);
// The four big-endian bytes of value.
std::string BigEndian32(uint32_t value);

}  // namespace Fakes
