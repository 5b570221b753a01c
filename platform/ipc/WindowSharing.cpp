#include "platform/ipc/WindowSharing.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/WindowStyles.h"

namespace platform {
namespace {

// One request per connection, one packet each way. Numbers are little-endian.
//   find:  op, flags (1 class given, 2 title given), u16 class length, class, u16 title length, title
//          -> found (0 or 1), u64 handle
//   post:  op, u64 handle, u32 message, u64 wParam, u64 lParam -> posted (0 or 1)
//   front: op, u64 handle -> done (0 or 1)
constexpr uint8_t kFind = 1;
constexpr uint8_t kPost = 2;
constexpr uint8_t kFront = 3;
constexpr uint8_t kClassGiven = 1;
constexpr uint8_t kTitleGiven = 2;
constexpr size_t kMaxPacket = 2048;
// Peers connected and waiting for their answer, each until its request comes or its
// kRequestWaitMs are up; with this many a newcomer takes the place of the one that waited longest.
constexpr size_t kMaxWaitingPeers = 64;
// A failed accept, or a wait that could not be made, pauses this long before the next try.
constexpr uint32_t kAcceptRetryPauseMs = 10;
constexpr const char* kSocketPrefix = "window.";

HWND FindLocal(const char* className, const char* title) {
  struct Search {
    const char* className;
    const char* title;
    HWND found = nullptr;
  } search{className, title};
  EnumChildWindows(
      nullptr,
      [](HWND w, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        if ((GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD) != 0) return TRUE;
        if (s->className != nullptr) {
          char name[256];
          if (GetClassName(w, name, sizeof name) <= 0 || strcasecmp(name, s->className) != 0) return TRUE;
        }
        if (s->title != nullptr && GetWindowString(w) != s->title) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool PostableAcross(UINT message) {
  return message >= kFirstRegisteredMessage || message == WM_CLOSE || message == WM_NULL;
}

uint64_t HandleValue(HWND w) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w)); }
HWND HandleOf(uint64_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

// Only the window's own thread may activate it, so other threads post it the restore command,
// which its thread runs.
BOOL FrontLocal(HWND w, bool onCallersThread) {
  if (!IsWindow(w)) return FALSE;
  if (onCallersThread && SetForegroundWindow(w)) return TRUE;
  return PostMessage(w, WM_SYSCOMMAND, SC_RESTORE, 0);
}

// The answer to one request packet; empty when the packet is malformed.
std::vector<uint8_t> Answer(const uint8_t* p, size_t n) {
  if (n < 1) return {};
  if (p[0] == kFind && n >= 4) {
    const uint8_t flags = p[1];
    const size_t classLength = LoadLE16(p + 2);
    if (4 + classLength + 2 > n) return {};
    const size_t titleLength = LoadLE16(p + 4 + classLength);
    if (4 + classLength + 2 + titleLength != n) return {};
    const std::string className(reinterpret_cast<const char*>(p + 4), classLength);
    const std::string title(reinterpret_cast<const char*>(p + 6 + classLength), titleLength);
    const HWND found = FindLocal((flags & kClassGiven) ? className.c_str() : nullptr,
                                 (flags & kTitleGiven) ? title.c_str() : nullptr);
    std::vector<uint8_t> out(9);
    out[0] = found != nullptr;
    StoreLE64(out.data() + 1, HandleValue(found));
    return out;
  }
  if (p[0] == kPost && n == 29) {
    const UINT message = LoadLE32(p + 9);
    const HWND target = HandleOf(LoadLE64(p + 1));
    // A post needs a window of this process: one to no window would land in this serving
    // thread's own queue, which nobody reads, and grow it without end.
    const bool posted = PostableAcross(message) && target != nullptr && IsWindow(target) &&
                        PostMessage(target, message, static_cast<WPARAM>(LoadLE64(p + 13)),
                                    static_cast<LPARAM>(LoadLE64(p + 21)));
    return {static_cast<uint8_t>(posted)};
  }
  if (p[0] == kFront && n == 9)
    return {static_cast<uint8_t>(FrontLocal(HandleOf(LoadLE64(p + 1)), false) != FALSE)};
  return {};
}

bool PeerIsOurUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// Answers the request waiting on the peer, if it sent a well-formed one, and closes it.
void AnswerAndClose(int fd) {
  uint8_t packet[kMaxPacket];
  const ssize_t n = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
  if (n > 0) {
    const std::vector<uint8_t> answer = Answer(packet, static_cast<size_t>(n));
    if (!answer.empty()) send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  close(fd);
}

struct WaitingPeer {
  int fd;
  uint64_t deadline;  // NowMs
};

// Takes every connection waiting on the listener. Out of descriptors the newcomer is refused
// with the spare; any other failure pauses, so that a listener that stays ready is not spun on.
void AcceptAll(int listener, int* spare, std::vector<WaitingPeer>& waiting, Event& stop) {
  for (;;) {
    const int peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      const bool refused = (errno == EMFILE || errno == ENFILE) && RefuseNewcomer(listener, spare);
      if (!refused) stop.Wait(kAcceptRetryPauseMs);
      return;
    }
    if (!PeerIsOurUser(peer)) {
      close(peer);
      continue;
    }
    if (waiting.size() >= kMaxWaitingPeers) {
      close(waiting.front().fd);
      waiting.erase(waiting.begin());
    }
    waiting.push_back({peer, NowMs() + WindowSharing::kRequestWaitMs});
  }
}

// Serves the listener until the stop event. Every peer waits in one poll with the others, so a
// peer that is slow to send its request (or never does) holds no other peer up; each is answered
// as soon as its request comes, or closed when its time is up.
void Serve(int listener, Event& stop) {
  int spare = OpenSpareDescriptor();
  std::vector<WaitingPeer> waiting;
  std::vector<pollfd> fds;
  while (!stop.IsSet()) {
    const int stopFd = stop.Fd();
    if (stopFd < 0) {
      // The stop event has no descriptor to wait on (out of descriptors): look again soon.
      stop.Wait(kAcceptRetryPauseMs);
      continue;
    }
    fds.assign({pollfd{stopFd, POLLIN, 0}, pollfd{listener, POLLIN, 0}});
    int timeout = -1;
    const uint64_t now = NowMs();
    for (const WaitingPeer& peer : waiting) {
      fds.push_back(pollfd{peer.fd, POLLIN, 0});
      const int left = peer.deadline > now ? static_cast<int>(peer.deadline - now) : 0;
      if (timeout < 0 || left < timeout) timeout = left;
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno != EINTR) stop.Wait(kAcceptRetryPauseMs);
      continue;
    }
    if (fds[0].revents != 0) break;
    const uint64_t after = NowMs();
    size_t kept = 0;
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (fds[2 + i].revents != 0)
        AnswerAndClose(waiting[i].fd);
      else if (after >= waiting[i].deadline)
        close(waiting[i].fd);
      else
        waiting[kept++] = waiting[i];
    }
    waiting.resize(kept);
    if (fds[1].revents & POLLNVAL) stop.Wait(kAcceptRetryPauseMs);
    else if (fds[1].revents != 0) AcceptAll(listener, &spare, waiting, stop);
  }
  for (const WaitingPeer& peer : waiting) close(peer.fd);
  if (spare >= 0) close(spare);
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Sends one request to the process behind the socket and waits for its answer; empty when it
// does not answer. A socket whose process has gone is removed.
std::vector<uint8_t> Ask(const std::string& path, pid_t process, const std::vector<uint8_t>& request) {
  sockaddr_un address;
  if (!SocketAddress(path, &address)) return {};
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  std::vector<uint8_t> answer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if ((errno == ECONNREFUSED || errno == ENOENT) && kill(process, 0) != 0 && errno == ESRCH)
      unlink(path.c_str());
  } else if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
             WaitFd(fd, POLLIN, {}, kWindowAnswerWaitMs) == kFdReady) {
    uint8_t packet[kMaxPacket];
    const ssize_t n = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n > 0) answer.assign(packet, packet + n);
  }
  close(fd);
  return answer;
}

