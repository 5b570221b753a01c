// The window-sharing socket as any process of the same user may reach it: one request packet of
// any bytes, sent to this process's own socket. The process shares its windows and has one
// window of its own, so that finds, posts and bring-to-front requests can reach something.
//
// Checks: every packet is answered or its connection closed within kAnswerLimitMs (an answer
// that does not come leaves other programs' lookups giving up); a find is answered with nine
// bytes, and finding the window by its class and title gives its handle; a post or a
// bring-to-front is answered with one byte, 0 or 1; any other packet is not answered. What the
// posts leave in the window's queue is taken after each packet.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/RuntimeFolder.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/WindowStyles.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace platform;

// Far above the few milliseconds an answer takes, and above the server's own wait for a request.
constexpr int kAnswerLimitMs = 3000;
constexpr size_t kMaxInput = 4096;
// The requests, as the socket's other users send them.
constexpr uint8_t kFind = 1;
constexpr uint8_t kPost = 2;
constexpr uint8_t kFront = 3;
constexpr uint8_t kClassAndTitle = 3;
constexpr const char* kClass = "FuzzShared";
constexpr const char* kTitle = "Shared window";

struct Sharing {
  Sharing() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    window = CreateWindow(kClass, kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    FUZZ_CHECK(window != nullptr && sharing.Active());
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string path = RuntimeFolder() + "/window." + std::to_string(getpid());
    FUZZ_CHECK(path.size() < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), path.size());
  }
  HWND window = nullptr;
  WindowSharing sharing;
  sockaddr_un address;
};

Sharing& Shared() {
  static Sharing* sharing = new Sharing;
  return *sharing;
}

uint64_t HandleOf(HWND window) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window)); }

// Sends one packet on a new connection: the answer (empty when the connection closed without
// one), or "timeout" when neither came within kAnswerLimitMs.
std::string Exchange(const uint8_t* packet, size_t size) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  const sockaddr_un& address = Shared().address;
  FUZZ_CHECK(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
  FUZZ_CHECK(send(fd, packet, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
  // The fuzzer's own timer signal interrupts the wait now and then (poll is never restarted): only
  // the time that passed counts.
  pollfd wait{fd, POLLIN, 0};
  const uint64_t end = NowMs() + kAnswerLimitMs;
  int ready;
  do {
    const uint64_t now = NowMs();
    ready = poll(&wait, 1, now < end ? static_cast<int>(end - now) : 0);
  } while (ready < 0 && errno == EINTR);
  std::string answer = "timeout";
  if (ready == 1) {
    char buffer[64];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    answer.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return answer;
}

// Whether the packet is a find request of the shape the socket reads: its class and title
// lengths add up to the packet's size.
bool WellFormedFind(const uint8_t* p, size_t n) {
  if (n < 6 || p[0] != kFind) return false;
  const size_t classLength = LoadLE16(p + 2);
  return 6 + classLength <= n && 6 + classLength + LoadLE16(p + 4 + classLength) == n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sharing& shared = Shared();
  size = std::min(size, kMaxInput);
  const std::string answer = Exchange(data, size);
  FUZZ_CHECK(answer != "timeout");
  if (WellFormedFind(data, size)) {
    FUZZ_CHECK(answer.size() == 9 && (answer[0] == 0 || answer[0] == 1));
    const std::string className(reinterpret_cast<const char*>(data) + 4, LoadLE16(data + 2));
    const std::string title(reinterpret_cast<const char*>(data) + 6 + className.size(),
                            size - 6 - className.size());
    if (data[1] == kClassAndTitle && className == kClass && title == kTitle) {
      FUZZ_CHECK(answer[0] == 1);
      FUZZ_CHECK(LoadLE64(reinterpret_cast<const uint8_t*>(answer.data()) + 1) == HandleOf(shared.window));
    }
  } else if ((size == 29 && data[0] == kPost) || (size == 9 && data[0] == kFront)) {
    FUZZ_CHECK(answer.size() == 1 && (answer[0] == 0 || answer[0] == 1));
  } else {
    FUZZ_CHECK(answer.empty());
  }
  MSG msg;
  while (PeekMessage(&msg, shared.window, 0, 0, PM_REMOVE)) {
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // What FindSharedWindow, PostMessage and SetForegroundWindow send: a find by class and title,
  // by title alone and for a window nobody has; a post of a registered message and a
  // bring-to-front, both to the shared window.
  const uint64_t handle = HandleOf(Shared().window);
  auto find = [](uint8_t flags, const std::string& className, const std::string& title) {
    std::string packet(6 + className.size() + title.size(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(packet.data());
    p[0] = kFind;
    p[1] = flags;
    StoreLE16(p + 2, static_cast<uint16_t>(className.size()));
    std::memcpy(p + 4, className.data(), className.size());
    StoreLE16(p + 4 + className.size(), static_cast<uint16_t>(title.size()));
    std::memcpy(p + 6 + className.size(), title.data(), title.size());
    return packet;
  };
  std::string post(29, '\0');
  post[0] = static_cast<char>(kPost);
  StoreLE64(reinterpret_cast<uint8_t*>(post.data()) + 1, handle);
  StoreLE32(reinterpret_cast<uint8_t*>(post.data()) + 9, RegisterWindowMessage("FuzzSharedNote"));
  std::string front(9, '\0');
  front[0] = static_cast<char>(kFront);
  StoreLE64(reinterpret_cast<uint8_t*>(front.data()) + 1, handle);
  return {find(kClassAndTitle, kClass, kTitle), find(2, "", kTitle), find(1, "NoSuchClass", ""), post, front};
}
