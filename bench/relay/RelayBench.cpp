// What one viewer costs the relay, beside the least a relay must do (relay_fanout_baseline, one
// epoll thread). Each scenario starts the server as a process of its own on loopback, connects
// one capturer and N viewers as the media session protocol has them, sends stamped frames at a
// steady rate and measures, per server:
//   latency   from the capturer's send of a frame body to its arrival whole at a viewer
//             (p50, p99, max over every frame at every viewer)
//   in order  frames every viewer got, each exactly once and in sequence, of those sent
//   CPU       the server process's user and system time while the frames flow, per second of
//             traffic and per viewer and Mbit/s of what each viewer receives
//   threads, memory, log   the server's threads and resident memory at the end, and the bytes
//             its logging plug-in wrote; its open descriptors idle and while serving ("fds idle"
//             idle/serving), and the address space it has reserved ("VM MB")
// N runs over 1, 10, 40 and the most viewers the relay serves (found first by connecting
// --probe viewers at once and counting those it serves). The table at the end puts the two
// servers side by side with the relay's ratios.
//
// A surge: while frames flow to one viewer, --surge viewers (100 and 200 by default) arrive at the
// relay at once, each connecting and asking on a thread of its own, and stay connected to the end
// of the run: how many were served (first whole frame, p50 and max from their setting out), how
// many refused (closed) and how many neither within kSurgeWaitMs; and how long a broker call (a
// connection, a bind and a channel opened) takes meanwhile.
//
// Silent connections: another address (127.0.0.2) holds B connections to the broker port that
// never send a byte and M to the media port, half of them silent and half with half a request
// (--silent=B,M; 250,0 and 0,120 and 250,120 by default); the relay's threads, descriptors and
// address space are sampled, and then a broker call and 20 viewers come from 127.0.0.1 (the
// viewers connect first and ask a moment later, as clients may): how long the call took and how
// many viewers were served, how soon.
//
// Hostile hosts: A hosts (127.0.0.2 on) with N connections each hold one stage of a relay
// connection: silent, half a head or a head that never ends on either port, a broker handshake and
// then silence, 197 binds on each connection and then silence, or a crowd behind one address that
// connects and asks a moment later (--hostile=STAGE:AxN,...; see RunHostile); then the same broker
// call and 20 viewers from 127.0.0.1.
//
// A scenario that could not run or failed its checks says so and the program ends with 1, as it
// does when its tables could not be written on standard output (named with the system's reason). The
// relay is started on a port pair found free and started again on another when it cannot listen
// there; the baseline listens on a port of its own choosing and names it.
//
//   relay_bench [--relay=PATH] [--seconds=S] [--frame=BYTES] [--fps=F] [--probe=N] [--surge=N,M]
//               [--silent=B,M] [--hostile=STAGE:AxN,...] [--cpus=0,1] [--keep] [google benchmark flags]
// --relay names another relay program (an older build, to compare); --cpus pins both servers;
// --keep keeps each server's per-user folder (its log) and names it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base/Events.h"
#include "kernel/broker/PipeManager.h"
#include "platform/core/ByteOrder.h"
#include "platform/shell/ProgramMain.h"
#include "relay/Stubs/RelayStubs.h"

namespace {

struct Settings {
  std::string relay = RELAY_PROGRAM;
  std::string baseline = BASELINE_PROGRAM;
  double seconds = 5;
  size_t frameBytes = 20000;
  int fps = 25;
  int probe = 120;
  std::vector<int> surges = {100, 200};
  // Silent connections one other address holds: (broker port, media port).
  std::vector<std::pair<int, int>> silent = {{250, 0}, {0, 120}, {250, 120}};
  // Hostile peers at each stage (see --hostile).
  std::vector<std::string> hostile = {"late:1x200",           "handshake:1x200",     "handshake:64x4",
                                      "binds:1x1",            "binds:8x4",           "broker-silent:8x32",
                                      "broker-silent:64x32",  "media-silent:8x32",   "media-silent:16x32",
                                      "broker-endless:8x32",  "media-endless:8x32",  "busy:2x3",
                                      "busy:64x1",            "nonreaders:1x120",    "nonreaders:2x60",
                                      "nonreaders:64x2"};
  std::string cpus;
  bool keepFolders = false;
};
Settings g_settings;

// Set once a scenario could not run or failed its checks: the program then ends with 1.
bool g_failed = false;
void Fail(benchmark::State& state, const std::string& why) {
  g_failed = true;
  state.SkipWithError(why.c_str());
}

constexpr const char* kChannel = "bench";
constexpr const char* kAdminPassword = "adm";
constexpr uint32_t kAcknowledgement = 0x213;
constexpr size_t kStampBytes = 16;  // sequence number and send time, 8 bytes each
// How long a viewer of a surge may wait for its first frame or its refusal before it counts as
// unanswered.
constexpr int kSurgeWaitMs = 10000;

uint64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// ---- the server process -----------------------------------------------------------------

struct ProcessSample {
  double cpuSeconds = 0;
  int threads = 0;
  double rssMb = 0;
  double addressSpaceMb = 0;  // what the process has reserved, used or not
  int descriptors = 0;
};

class ServerProcess {
 public:
  // Runs `program` with `args`, its per-user files in a fresh folder; pinned to the settings'
  // CPUs when given.
  ServerProcess(const std::string& program, const std::vector<std::string>& args) {
    char root[] = "/tmp/relay_benchXXXXXX";
    m_root = mkdtemp(root) ? root : "/tmp";
    int out[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid != 0) {
      close(out[1]);
      m_out = out[0];
      if (m_pid < 0) {
        close(m_out);
        m_out = -1;
      }
      return;
    }
    if (!g_settings.cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      std::stringstream list(g_settings.cpus);
      for (std::string cpu; std::getline(list, cpu, ',');) CPU_SET(std::atoi(cpu.c_str()), &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    setenv("TARVO_ROOT", m_root.c_str(), 1);
    if (dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ~ServerProcess() {
    if (m_out >= 0) close(m_out);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
    }
    std::error_code ignored;
    if (g_settings.keepFolders)
      std::fprintf(stderr, "kept %s\n", m_root.c_str());
    else if (m_root != "/tmp")
      std::filesystem::remove_all(m_root, ignored);
  }

  ProcessSample Sample() const {
    ProcessSample s;
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
      if (f.size() > 12)
        s.cpuSeconds = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / double(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
      if (line.rfind("VmRSS:", 0) == 0) s.rssMb = std::atof(line.c_str() + 6) / 1024.0;
      if (line.rfind("VmSize:", 0) == 0) s.addressSpaceMb = std::atof(line.c_str() + 7) / 1024.0;
    }
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/fd", ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored))
      ++s.descriptors;
    return s;
  }
  // Reads the server's standard output until a line holding `text` (that line), the server's end
  // or `ms` ("" for both).
  std::string WaitLine(const std::string& text, int ms) {
    const uint64_t end = NowNs() + uint64_t(ms) * 1000000u;
    for (;;) {
      for (size_t at; (at = m_pending.find('\n')) != std::string::npos;) {
        const std::string line = m_pending.substr(0, at);
        m_pending.erase(0, at + 1);
        if (line.find(text) != std::string::npos) return line;
      }
      const uint64_t now = NowNs();
      if (m_out < 0 || now >= end) return "";
      pollfd pfd{m_out, POLLIN, 0};
      if (poll(&pfd, 1, int((end - now) / 1000000u) + 1) <= 0) continue;
      char block[512];
      const ssize_t got = read(m_out, block, sizeof block);
      if (got <= 0) return "";  // the server ended
      m_pending.append(block, size_t(got));
    }
  }
  // Bytes of every log file the server wrote.
  double LogMb() const {
    double bytes = 0;
    std::error_code ignored;
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_root, ignored))
      if (entry.is_regular_file(ignored) && entry.path().extension() == ".log")
        bytes += double(entry.file_size(ignored));
    return bytes / 1e6;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;  // the server's standard output
  std::string m_pending;
  std::string m_root;
};

// Two consecutive loopback ports that were free a moment ago (media, broker): the first. Only a
// guess: another process may take them before the relay listens, so the relay's start is checked
// and tried again on another pair (see StartServer).
uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint16_t port = static_cast<uint16_t>(20000 + (NowNs() / 1000 + attempt * 7919) % 40000);
    bool free = true;
    for (uint16_t p : {port, static_cast<uint16_t>(port + 1)}) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(p);
      free = free && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
    }
    if (free) return port;
  }
  return 0;
}

