#include "tests/fakes/LoopbackServer.h"

namespace Fakes {

LoopbackServer::LoopbackServer(Handler handler, uint32_t receiveLimitMs) : m_handler(std::move(handler)) {
  m_listener =
      ZPRKernel::CreateListener("127.0.0.1", 0, receiveLimitMs, receiveLimitMs, receiveLimitMs, true);
  if (!m_listener) return;
  m_port = m_listener->GetLocalPort();
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() { Stop(); }

std::string LoopbackServer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

void LoopbackServer::AcceptLoop() {
  while (!m_stop.IsSet()) {
    std::shared_ptr<ZPRKernel::TcpSocket> connection = m_listener->AcceptTcp(&m_stop);
    if (!connection) continue;
    std::lock_guard<std::mutex> hold(m_lock);
    m_handlers.emplace_back([this, connection] {
      m_handler(*connection, &m_stop);
      connection->Close();
    });
  }
}

void LoopbackServer::Stop() {
  m_stop.Set();
  if (m_acceptThread.joinable()) m_acceptThread.join();
  std::vector<std::thread> handlers;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    handlers.swap(m_handlers);
  }
  for (std::thread& t : handlers) t.join();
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
  if (bytes.empty()) return true;
  return socket.Send(bytes.data(), static_cast<int32_t>(bytes.size()), stop) ==
         static_cast<int>(bytes.size());
}

std::string BigEndian32(uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  return std::string(bytes, 4);
}

}  // namespace Fakes