std::string SocketPathOf(const std::string& folder, pid_t process) {
  return folder + "/" + kSocketPrefix + std::to_string(process);
}

// The other processes that share their windows, by the sockets in the runtime folder.
std::vector<pid_t> SharingProcesses(const std::string& folder) {
  std::vector<pid_t> processes;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return processes;
  const size_t prefix = std::strlen(kSocketPrefix);
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, kSocketPrefix, prefix) != 0) continue;
    char* end = nullptr;
    const long process = std::strtol(entry->d_name + prefix, &end, 10);
    if (end == entry->d_name + prefix || *end != '\0' || process <= 0 || process == getpid()) continue;
    processes.push_back(static_cast<pid_t>(process));
  }
  closedir(dir);
  return processes;
}

bool AnsweredYes(const std::vector<uint8_t>& answer) { return answer.size() == 1 && answer[0] == 1; }

std::vector<uint8_t> HandleRequest(uint8_t op, uint64_t handle) {
  std::vector<uint8_t> request(9);
  request[0] = op;
  StoreLE64(request.data() + 1, handle);
  return request;
}

}  // namespace

WindowSharing::WindowSharing() {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return;
  const std::string path = SocketPathOf(folder, getpid());
  sockaddr_un address;
  if (!SocketAddress(path, &address)) return;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());  // left by an ended process that had our number
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, kListenBacklog) != 0) {
    close(fd);
    return;
  }
  socketPath_ = path;
  const bool started = worker_.Start([fd](RequestQueue& requests) {
    Serve(fd, requests.StopEvent());
    close(fd);
  });
  if (!started) {
    close(fd);
    unlink(path.c_str());
    socketPath_.clear();
  }
}

