// relay_fanout_baseline PORT
// PORT 0 takes any free port; the program says which on standard output ("listening on
// 127.0.0.1:PORT") once it listens. A PORT that is not a number from 0 to 65535 ends it with 2.
// The yardstick of the relay benchmark: the least a relay must do, in one thread with epoll. It
// speaks the media session protocol the relay speaks to its clients ("GET /startc" and "GET
// /startv" requests, length-prefixed frames, the 0x213 acknowledgement, a zero length as
// keep-alive after a second without frames) for one channel, and sends every capturer frame to
// every viewer from one shared buffer. No broker, no passwords, no log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/ProcessLimits.h"
#include "platform/shell/ProgramMain.h"

namespace {

constexpr uint32_t kAcknowledgement = 0x213;
constexpr uint32_t kMaxFrame = 64000;
constexpr size_t kMaxHeader = 65535;
constexpr size_t kMaxWaitingFrames = 20;
constexpr int kKeepAliveMs = 1000;

using Frame = std::shared_ptr<const std::string>;  // 4-byte length and body, shared by all viewers

enum class Role { kRequest, kCapturer, kViewer };

struct Connection {
  int fd = -1;
  Role role = Role::kRequest;
  std::string in;            // request text, or the capturer's partial length and body
  uint32_t frameLength = 0;  // capturer: the announced length, 0 while reading one
  std::deque<Frame> out;     // viewer: frames to write
  size_t sentOfFirst = 0;    // viewer: bytes of out.front() already written
  bool wantsWrite = false;
  int quietTicks = 0;  // viewer: keep-alive ticks since the last frame
};

int g_epoll = -1;
std::map<int, Connection> g_connections;

uint32_t BigEndian(const char* p) { return platform::LoadBE32(reinterpret_cast<const uint8_t*>(p)); }

std::string Int(uint32_t v) {
  uint8_t b[4];
  platform::StoreBE32(b, v);
  return std::string(reinterpret_cast<const char*>(b), 4);
}

void Watch(Connection& c) {
  epoll_event e{};
  e.events = EPOLLIN | (c.wantsWrite ? EPOLLOUT : 0u);
  e.data.fd = c.fd;
  epoll_ctl(g_epoll, EPOLL_CTL_MOD, c.fd, &e);
}

void Drop(int fd) {
  epoll_ctl(g_epoll, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  g_connections.erase(fd);
}

// Writes what the viewer's socket takes now: false when the viewer failed.
bool Flush(Connection& c) {
  while (!c.out.empty()) {
    const std::string& first = *c.out.front();
    const ssize_t n = send(c.fd, first.data() + c.sentOfFirst, first.size() - c.sentOfFirst, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    c.sentOfFirst += static_cast<size_t>(n);
    if (c.sentOfFirst == first.size()) {
      c.out.pop_front();
      c.sentOfFirst = 0;
    }
  }
  const bool wants = !c.out.empty();
  if (wants != c.wantsWrite) {
    c.wantsWrite = wants;
    Watch(c);
  }
  return true;
}

void Queue(Connection& viewer, const Frame& frame, std::vector<int>& failed) {
  // A slow viewer loses its backlog, never the frame being written.
  if (viewer.out.size() > kMaxWaitingFrames)
    viewer.out.erase(viewer.out.begin() + (viewer.sentOfFirst ? 1 : 0), viewer.out.end());
  viewer.out.push_back(frame);
  if (!Flush(viewer)) failed.push_back(viewer.fd);
}

void FanOut(const Frame& frame) {
  std::vector<int> failed;
  for (auto& [fd, c] : g_connections) {
    if (c.role != Role::kViewer) continue;
    c.quietTicks = 0;
    Queue(c, frame, failed);
  }
  for (int fd : failed) Drop(fd);
}

// The capturer's bytes: length, acknowledgement, body, and again. False ends the capturer.
bool OnCapturerBytes(Connection& c) {
  for (;;) {
    if (c.frameLength == 0) {
      if (c.in.size() < 4) return true;
      c.frameLength = BigEndian(c.in.data());
      c.in.erase(0, 4);
      const std::string ack = Int(kAcknowledgement);
      if (send(c.fd, ack.data(), 4, MSG_NOSIGNAL) != 4) return false;
      if (c.frameLength == 0 || c.frameLength > kMaxFrame) return false;
    }
    if (c.in.size() < c.frameLength) return true;
    auto frame = std::make_shared<std::string>(Int(c.frameLength));
    frame->append(c.in, 0, c.frameLength);
    c.in.erase(0, c.frameLength);
    c.frameLength = 0;
    FanOut(frame);
  }
}

// The request: its first line names the role once the header's empty line came.
bool OnRequestBytes(Connection& c) {
  const size_t end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) return c.in.size() < kMaxHeader;
  const std::string first = c.in.substr(0, c.in.find("\r\n"));
  c.in.erase(0, end + 4);
  if (first.rfind("GET /startc ", 0) == 0) {
    c.role = Role::kCapturer;
    return OnCapturerBytes(c);
  }
  if (first.rfind("GET /startv ", 0) == 0) {
    c.role = Role::kViewer;
    c.in.clear();
    return true;
  }
  return false;
}

void OnReadable(int fd) {
  auto it = g_connections.find(fd);
  if (it == g_connections.end()) return;
  Connection& c = it->second;
  char bytes[65536];
  for (;;) {
    const ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return Drop(fd);
    if (c.role == Role::kViewer) continue;  // what a viewer sends is dropped
    c.in.append(bytes, static_cast<size_t>(n));
    const bool alive = c.role == Role::kRequest ? OnRequestBytes(c) : OnCapturerBytes(c);
    if (!alive) return Drop(fd);
  }
}

void OnKeepAliveTick() {
  static const Frame kZero = std::make_shared<std::string>(Int(0));
  std::vector<int> failed;
  for (auto& [fd, c] : g_connections)
    if (c.role == Role::kViewer && ++c.quietTicks >= kKeepAliveMs / 100) {
      c.quietTicks = 0;
      Queue(c, kZero, failed);
    }
  for (int fd : failed) Drop(fd);
}

constexpr char kUsage[] = "usage: relay_fanout_baseline PORT\n(PORT 0: any free port, printed once listening)\n";

// The port of the command line, or -1 when it is not a whole number from 0 to 65535.
long ParsePort(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 0 || value > 65535) return -1;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return platform::StandardOutputWritten("relay_fanout_baseline") ? 0 : 1;
  }
  const long port = argc == 2 ? ParsePort(argv[1]) : -1;
  if (port < 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, platform::kListenBacklog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("relay_fanout_baseline: listen");
    return 1;
  }
  std::printf("relay_fanout_baseline: listening on 127.0.0.1:%u\n", ntohs(address.sin_port));
  // Its port is named only there: a server nobody can find does not serve.
  if (!platform::StandardOutputWritten("relay_fanout_baseline")) return 1;
  g_epoll = epoll_create1(EPOLL_CLOEXEC);
  // Keep-alives are counted in ticks of 100 ms.
  const int ticks = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  itimerspec every{{0, 100000000}, {0, 100000000}};
  timerfd_settime(ticks, 0, &every, nullptr);
  for (int fd : {listener, ticks}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    epoll_ctl(g_epoll, EPOLL_CTL_ADD, fd, &e);
  }
  epoll_event events[256];
  for (;;) {
    const int n = epoll_wait(g_epoll, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          g_connections[client].fd = client;
          epoll_event e{};
          e.events = EPOLLIN;
          e.data.fd = client;
          epoll_ctl(g_epoll, EPOLL_CTL_ADD, client, &e);
        }
      } else if (fd == ticks) {
        uint64_t expired = 0;
        (void)!read(ticks, &expired, sizeof expired);
        OnKeepAliveTick();
      } else {
        if (events[i].events & EPOLLOUT) {
          auto it = g_connections.find(fd);
          if (it != g_connections.end() && !Flush(it->second)) {
            Drop(fd);
            continue;
          }
        }
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(fd);
      }
    }
  }
}