// ---- media clients ----------------------------------------------------------------------

// Connects to 127.0.0.1:port, from the loopback address `from` when one is given.
int Connect(uint16_t port, const char* from = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from != nullptr) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SendAll(int fd, const void* bytes, size_t n) {
  const auto* p = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t m = send(fd, p, n, MSG_NOSIGNAL);
    if (m <= 0) return false;
    p += m;
    n -= size_t(m);
  }
  return true;
}

// Reads exactly n bytes within `ms`: false on time-out or close.
bool ReadAll(int fd, void* bytes, size_t n, int ms) {
  auto* p = static_cast<char*>(bytes);
  const uint64_t end = NowNs() + uint64_t(ms) * 1000000u;
  while (n > 0) {
    const uint64_t now = NowNs();
    if (now >= end) return false;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, int((end - now) / 1000000u) + 1) <= 0) continue;
    const ssize_t m = recv(fd, p, n, 0);
    if (m <= 0) return false;
    p += m;
    n -= size_t(m);
  }
  return true;
}

using platform::LoadBE32;
using platform::StoreBE32;

int Request(uint16_t port, const char* resource, const char* password) {
  const int fd = Connect(port);
  if (fd < 0) return -1;
  const std::string request = std::string("GET ") + resource +
                              " HTTP/1.0\r\nUser-Agent: bench\r\nZPRParameters: u=\"bench\" p=\"" + password +
                              "\" ch=\"" + kChannel + "\" \r\n\r\n";
  SendAll(fd, request.data(), request.size());
  return fd;
}

// A viewer is served once its first length (a keep-alive) comes; closed means refused.
bool Served(int fd, int ms) {
  uint8_t length[4];
  return ReadAll(fd, length, 4, ms);
}