WindowSharing::~WindowSharing() {
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  worker_.Stop();
  worker_.Join(kStopWaitMs);
}

WindowAddress FindSharedWindow(LPCSTR className, LPCSTR title) {
  if (const HWND local = FindLocal(className, title)) return {getpid(), HandleValue(local)};
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return {};
  const std::string classText = className != nullptr ? className : "";
  const std::string titleText = title != nullptr ? title : "";
  if (classText.size() > 255 || titleText.size() > 1024) return {};
  std::vector<uint8_t> request(6 + classText.size() + titleText.size());
  request[0] = kFind;
  request[1] =
      static_cast<uint8_t>((className != nullptr ? kClassGiven : 0) | (title != nullptr ? kTitleGiven : 0));
  StoreLE16(request.data() + 2, static_cast<uint16_t>(classText.size()));
  std::memcpy(request.data() + 4, classText.data(), classText.size());
  StoreLE16(request.data() + 4 + classText.size(), static_cast<uint16_t>(titleText.size()));
  std::memcpy(request.data() + 6 + classText.size(), titleText.data(), titleText.size());
  for (pid_t process : SharingProcesses(folder)) {
    const std::vector<uint8_t> answer = Ask(SocketPathOf(folder, process), process, request);
    if (answer.size() == 9 && answer[0] == 1) return {process, LoadLE64(answer.data() + 1)};
  }
  return {};
}

HWND LocalWindow(const WindowAddress& window) {
  return window.Valid() && window.process == getpid() ? HandleOf(window.handle) : nullptr;
}

BOOL PostMessage(const WindowAddress& window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window.Valid()) return FALSE;
  if (window.process == getpid()) return PostMessage(HandleOf(window.handle), message, wParam, lParam);
  if (!PostableAcross(message)) return FALSE;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return FALSE;
  std::vector<uint8_t> request(29);
  request[0] = kPost;
  StoreLE64(request.data() + 1, window.handle);
  StoreLE32(request.data() + 9, message);
  StoreLE64(request.data() + 13, static_cast<uint64_t>(wParam));
  StoreLE64(request.data() + 21, static_cast<uint64_t>(lParam));
  return AnsweredYes(Ask(SocketPathOf(folder, window.process), window.process, request));
}

BOOL SetForegroundWindow(const WindowAddress& window) {
  if (!window.Valid()) return FALSE;
  if (window.process == getpid()) return FrontLocal(HandleOf(window.handle), true);
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return FALSE;
  return AnsweredYes(
      Ask(SocketPathOf(folder, window.process), window.process, HandleRequest(kFront, window.handle)));
}

}  // namespace platform
