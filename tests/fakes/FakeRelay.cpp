/*
 * Plays the relay's media port for tests: each connection is read as one request, whose resource
 * decides whether it is served as a capturer, a viewer or an input sender. A capturer's frames are
 * recorded and copied into a queue per viewer, which the loop serving that viewer drains. One
 * mutex guards the settings, records and queues, and is never held during socket reads or writes.
 * One condition variable announces changes, so viewer loops and test waits each recheck their own
 * condition when woken.
 */
#include "tests/fakes/FakeRelay.h"

#include <chrono>

namespace Fakes {
namespace {

constexpr char kParametersHeader[] = "ZPRParameters: ";

// The relay's end-of-header rule: a LF after a CR ends the header when an earlier CR LF was seen
// with nothing but CR or bare LF since; any other byte forgets that earlier CR LF.
std::string ReadRelayHeader(ZPRKernel::Socket& connection, const platform::Event* stop, size_t max) {
  std::string header;
  char previous = ' ';
  bool lineEnded = false;
  while (header.size() < max) {
    char c;
    // One byte at a time, so nothing past the header is consumed: a capturer's first length
    // follows on the same connection.
    if (connection.Receive(&c, 1, stop) != 1) break;
    header.push_back(c);
    if (c == '\n' && previous == '\r') {
      if (lineEnded) break;
      lineEnded = true;
    } else if (c != '\r' && c != '\n') {
      lineEnded = false;
    }
    previous = c;
  }
  return header;
}

// The resource of "GET <resource> HTTP/1.0" (or 1.1); empty when the line is refused.
std::string RequestedResource(const std::string& header) {
  const size_t end = header.find("\r\n");
  // "GET " and " HTTP/1.0" take 13 characters, so a longer line has room for a resource and the
  // subtractions below cannot wrap.
  if (end == std::string::npos || end <= 13) return "";
  const std::string line = header.substr(0, end);
  if (line.compare(0, 3, "GET") != 0) return "";
  const std::string protocol = line.substr(line.size() - 8);
  if (protocol != "HTTP/1.0" && protocol != "HTTP/1.1") return "";
  // "GET /startc HTTP/1.0" has 20 characters: 20 - 4 - 9 leaves the 7 of "/startc".
  return line.substr(4, line.size() - 4 - 9);
}

}  // namespace

FakeRelay::FakeRelay()
    : m_server(std::make_unique<LoopbackServer>(
          [this](ZPRKernel::TcpSocket& c, const platform::Event* stop) { Serve(c, stop); })) {}

FakeRelay::~FakeRelay() {
  {
    // Wakes viewers from their keep-alive wait before the stop. The lock is released first,
    // because connections that are ending need it to update the lists and counts.
    std::lock_guard<std::mutex> hold(m_lock);
    m_closing = true;
    m_changed.notify_all();
  }
  m_server->Stop();
}

void FakeRelay::SetAcknowledgement(uint32_t value) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_ack = value;
}

void FakeRelay::SetKeepAliveMs(uint32_t ms) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_keepAliveMs = ms;
}

void FakeRelay::SetInputReply(const std::string& reply) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_inputReply = reply;
}

void FakeRelay::SendToViewers(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& viewer : m_viewers) viewer->queue.push_back(bytes);
  m_changed.notify_all();
}

void FakeRelay::Serve(ZPRKernel::TcpSocket& connection, const platform::Event* stop) {
  RelayRequest request = ReadRequest(connection, stop);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_requests.push_back(request);
    // Counted in the same locked step as the request, so a test that waited for the request also
    // finds the capturer open.
    if (request.resource == "/startc") ++m_capturersOpen;
    m_changed.notify_all();
  }
  if (request.resource == "/startc") {
    Capture(connection, stop);
    std::lock_guard<std::mutex> hold(m_lock);
    --m_capturersOpen;
    ++m_capturersEnded;
    m_changed.notify_all();
  } else if (request.resource == "/startv")
    View(connection, stop);
  else if (request.resource.compare(0, 7, "/input?") == 0)
    Input(connection, stop);
}