// The relay needs its channel; its first viewer is served once the capturer's session bound.
bool CreateChannel(uint16_t brokerPort) {
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::PipeManager manager(1, stop);
  const std::string address = "127.0.0.1:" + std::to_string(brokerPort);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto retranslator = ZPRRelay::BindStub<ZPRRelay::RetranslatorStub>(manager, nullptr, address.c_str(),
                                                                       ZPRRelay::kRetranslatorId, stop, 5000);
    if (retranslator) {
      ZPRKernel::AttributeList arguments, result;
      arguments.Set("user", "bench");
      arguments.Set("password", "");
      arguments.Set("channel_name", kChannel);
      arguments.Set("admin_password", kAdminPassword);
      return retranslator->CreateChannel(arguments, result) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Sends one stamped frame as the capturer does (its length, the relay's acknowledgement, then
// the body): false when the relay did not take it.
bool SendFrame(int capturer, std::vector<uint8_t>& body, uint64_t sequence) {
  uint8_t length[4];
  StoreBE32(length, uint32_t(body.size()));
  uint8_t ack[4];
  if (!SendAll(capturer, length, 4) || !ReadAll(capturer, ack, 4, 5000) || LoadBE32(ack) != kAcknowledgement)
    return false;
  platform::StoreLE64(body.data(), sequence);
  platform::StoreLE64(body.data() + 8, NowNs());
  return SendAll(capturer, body.data(), body.size());
}

// ---- one scenario ------------------------------------------------------------------------

struct Result {
  int asked = 0;
  int served = 0;
  uint64_t sent = 0;                 // frames the capturer sent
  uint64_t inOrder = 0;              // frames received whole, each the next of its viewer's sequence
  uint64_t lost = 0;                 // frames a viewer missed, got twice or out of order
  double p50 = 0, p99 = 0, max = 0;  // milliseconds
  double cpuSeconds = 0;
  double seconds = 0;
  int threads = 0;
  double rssIdleMb = 0, rssMb = 0, logMb = 0;
  int descriptorsIdle = 0, descriptors = 0;  // the server's open descriptors before and while serving
  double addressSpaceMb = 0;                 // while serving
  bool ok = false;
  std::string failure;  // why the scenario could not run, or ""
};

// Reads every viewer's stream on one thread: lengths, bodies, stamps.
class ViewerReader {
 public:
  explicit ViewerReader(const std::vector<int>& fds) : m_fds(fds), m_state(fds.size()) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < fds.size(); ++i) {
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u64 = i;
      epoll_ctl(m_epoll, EPOLL_CTL_ADD, fds[i], &e);
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~ViewerReader() {
    Stop();
    close(m_epoll);
  }
  // Ends the reading; the figures below are final from here on.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<uint64_t>& Latencies() { return m_latencies; }
  uint64_t InOrder() const { return m_inOrder; }

 private:
  struct State {
    uint8_t head[4 + kStampBytes];
    size_t have = 0;      // bytes of the current length and stamp
    uint32_t length = 0;  // body length once known
    size_t bodyLeft = 0;  // body bytes still to come after the stamp
    uint64_t nextSequence = 0;
  };

  void Run() {
    std::vector<uint8_t> scratch(1 << 16);
    epoll_event events[64];
    while (!m_stop) {
      const int n = epoll_wait(m_epoll, events, 64, 50);
      for (int i = 0; i < n; ++i) Consume(size_t(events[i].data.u64), scratch);
    }
  }

  void Consume(size_t viewer, std::vector<uint8_t>& scratch) {
    State& s = m_state[viewer];
    const ssize_t got = recv(m_fds[viewer], scratch.data(), scratch.size(), MSG_DONTWAIT);
    if (got <= 0) {
      if (got == 0) epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_fds[viewer], nullptr);
      return;
    }
    const uint64_t now = NowNs();  // after the bytes are in: none of them was sent later
    size_t at = 0;
    while (at < size_t(got)) {
      if (s.bodyLeft > 0) {
        const size_t take = std::min(s.bodyLeft, size_t(got) - at);
        s.bodyLeft -= take;
        at += take;
        if (s.bodyLeft == 0) Arrived(s, now);
        continue;
      }
      const size_t want = s.have < 4 ? 4 - s.have : 4 + kStampBytes - s.have;
      const size_t take = std::min(want, size_t(got) - at);
      std::memcpy(s.head + s.have, scratch.data() + at, take);
      s.have += take;
      at += take;
      if (s.have == 4) {
        s.length = LoadBE32(s.head);
        if (s.length == 0) s.have = 0;  // a keep-alive
      } else if (s.have == 4 + kStampBytes) {
        s.bodyLeft = s.length - kStampBytes;
        if (s.bodyLeft == 0) Arrived(s, now);
      }
    }
  }

  void Arrived(State& s, uint64_t now) {
    const uint64_t sequence = platform::LoadLE64(s.head + 4);
    const uint64_t stamp = platform::LoadLE64(s.head + 12);
    if (sequence == s.nextSequence) ++m_inOrder;
    s.nextSequence = sequence + 1;
    m_latencies.push_back(now - stamp);
    s.have = 0;
  }

  std::vector<int> m_fds;
  std::vector<State> m_state;
  int m_epoll = -1;
  std::atomic<bool> m_stop{false};
  std::vector<uint64_t> m_latencies;
  uint64_t m_inOrder = 0;
  std::thread m_thread;
};

// Starts the relay (with its channel made) or the baseline and waits until it says it listens:
// null when it did not come up (why, on standard error). The baseline listens on a port of its
// choosing and names it; the relay takes a port pair of ours, and one it cannot listen on ends it,
// so it is started again on another pair. `port` gets the (media) port.
constexpr int kStartAttempts = 10;
constexpr int kListenWaitMs = 10000;
std::unique_ptr<ServerProcess> StartServer(bool relay, uint16_t& port) {
  port = 0;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    std::unique_ptr<ServerProcess> server;
    if (relay) {
      const uint16_t pair = FreePortPair();
      if (pair == 0) continue;
      server = std::make_unique<ServerProcess>(
          g_settings.relay, std::vector<std::string>{std::to_string(pair), "--web", "127.0.0.1:1"});
      if (server->WaitLine("media sessions on", kListenWaitMs).empty()) continue;
      port = pair;
      if (!CreateChannel(uint16_t(port + 1))) {
        std::fprintf(stderr, "relay_bench: the relay on port %u made no channel\n", port);
        return nullptr;
      }
      return server;
    }
    server = std::make_unique<ServerProcess>(g_settings.baseline, std::vector<std::string>{"0"});
    const std::string line = server->WaitLine("listening on 127.0.0.1:", kListenWaitMs);
    if (line.empty()) continue;
    port = uint16_t(std::atoi(line.c_str() + line.rfind(':') + 1));
    if (port != 0) return server;
  }
  std::fprintf(stderr, "relay_bench: %s did not listen in %d attempts\n",
               relay ? g_settings.relay.c_str() : g_settings.baseline.c_str(), kStartAttempts);
  return nullptr;
}

// The capturer and the viewers a server serves, connected as the clients do it; closed when it
// goes.
struct Audience {
  ~Audience() {
    if (capturer >= 0) close(capturer);
    for (int fd : served) close(fd);
  }
  int capturer = -1;
  std::vector<int> served;
};

// Connects the capturer, then `viewers` viewers at once, and keeps those served. The first
// viewer is tried until served: the channel takes viewers once its capturer's session bound.
void ConnectAudience(uint16_t port, int viewers, Audience& audience) {
  audience.capturer = Request(port, "/startc", kAdminPassword);
  if (audience.capturer < 0) return;
  for (int attempt = 0; attempt < 50 && audience.served.empty(); ++attempt) {
    const int fd = Request(port, "/startv", "");
    if (fd >= 0 && Served(fd, 1500))
      audience.served.push_back(fd);
    else if (fd >= 0)
      close(fd);
  }
  std::vector<int> pending;
  for (int i = 1; i < viewers; ++i) pending.push_back(Request(port, "/startv", ""));
  for (int fd : pending) {
    if (fd >= 0 && Served(fd, 3000))
      audience.served.push_back(fd);
    else if (fd >= 0)
      close(fd);
  }
}

Result RunScenario(bool relay, int viewers) {
  Result r;
  r.asked = viewers;
  uint16_t port = 0;
  std::unique_ptr<ServerProcess> server = StartServer(relay, port);
  if (!server) {
    r.failure = "the server did not start";
    return r;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ProcessSample idle = server->Sample();
  r.rssIdleMb = idle.rssMb;
  r.descriptorsIdle = idle.descriptors;
  Audience audience;
  ConnectAudience(port, viewers, audience);
  const int capturer = audience.capturer;
  const std::vector<int>& served = audience.served;
  r.served = int(served.size());
  if (served.empty()) {
    r.failure = "no viewer was served";
    return r;
  }

  ViewerReader reader(served);
  const ProcessSample before = server->Sample();
  const uint64_t start = NowNs();
  const uint64_t period = 1000000000u / uint64_t(g_settings.fps);
  const uint64_t frames = uint64_t(g_settings.seconds * g_settings.fps);
  std::vector<uint8_t> body(std::max(g_settings.frameBytes, kStampBytes), 0x5A);
  bool capturing = true;
  for (uint64_t sequence = 0; sequence < frames && capturing; ++sequence) {
    const uint64_t due = start + sequence * period;
    while (NowNs() < due) std::this_thread::sleep_for(std::chrono::nanoseconds(due - NowNs()));
    capturing = SendFrame(capturer, body, sequence);
    if (capturing) ++r.sent;
  }
  const ProcessSample during = server->Sample();
  r.seconds = double(NowNs() - start) / 1e9;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last frames on their way
  reader.Stop();
  std::vector<uint64_t>& latencies = reader.Latencies();
  r.inOrder = reader.InOrder();
  r.lost = r.sent * served.size() - std::min<uint64_t>(r.sent * served.size(), r.inOrder);
  r.cpuSeconds = during.cpuSeconds - before.cpuSeconds;
  r.threads = during.threads;
  r.rssMb = during.rssMb;
  r.descriptors = during.descriptors;
  r.addressSpaceMb = during.addressSpaceMb;
  r.logMb = server->LogMb();
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies.empty() ? 0.0 : double(latencies[size_t(q * double(latencies.size() - 1))]) / 1e6;
  };
  r.p50 = at(0.5);
  r.p99 = at(0.99);
  r.max = at(1.0);
  r.ok = r.sent == frames;
  return r;
}

// ---- a surge of viewers ------------------------------------------------------------------

// Starts the relay and connects its capturer and a first viewer: null, with the reason in
// `failure`, when either failed.
std::unique_ptr<ServerProcess> StartWithAudience(uint16_t& port, Audience& audience, std::string& failure) {
  std::unique_ptr<ServerProcess> server = StartServer(true, port);
  if (!server) {
    failure = "the relay did not start";
    return nullptr;
  }
  ConnectAudience(port, 1, audience);
  if (audience.served.empty()) {
    failure = "the first viewer was not served";
    return nullptr;
  }
  return server;
}

// What became of the viewers of one surge.
struct SurgeResult {
  std::string failure;  // why the scenario could not run, or ""
  int asked = 0;
  int served = 0;      // had a whole frame within kSurgeWaitMs
  int refused = 0;     // closed by the relay before a frame
  int unanswered = 0;  // neither a frame nor a close within kSurgeWaitMs
  double p50 = 0, max = 0;    // milliseconds from the surge's start to a served viewer's first frame
  double refusedMax = 0;      // milliseconds from the surge's start to the last refusal
  int brokerCalls = 0;        // broker calls made while the viewers arrived
  int brokerFailed = 0;       // of those, calls not answered within kBrokerCallLimitMs
  double brokerP50 = 0, brokerMax = 0;  // milliseconds per answered call
};

// Reads a viewer's stream up to the end of its first frame (keep-alives are passed over): 1 a
// frame came, 0 the relay closed first, -1 neither by `deadline` (NowNs).
int FirstFrame(int fd, uint64_t deadline) {
  std::vector<uint8_t> body;
  for (;;) {
    const uint64_t now = NowNs();
    if (now >= deadline) return -1;
    uint8_t length[4];
    size_t have = 0;
    while (have < 4) {
      const uint64_t at = NowNs();
      if (at >= deadline) return -1;
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, int((deadline - at) / 1000000u) + 1) <= 0) continue;
      const ssize_t m = recv(fd, length + have, 4 - have, 0);
      if (m <= 0) return 0;
      have += size_t(m);
    }
    const uint32_t size = LoadBE32(length);
    if (size == 0) continue;
    body.resize(size);
    return ReadAll(fd, body.data(), size, int((deadline - NowNs()) / 1000000u) + 1) ? 1 : 0;
  }
}

