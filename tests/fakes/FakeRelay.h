#pragma once
// A relay server's media port as its clients see it:
//   request: text lines ended by CR LF, up to the empty line; "GET <resource> HTTP/1.x", a
//            "ZPRParameters: " header; no reply is written
//   "/startc": per frame u32 length N, the relay answers u32 531, then N bytes (at most 64,000;
//            a longer frame ends the connection after the acknowledgement)
//   "/startv": per frame u32 length N and N bytes; a u32 0 keep-alive when no frame came within
//            the keep-alive period
// Every other resource ends the connection without a byte; "/input?..." requests are recorded
// first. Frames from every capturer go to every viewer. Unlike a relay server, it takes a
// capturer's frames at once whether or not anyone watches, and checks no passwords.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/LoopbackServer.h"

namespace Fakes {

struct RelayRequest {
  std::string header;      // every byte read, up to the end of the header
  std::string resource;    // empty when the first line was refused
  std::string parameters;  // the ZPRParameters value, up to its CR
};

class FakeRelay {
 public:
  static constexpr uint32_t kAcknowledgement = 531;
  static constexpr uint32_t kMaxFrame = 64000;
  static constexpr size_t kMaxHeader = 65535;

  FakeRelay();
  ~FakeRelay();

  std::string Address() const { return m_server->Address(); }
  uint16_t Port() const { return m_server->Port(); }

  // The value written after each capturer's length (531 unless a test wants another).
  void SetAcknowledgement(uint32_t value);
  // How long a viewer waits for a frame before it gets a keep-alive (1000 ms by default).
  void SetKeepAliveMs(uint32_t ms);
  // Bytes written to an "/input" request before the connection closes (none by default).
  void SetInputReply(const std::string& reply);
  // Queues raw bytes to every connected viewer, as they are.
  void SendToViewers(const std::string& bytes);

  // Waits until that many viewers are connected / frames were relayed / requests were read.
  bool WaitForViewers(size_t count, uint32_t ms);
  bool WaitForFrames(size_t count, uint32_t ms);
  bool WaitForRequests(size_t count, uint32_t ms);
  // Waits until that many capturer connections ("/startc") have ended, by either side.
  bool WaitForCapturersEnded(size_t count, uint32_t ms);
  // Capturer connections going on now, and ended so far.
  size_t CapturersOpen();
  size_t CapturersEnded();

  std::vector<RelayRequest> Requests();
  // Connections the relay accepted, in the order they came (see LoopbackServer::Accepted).
  uint64_t Accepted() { return m_server->Accepted(); }
  // Frame bodies received from capturers (time stamp and payload), in order.
  std::vector<std::string> Frames();
  // Lengths announced by capturers, including refused ones.
  std::vector<uint32_t> Lengths();

 private:
  struct Viewer {
    std::deque<std::string> queue;
  };

  void Serve(ZPRKernel::TcpSocket& connection, const platform::Event* stop);
  RelayRequest ReadRequest(ZPRKernel::Socket& connection, const platform::Event* stop);
  void Capture(ZPRKernel::Socket& connection, const platform::Event* stop);
  void View(ZPRKernel::Socket& connection, const platform::Event* stop);
  void Input(ZPRKernel::Socket& connection, const platform::Event* stop);
  bool WaitFor(const std::function<bool()>& done, uint32_t ms);

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_closing = false;
  uint32_t m_ack = kAcknowledgement;
  uint32_t m_keepAliveMs = 1000;
  std::string m_inputReply;
  std::list<std::shared_ptr<Viewer>> m_viewers;
  std::vector<RelayRequest> m_requests;
  std::vector<std::string> m_frames;
  std::vector<uint32_t> m_lengths;
  size_t m_capturersOpen = 0;
  size_t m_capturersEnded = 0;
  // Last member: its threads stop before the state above goes.
  std::unique_ptr<LoopbackServer> m_server;
};

}  // namespace Fakes