RelayRequest FakeRelay::ReadRequest(ZPRKernel::Socket& connection, const platform::Event* stop) {
  RelayRequest request;
  request.header = ReadRelayHeader(connection, stop, kMaxHeader);
  request.resource = RequestedResource(request.header);
  const size_t at = request.header.find(kParametersHeader);
  if (at != std::string::npos) {
    // sizeof counts the terminating null, hence the 1 taken off.
    const size_t start = at + sizeof kParametersHeader - 1;
    const size_t end = request.header.find('\r', start);
    if (end != std::string::npos) request.parameters = request.header.substr(start, end - start);
  }
  return request;
}

void FakeRelay::Capture(ZPRKernel::Socket& connection, const platform::Event* stop) {
  for (;;) {
    uint32_t length = 0;
    if (connection.ReadInt(length, stop) != 4) return;
    uint32_t ack;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // Recorded before the size check, so refused lengths are listed too.
      m_lengths.push_back(length);
      m_changed.notify_all();
      ack = m_ack;
    }
    if (connection.WriteInt(ack, stop) != 4) return;
    // Checked after the acknowledgement: a length of 64,001 is still acknowledged, then the
    // connection ends with no body read.
    if (length > kMaxFrame) return;
    std::string body(length, '\0');
    if (length > 0 &&
        connection.Receive(body.data(), static_cast<int32_t>(length), stop) != static_cast<int>(length))
      return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_frames.push_back(body);
    // Length and body form one queue entry, so bytes from SendToViewers cannot fall between them.
    // A 5-byte body makes a 9-byte entry.
    for (auto& viewer : m_viewers) viewer->queue.push_back(BigEndian32(length) + body);
    m_changed.notify_all();
  }
}

void FakeRelay::View(ZPRKernel::Socket& connection, const platform::Event* stop) {
  auto viewer = std::make_shared<Viewer>();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_viewers.push_back(viewer);
    m_changed.notify_all();
  }
  while (!stop->IsSet()) {
    std::string chunk;
    // A keep-alive whenever the period passes without a frame.
    {
      std::unique_lock<std::mutex> hold(m_lock);
      const auto wait = std::chrono::milliseconds(m_keepAliveMs);
      // Notifications for other changes do not restart the period. The queue is tested again
      // because closing also ends the wait, possibly with nothing queued.
      if (m_changed.wait_for(hold, wait, [&] { return !viewer->queue.empty() || m_closing; }) &&
          !viewer->queue.empty()) {
        chunk = std::move(viewer->queue.front());
        viewer->queue.pop_front();
      } else {
        chunk = BigEndian32(0);
      }
    }
    if (!SendAll(connection, chunk, stop)) break;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  // Compares pointers, so only this connection's entry goes, along with its unsent frames.
  m_viewers.remove(viewer);
  m_changed.notify_all();
}

void FakeRelay::Input(ZPRKernel::Socket& connection, const platform::Event* stop) {
  std::string reply;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    reply = m_inputReply;
  }
  SendAll(connection, reply, stop);
}

// The condition runs with the lock held, so it must read the members directly: calling a locking
// getter such as Frames() would deadlock.
bool FakeRelay::WaitFor(const std::function<bool()>& done, uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(ms), done);
}

bool FakeRelay::WaitForViewers(size_t count, uint32_t ms) {
  // Counts viewers connected now, while the frame and request waits count everything since the
  // start.
  return WaitFor([&] { return m_viewers.size() >= count; }, ms);
}

bool FakeRelay::WaitForFrames(size_t count, uint32_t ms) {
  return WaitFor([&] { return m_frames.size() >= count; }, ms);
}

bool FakeRelay::WaitForRequests(size_t count, uint32_t ms) {
  return WaitFor([&] { return m_requests.size() >= count; }, ms);
}

bool FakeRelay::WaitForCapturersEnded(size_t count, uint32_t ms) {
  return WaitFor([&] { return m_capturersEnded >= count; }, ms);
}

size_t FakeRelay::CapturersOpen() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_capturersOpen;
}

size_t FakeRelay::CapturersEnded() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_capturersEnded;
}

std::vector<RelayRequest> FakeRelay::Requests() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

std::vector<std::string> FakeRelay::Frames() {
  std::lock_guard<std::mutex> hold(m_lock);
  // A copy, since connections may append while the caller reads.
  return m_frames;
}

std::vector<uint32_t> FakeRelay::Lengths() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lengths;
}

}  // namespace Fakes