// One broker call as a capturer's program makes it: a connection of its own, a bind of the
// retranslator and the channel opened. Its time in milliseconds, or -1 when it was not answered
// within kBrokerCallLimitMs.
constexpr uint32_t kBrokerCallLimitMs = 5000;
double TimeBrokerCall(uint16_t brokerPort) {
  const uint64_t start = NowNs();
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::PipeManager manager(1, stop);
  const std::string address = "127.0.0.1:" + std::to_string(brokerPort);
  auto retranslator = ZPRRelay::BindStub<ZPRRelay::RetranslatorStub>(manager, nullptr, address.c_str(),
                                                                     ZPRRelay::kRetranslatorId, stop,
                                                                     kBrokerCallLimitMs);
  if (!retranslator) return -1;
  ZPRKernel::AttributeList arguments, result;
  arguments.Set("user", "bench");
  arguments.Set("password", "");
  arguments.Set("channel_name", kChannel);
  if (retranslator->OpenChannel(arguments, result) != 0) return -1;
  const double ms = double(NowNs() - start) / 1e6;
  return ms <= kBrokerCallLimitMs ? ms : -1;
}

// Sends stamped frames at the steady rate on `capturer` until `capturing` is cleared or a send
// fails, on a thread of its own.
std::thread SendFramesWhile(int capturer, std::atomic<bool>& capturing) {
  return std::thread([capturer, &capturing] {
    std::vector<uint8_t> body(std::max(g_settings.frameBytes, kStampBytes), 0x5A);
    const uint64_t period = 1000000000u / uint64_t(g_settings.fps);
    const uint64_t start = NowNs();
    for (uint64_t sequence = 0; capturing; ++sequence) {
      const uint64_t due = start + sequence * period;
      while (NowNs() < due) std::this_thread::sleep_for(std::chrono::nanoseconds(due - NowNs()));
      if (!SendFrame(capturer, body, sequence)) break;
    }
  });
}

// `viewers` arrive at once while frames flow to a first viewer; every viewer served stays
// connected, as a real one does, until the last arrival has been served, refused or given up
// on; meanwhile a broker call is timed over and over.
SurgeResult RunSurge(int viewers) {
  SurgeResult r;
  r.asked = viewers;
  uint16_t port = 0;
  Audience audience;
  std::unique_ptr<ServerProcess> server = StartWithAudience(port, audience, r.failure);
  if (!server) return r;

  // Frames flow at the steady rate to the first viewer while the others arrive.
  std::atomic<bool> capturing{true};
  std::thread capturer = SendFramesWhile(audience.capturer, capturing);
  ViewerReader firstViewer(audience.served);

  std::atomic<bool> arriving{true};
  std::vector<double> brokerMs;
  std::thread broker([&] {
    while (arriving) {
      brokerMs.push_back(TimeBrokerCall(uint16_t(port + 1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  std::vector<int> outcome(size_t(viewers), -1);
  std::vector<double> atMs(size_t(viewers), 0);
  std::vector<int> fds(size_t(viewers), -1);
  std::vector<std::thread> arrivals;
  const uint64_t start = NowNs();
  const uint64_t deadline = start + uint64_t(kSurgeWaitMs) * 1000000u;
  for (int i = 0; i < viewers; ++i)
    arrivals.emplace_back([&, i] {
      const int fd = Request(port, "/startv", "");
      if (fd < 0) {
        outcome[size_t(i)] = 0;
        return;
      }
      fds[size_t(i)] = fd;
      outcome[size_t(i)] = FirstFrame(fd, deadline);
      atMs[size_t(i)] = double(NowNs() - start) / 1e6;
    });
  for (std::thread& t : arrivals) t.join();
  arriving = false;
  broker.join();
  // The viewers leave only now, all together.
  for (int fd : fds)
    if (fd >= 0) close(fd);
  capturing = false;
  capturer.join();

  std::vector<double> times;
  for (size_t i = 0; i < outcome.size(); ++i) {
    if (outcome[i] == 1) times.push_back(atMs[i]);
    if (outcome[i] == 0) {
      ++r.refused;
      r.refusedMax = std::max(r.refusedMax, atMs[i]);
    }
    if (outcome[i] == -1) ++r.unanswered;
  }
  std::sort(times.begin(), times.end());
  r.served = int(times.size());
  if (!times.empty()) {
    r.p50 = times[times.size() / 2];
    r.max = times.back();
  }
  std::vector<double> answered;
  for (double ms : brokerMs) {
    if (ms < 0)
      ++r.brokerFailed;
    else
      answered.push_back(ms);
  }
  r.brokerCalls = int(brokerMs.size());
  std::sort(answered.begin(), answered.end());
  if (!answered.empty()) {
    r.brokerP50 = answered[answered.size() / 2];
    r.brokerMax = answered.back();
  }
  return r;
}

std::map<int, SurgeResult> g_surges;  // viewers arriving -> result

void RunSurgeAndReport(benchmark::State& state, int viewers) {
  SurgeResult r;
  for (auto _ : state) {
    r = RunSurge(viewers);
    state.SetIterationTime(std::max(std::max(r.max, r.refusedMax) / 1000, 1e-3));
  }
  state.counters["served"] = r.served;
  state.counters["refused"] = r.refused;
  state.counters["unanswered"] = r.unanswered;
  state.counters["first_frame_p50_ms"] = r.p50;
  state.counters["first_frame_max_ms"] = r.max;
  state.counters["refused_max_ms"] = r.refusedMax;
  state.counters["broker_max_ms"] = r.brokerMax;
  state.counters["broker_failed"] = r.brokerFailed;
  g_surges[viewers] = r;
  if (!r.failure.empty()) Fail(state, r.failure);
  else if (r.unanswered > 0) Fail(state, "some viewers of the surge were neither served nor refused");
  else if (r.brokerFailed > 0) Fail(state, "the broker did not answer during the surge");
}

// ---- one address holding silent connections ---------------------------------------------

// Another address holds connections that never finish their first message, as a hostile host
// can: silent ones on the broker port, silent and half-sent requests on the media port. Then a
// broker call and a crowd of viewers come from 127.0.0.1, as everybody else does.
constexpr const char* kSilentFrom = "127.0.0.2";
constexpr int kSilentViewers = 20;
constexpr int kSilentAnswerMs = 5000;

// What another address gets while the relay holds what it holds.
struct Probe {
  double brokerMs = -1;    // the broker call, or -1 unanswered within kBrokerCallLimitMs
  int served = 0;          // viewers that got a whole frame, of kSilentViewers
  double servedMaxMs = 0;  // from the first viewer's setting out to the last one's frame
};

std::string ViewerRequest() {
  return std::string("GET /startv HTTP/1.0\r\nUser-Agent: bench\r\nZPRParameters: u=\"bench\" p=\"\" ch=\"") + kChannel +
         "\" \r\n\r\n";
}

// While frames flow to the audience, a broker call and kSilentViewers viewers come from
// 127.0.0.1; the viewers connect first and ask a moment later, as clients may.
constexpr int kAskPauseMs = 20;
Probe ProbeFromElsewhere(uint16_t port, Audience& audience) {
  Probe p;
  std::atomic<bool> capturing{true};
  std::thread capturer = SendFramesWhile(audience.capturer, capturing);
  ViewerReader firstViewer(audience.served);
  p.brokerMs = TimeBrokerCall(uint16_t(port + 1));
  std::vector<int> viewers;
  const uint64_t viewersStart = NowNs();
  for (int i = 0; i < kSilentViewers; ++i) viewers.push_back(Connect(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(kAskPauseMs));
  const std::string request = ViewerRequest();
  for (int fd : viewers)
    if (fd >= 0) SendAll(fd, request.data(), request.size());
  const uint64_t deadline = viewersStart + uint64_t(kSilentAnswerMs) * 1000000u;
  for (int fd : viewers) {
    if (fd >= 0 && FirstFrame(fd, deadline) == 1) {
      ++p.served;
      p.servedMaxMs = double(NowNs() - viewersStart) / 1e6;
    }
    if (fd >= 0) close(fd);
  }
  capturing = false;
  capturer.join();
  return p;
}

struct SilentResult {
  std::string failure;  // why the scenario could not run, or ""
  int broker = 0, media = 0;          // connections the other address opened
  ProcessSample held;                 // the relay while it holds them
  Probe probe;
};

SilentResult RunSilent(int broker, int media) {
  SilentResult r;
  uint16_t port = 0;
  Audience audience;
  std::unique_ptr<ServerProcess> server = StartWithAudience(port, audience, r.failure);
  if (!server) return r;
  std::vector<int> held;
  for (int i = 0; i < broker; ++i)
    if (const int fd = Connect(uint16_t(port + 1), kSilentFrom); fd >= 0) held.push_back(fd), ++r.broker;
  static const char kHalf[] = "GET /startv HTTP/1.0\r\n";
  for (int i = 0; i < media; ++i)
    if (const int fd = Connect(port, kSilentFrom); fd >= 0) {
      if (i % 2 == 1) SendAll(fd, kHalf, sizeof kHalf - 1);
      held.push_back(fd);
      ++r.media;
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  r.held = server->Sample();
  r.probe = ProbeFromElsewhere(port, audience);
  for (int fd : held) close(fd);
  return r;
}

std::map<std::pair<int, int>, SilentResult> g_silent;  // (broker, media) held -> result

void RunSilentAndReport(benchmark::State& state, int broker, int media) {
  SilentResult r;
  for (auto _ : state) {
    r = RunSilent(broker, media);
    state.SetIterationTime(std::max(r.probe.servedMaxMs / 1000, 1e-3));
  }
  state.counters["broker_ms"] = r.probe.brokerMs;
  state.counters["served"] = r.probe.served;
  state.counters["served_max_ms"] = r.probe.servedMaxMs;
  state.counters["threads"] = r.held.threads;
  state.counters["fds"] = r.held.descriptors;
  g_silent[{broker, media}] = r;
  if (!r.failure.empty()) Fail(state, r.failure);
  else if (r.probe.brokerMs < 0) Fail(state, "the broker call was not answered");
}

// ---- hostile peers at every stage ---------------------------------------------------------

// Hosts 127.0.0.2, 127.0.0.3, ... (A of them, N connections each: "STAGE:AxN") hold connections
// at one stage of the relay's:
//   broker-silent, media-silent     connected, nothing sent
//   broker-half, media-half         half a head
//   broker-endless, media-endless   a head that never ends (70 KB without an empty line)
//   handshake                       the broker's handshake, then nothing
//   binds                           the handshake and 197 binds of the retranslator, then nothing
//   busy                            the handshake and 16 binds, then a short frame to an id
//                                   nobody holds every 0.8 s (busy-looking, of no use)
//   nonreaders                      viewers of the channel that never read (a 2 KB receive
//                                   buffer), while the channel sends
//   late                            viewers that connect and ask a moment later, as clients may
//                                   (a crowd behind one address): how many were served
// After 2.5 s (past the relay's working window) a broker call and 20 viewers come from 127.0.0.1,
// the viewers too connecting first and asking a moment later.
constexpr int kLateAskPauseMs = 100;
constexpr int kHostileSettleMs = 2500;
constexpr int kBindsAsked = 197;
constexpr size_t kEndlessHeadBytes = 70000;
constexpr int kRepliesWaitMs = 5000;
constexpr int kBusyBinds = 16;
constexpr int kBusyFrameEveryMs = 800;
constexpr int kNonReaderReceiveBuffer = 2048;

struct HostileResult {
  std::string failure;
  int opened = 0;         // connections the hosts opened
  int answered = 0;       // handshake: "200" answers; binds: binds accepted; late: viewers served
  int refused = 0;        // late: viewers refused
  ProcessSample held;     // the relay while they hold
  Probe probe;
};

std::string HandshakeText() { return "GET /pipe HTTP/1.0\r\nZPRParameters: version=\"1.1b\"\r\nUser-Agent: pipemanager.\r\n\r\n"; }

// A broker frame naming the retranslator, of `type` on client pipe `id`: a bind of it, or (to an
// id nobody holds) a frame of no use.
std::string BindFrame(uint8_t id, int type = ZPRKernel::pmBind) {
  const std::unique_ptr<ZPRKernel::Buffer> body =
      ZPRKernel::Message::WriteBody(ZPRKernel::PropertyMessage("objectid", ZPRRelay::kRetranslatorId));
  std::string frame(7, '\0');
  frame[0] = char(id);
  frame[1] = 0;
  frame[2] = char(type);
  platform::StoreBE32(reinterpret_cast<uint8_t*>(&frame[3]), uint32_t(body->GetLength()));
  return frame + std::string(reinterpret_cast<const char*>(body->GetBytes()), body->GetLength());
}

std::string Opening(const std::string& stage, bool broker) {
  if (stage == "half") return broker ? "GET /pipe HTTP/1.0\r\n" : "GET /startv HTTP/1.0\r\n";
  if (stage == "endless") return std::string(kEndlessHeadBytes, 'x');
  if (stage == "handshake") return HandshakeText();
  if (stage == "binds" || stage == "busy") {
    std::string bytes = HandshakeText();
    for (int id = 0; id < (stage == "busy" ? kBusyBinds : kBindsAsked); ++id) bytes += BindFrame(uint8_t(id));
    return bytes;
  }
  if (stage == "nonreaders") return ViewerRequest();
  return "";
}

// Reads a broker connection's answers until `deadline` or `frames` frames came: 1 for the "200"
// answer, and one more for each bind accepted.
int CountAnswers(int fd, uint64_t deadline, int frames) {
  std::string head;
  char c = 0;
  while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
    const uint64_t now = NowNs();
    if (now >= deadline || !ReadAll(fd, &c, 1, int((deadline - now) / 1000000u) + 1)) return 0;
    head.push_back(c);
  }
  if (head.rfind("HTTP/1.0 200", 0) != 0) return 0;
  int answers = 1;
  for (int frame = 0; frame < frames; ++frame) {
    const uint64_t now = NowNs();
    uint8_t header[7];
    if (now >= deadline || !ReadAll(fd, header, 7, int((deadline - now) / 1000000u) + 1)) return answers;
    std::vector<uint8_t> body(LoadBE32(header + 3));
    if (!body.empty() && !ReadAll(fd, body.data(), body.size(), int((deadline - NowNs()) / 1000000u) + 1))
      return answers;
    if (header[2] == ZPRKernel::pmGetActionSuccess) ++answers;  // the bind's acknowledgement
  }
  return answers;
}

HostileResult RunHostile(const std::string& spec) {
  HostileResult r;
  const size_t colon = spec.find(':'), times = spec.find('x');
  std::string stage = spec.substr(0, colon);
  const int addresses = std::atoi(spec.c_str() + colon + 1);
  const int perAddress = times == std::string::npos ? 0 : std::atoi(spec.c_str() + times + 1);
  const bool broker = stage.rfind("broker-", 0) == 0 || stage == "handshake" || stage == "binds" || stage == "busy";
  if (stage.find('-') != std::string::npos) stage = stage.substr(stage.find('-') + 1);
  uint16_t port = 0;
  Audience audience;
  std::unique_ptr<ServerProcess> server = StartWithAudience(port, audience, r.failure);
  if (!server) return r;
  std::vector<int> held;
  const std::string opening = Opening(stage, broker);
  for (int a = 0; a < addresses; ++a) {
    const std::string from = "127.0.0." + std::to_string(2 + a);
    for (int i = 0; i < perAddress; ++i) {
      const int fd = Connect(broker ? uint16_t(port + 1) : port, from.c_str());
      if (fd < 0) continue;
      if (stage == "nonreaders")
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kNonReaderReceiveBuffer, sizeof kNonReaderReceiveBuffer);
      if (!opening.empty()) send(fd, opening.data(), opening.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      held.push_back(fd);
    }
  }
  r.opened = int(held.size());
  if (stage == "late") {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLateAskPauseMs));
    const std::string request = ViewerRequest();
    for (int fd : held) SendAll(fd, request.data(), request.size());
    for (int fd : held) {
      if (Served(fd, 3000))
        ++r.answered;
      else
        ++r.refused;
    }
  } else if (stage == "handshake" || stage == "binds" || stage == "busy") {
    const uint64_t deadline = NowNs() + uint64_t(kRepliesWaitMs) * 1000000u;
    const int frames = stage == "binds" ? kBindsAsked : stage == "busy" ? kBusyBinds : 0;
    for (int fd : held) r.answered += std::max(0, CountAnswers(fd, deadline, frames) - (frames ? 1 : 0));
  }
  if (stage == "late") {
    // The crowd served holds the channel's room: it leaves before the others come.
    r.held = server->Sample();
    for (int fd : held) close(fd);
    held.clear();
  }
  // Busy-looking connections send a frame to an id nobody holds now and then, all along; the
  // channel sends while non-readers hold their places, so that they fill.
  std::atomic<bool> busy{stage == "busy"};
  std::thread noise([&] {
    const std::string frame = BindFrame(200, ZPRKernel::pmGetActionSuccess);
    while (busy) {
      for (int fd : held) send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      for (int waited = 0; busy && waited < kBusyFrameEveryMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  {
    std::atomic<bool> capturing{stage == "nonreaders"};
    std::thread capturer = capturing ? SendFramesWhile(audience.capturer, capturing) : std::thread();
    std::this_thread::sleep_for(std::chrono::milliseconds(kHostileSettleMs));
    capturing = false;
    if (capturer.joinable()) capturer.join();
  }
  if (stage != "late") r.held = server->Sample();

  r.probe = ProbeFromElsewhere(port, audience);
  busy = false;
  noise.join();
  for (int fd : held) close(fd);
  return r;
}

std::map<std::string, HostileResult> g_hostile;

void RunHostileAndReport(benchmark::State& state, const std::string& spec) {
  HostileResult r;
  for (auto _ : state) {
    r = RunHostile(spec);
    state.SetIterationTime(std::max(r.probe.servedMaxMs / 1000, 1e-3));
  }
  state.counters["broker_ms"] = r.probe.brokerMs;
  state.counters["served"] = r.probe.served;
  state.counters["threads"] = r.held.threads;
  state.counters["fds"] = r.held.descriptors;
  g_hostile[spec] = r;
  if (!r.failure.empty()) Fail(state, r.failure);
  else if (r.probe.brokerMs < 0) Fail(state, "the broker call was not answered");
}

// ---- benchmarks and the table -----------------------------------------------------------

std::map<std::pair<int, bool>, Result> g_results;  // (viewers asked, relay?) -> result

void RunAndReport(benchmark::State& state, bool relay, int viewers) {
  Result r;
  for (auto _ : state) {
    r = RunScenario(relay, viewers);
    state.SetIterationTime(std::max(r.seconds, 1e-3));
  }
  const double mbitPerViewer = double(g_settings.frameBytes) * g_settings.fps * 8 / 1e6;
  state.counters["served"] = r.served;
  state.counters["p50_ms"] = r.p50;
  state.counters["p99_ms"] = r.p99;
  state.counters["max_ms"] = r.max;
  state.counters["cpu_s"] = r.cpuSeconds;
  state.counters["cpu_ms_per_viewer_Mbit"] =
      r.served && r.seconds > 0 ? r.cpuSeconds * 1000 / r.seconds / (r.served * mbitPerViewer) : 0;
  state.counters["threads"] = r.threads;
  state.counters["rss_mb"] = r.rssMb;
  state.counters["lost"] = double(r.lost);
  if (!r.failure.empty()) Fail(state, r.failure);
  else if (!r.ok) Fail(state, "the capturer could not send every frame");
  g_results[{viewers, relay}] = r;
}

std::string Ratio(double a, double b) {
  if (b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1fx", a / b);
  return text;
}

void PrintTable(const std::vector<int>& counts) {
  const double mbitPerViewer = double(g_settings.frameBytes) * g_settings.fps * 8 / 1e6;
  std::printf("\n%zu-byte frames at %d frames/s (%.1f Mbit/s per viewer), %.0f s per run%s\n",
              g_settings.frameBytes, g_settings.fps, mbitPerViewer, g_settings.seconds,
              g_settings.cpus.empty() ? "" : (", servers pinned to CPUs " + g_settings.cpus).c_str());
  std::printf("%-8s %-9s %6s %8s %8s %8s %8s %9s %7s %8s %8s %7s %9s %7s %s\n", "viewers", "server", "served",
              "p50 ms", "p99 ms", "max ms", "CPU s", "ms/s/V/Mb", "threads", "idle MB", "RSS MB", "log MB",
              "fds idle", "VM MB", "in order");
  for (int n : counts) {
    for (bool relay : {true, false}) {
      auto it = g_results.find({n, relay});
      if (it == g_results.end()) continue;
      const Result& r = it->second;
      if (!r.failure.empty()) {
        std::printf("%-8d %-9s failed: %s\n", n, relay ? "relay" : "baseline", r.failure.c_str());
        continue;
      }
      const double perViewerMbit =
          r.served && r.seconds > 0 ? r.cpuSeconds * 1000 / r.seconds / (r.served * mbitPerViewer) : 0;
      const std::string fds = std::to_string(r.descriptorsIdle) + "/" + std::to_string(r.descriptors);
      std::printf("%-8d %-9s %6d %8.2f %8.2f %8.2f %8.2f %9.3f %7d %8.1f %8.1f %7.2f %9s %7.0f %llu/%llu\n", n,
                  relay ? "relay" : "baseline", r.served, r.p50, r.p99, r.max, r.cpuSeconds, perViewerMbit,
                  r.threads, r.rssIdleMb, r.rssMb, r.logMb, fds.c_str(), r.addressSpaceMb,
                  static_cast<unsigned long long>(r.inOrder), static_cast<unsigned long long>(r.sent * uint64_t(r.served)));
    }
    auto relay = g_results.find({n, true});
    auto base = g_results.find({n, false});
    if (relay != g_results.end() && base != g_results.end() && relay->second.failure.empty() &&
        base->second.failure.empty())
      std::printf("%-8s %-9s %6s %8s %8s %8s %8s\n", "", "ratio", "",
                  Ratio(relay->second.p50, base->second.p50).c_str(),
                  Ratio(relay->second.p99, base->second.p99).c_str(),
                  Ratio(relay->second.max, base->second.max).c_str(),
                  Ratio(relay->second.cpuSeconds, base->second.cpuSeconds).c_str());
  }
}

// Connects --probe viewers at once to a fresh relay and counts those it serves.
int MostServed() {
  uint16_t port = 0;
  std::unique_ptr<ServerProcess> server = StartServer(true, port);
  if (!server) return 0;
  Audience audience;
  ConnectAudience(port, g_settings.probe, audience);
  return int(audience.served.size());
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  // The hostile hosts' connections live in this process.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) { return a.substr(std::strlen(name)); };
    if (a.rfind("--relay=", 0) == 0)
      g_settings.relay = value("--relay=");
    else if (a.rfind("--seconds=", 0) == 0)
      g_settings.seconds = std::atof(value("--seconds=").c_str());
    else if (a.rfind("--frame=", 0) == 0)
      g_settings.frameBytes = size_t(std::atol(value("--frame=").c_str()));
    else if (a.rfind("--fps=", 0) == 0)
      g_settings.fps = std::atoi(value("--fps=").c_str());
    else if (a.rfind("--probe=", 0) == 0)
      g_settings.probe = std::atoi(value("--probe=").c_str());
    else if (a.rfind("--surge=", 0) == 0) {
      g_settings.surges.clear();
      std::stringstream list(value("--surge="));
      for (std::string n; std::getline(list, n, ',');) g_settings.surges.push_back(std::atoi(n.c_str()));
    }
    else if (a.rfind("--silent=", 0) == 0) {
      const std::string pair = value("--silent=");
      g_settings.silent = {{std::atoi(pair.c_str()), std::atoi(pair.substr(pair.find(',') + 1).c_str())}};
    }
    else if (a.rfind("--hostile=", 0) == 0) {
      g_settings.hostile.clear();
      std::stringstream list(value("--hostile="));
      for (std::string spec; std::getline(list, spec, ',');) g_settings.hostile.push_back(spec);
    }
    else if (a.rfind("--cpus=", 0) == 0)
      g_settings.cpus = value("--cpus=");
    else if (a == "--keep")
      g_settings.keepFolders = true;
    else
      rest.push_back(argv[i]);
  }
  int restCount = int(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  const int most = MostServed();
  if (most <= 0) {
    std::fprintf(stderr, "relay_bench: the relay served no viewer of %d connecting at once\n", g_settings.probe);
    g_failed = true;
  }
  std::printf("the relay serves %d of %d viewers connecting at once\n", most, g_settings.probe);
  std::vector<int> counts = {1, 10, 40};
  if (most > 1 && std::find(counts.begin(), counts.end(), most) == counts.end()) counts.push_back(most);
  std::sort(counts.begin(), counts.end());
  for (int n : counts)
    for (bool relay : {true, false})
      benchmark::RegisterBenchmark(
          (std::string(relay ? "relay" : "baseline") + "/viewers:" + std::to_string(n)).c_str(),
          [relay, n](benchmark::State& s) { RunAndReport(s, relay, n); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  for (const int surge : g_settings.surges)
    benchmark::RegisterBenchmark(("relay/surge:" + std::to_string(surge)).c_str(),
                                 [surge](benchmark::State& s) { RunSurgeAndReport(s, surge); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  for (const auto& [broker, media] : g_settings.silent)
    benchmark::RegisterBenchmark(
        ("relay/silent:" + std::to_string(broker) + "," + std::to_string(media)).c_str(),
        [broker = broker, media = media](benchmark::State& s) { RunSilentAndReport(s, broker, media); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  for (const std::string& spec : g_settings.hostile)
    benchmark::RegisterBenchmark(("relay/hostile:" + spec).c_str(),
                                 [spec](benchmark::State& s) { RunHostileAndReport(s, spec); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  PrintTable(counts);
  for (const auto& [asked, r] : g_surges)
    if (!r.failure.empty())
      std::printf("\nsurge of %d viewers: failed: %s\n", asked, r.failure.c_str());
    else
    std::printf("\nsurge of %d viewers arriving at once, kept connected: %d served (first frame p50 %.0f ms, "
                "max %.0f ms), %d refused (the last after %.0f ms), %d unanswered after %d s; broker calls "
                "meanwhile: %d, p50 %.0f ms, max %.0f ms, %d unanswered\n",
                asked, r.served, r.p50, r.max, r.refused, r.refusedMax, r.unanswered, kSurgeWaitMs / 1000,
                r.brokerCalls, r.brokerP50, r.brokerMax, r.brokerFailed);
  for (const auto& [held, r] : g_silent)
    if (!r.failure.empty())
      std::printf("\n%s holding %d broker and %d media connections: failed: %s\n", kSilentFrom, held.first,
                  held.second, r.failure.c_str());
    else
    std::printf("\n%s holding %d silent broker connections and %d silent or half-sent media connections: "
                "relay threads %d, descriptors %d, address space %.0f MB; then from 127.0.0.1 a broker call "
                "answered in %.0f ms (-1: not within %u ms), %d of %d viewers served, the last one's first frame "
                "after %.0f ms\n",
                kSilentFrom, r.broker, r.media, r.held.threads, r.held.descriptors, r.held.addressSpaceMb,
                r.probe.brokerMs, kBrokerCallLimitMs, r.probe.served, kSilentViewers, r.probe.servedMaxMs);
  for (const auto& [spec, r] : g_hostile)
    if (!r.failure.empty())
      std::printf("\nhostile %s: failed: %s\n", spec.c_str(), r.failure.c_str());
    else
      std::printf("\nhostile %s: %d connections held (%d answered, %d refused); relay threads %d, descriptors %d; "
                  "then from 127.0.0.1 a broker call answered in %.0f ms (-1: not within %u ms), %d of %d viewers "
                  "served, the last one's first frame after %.0f ms\n",
                  spec.c_str(), r.opened, r.answered, r.refused, r.held.threads, r.held.descriptors,
                  r.probe.brokerMs, kBrokerCallLimitMs, r.probe.served, kSilentViewers, r.probe.servedMaxMs);
  benchmark::Shutdown();
  if (g_failed) std::fprintf(stderr, "relay_bench: some scenarios failed (see above)\n");
  // The tables are its result: lost on the way to standard output, the run measured nothing.
  if (!platform::StandardOutputWritten("relay_bench")) return 1;
  return g_failed ? 1 : 0;
}
