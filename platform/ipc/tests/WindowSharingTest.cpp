// Windows of another process are found by class and title and reached by posted registered
// messages, as a program ends a running copy of itself ("TarvoCam10Close") or brings it to the
// front instead of starting twice.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/RuntimeFolder.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/ipc/tests/PeerProcess.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/WindowStyles.h"

namespace {

using namespace platform;
using platform::Testing::PeerProcess;

// The peer's answer to one raw post request for `handle` (as a process of ours would send it
// without the checks of PostMessage): 1 posted, 0 refused, -1 no answer.
int RawPost(pid_t peer, uint64_t handle, UINT message) {
  const std::string path = RuntimeFolder() + "/window." + std::to_string(peer);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  uint8_t request[29] = {2};  // post: handle, message, wParam, lParam, little-endian
  for (int i = 0; i < 8; ++i) request[1 + i] = static_cast<uint8_t>(handle >> (8 * i));
  for (int i = 0; i < 4; ++i) request[9 + i] = static_cast<uint8_t>(message >> (8 * i));
  int answer = -1;
  pollfd wait{fd, POLLIN, 0};
  uint8_t reply = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request) &&
      poll(&wait, 1, 10000) == 1 && recv(fd, &reply, 1, 0) == 1)
    answer = reply;
  close(fd);
  return answer;
}

// A connection to this process's own window-sharing socket, or -1.
int ConnectToOwnSocket() {
  const std::string path = RuntimeFolder() + "/window." + std::to_string(getpid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends one request packet on a new connection to our own socket and waits up to waitMs: the
// answer, "" when the connection closed without one, "none" when neither came in time.
std::string AskOwnSocket(const std::vector<uint8_t>& packet, int waitMs) {
  const int fd = ConnectToOwnSocket();
  if (fd < 0) return "no connection";
  std::string answer = "none";
  pollfd wait{fd, POLLIN, 0};
  if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size()) &&
      poll(&wait, 1, waitMs) == 1) {
    char buffer[64];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    answer.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return answer;
}

// A find request for the class and title, as FindSharedWindow sends it.
std::vector<uint8_t> FindRequest(const std::string& className, const std::string& title) {
  std::vector<uint8_t> packet = {1, 3, static_cast<uint8_t>(className.size()), 0};
  packet.insert(packet.end(), className.begin(), className.end());
  packet.push_back(static_cast<uint8_t>(title.size()));
  packet.push_back(0);
  packet.insert(packet.end(), title.begin(), title.end());
  return packet;
}

// Whether the server has closed its end of the connection.
bool ClosedByServer(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, 0) == 1;
}

// A window of this process, shared: other processes' lookups reach it through the socket.
class SharedOwnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "IpcShared";
    RegisterClass(&wc);
    m_window = CreateWindow("IpcShared", "Here", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(m_window, nullptr);
    m_sharing = std::make_unique<WindowSharing>();
    ASSERT_TRUE(m_sharing->Active());
  }
  void TearDown() override {
    m_sharing.reset();
    if (m_window != nullptr) DestroyWindow(m_window);
  }
  HWND m_window = nullptr;
  std::unique_ptr<WindowSharing> m_sharing;
};

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(WindowSharingTest, AnotherProcessFindsThePeersWindowAndClosesIt) {
  auto ready = NamedEvent::Create("window-ready", EventKind::Manual, false);
  ASSERT_TRUE(ready);
  PeerProcess peer({"window", "NORVANE", "ZPR Video", "window-ready"});
  ASSERT_EQ(ready->Wait(10000), NamedEvent::kSignalled);

  const WindowAddress found = FindSharedWindow("norvane", "ZPR Video");
  ASSERT_TRUE(found.Valid()) << "class names ignore case";
  EXPECT_EQ(found.process, peer.Pid());
  EXPECT_EQ(LocalWindow(found), nullptr);
  EXPECT_FALSE(FindSharedWindow("NORVANE", "zpr video").Valid()) << "titles are exact";
  EXPECT_FALSE(FindSharedWindow("NORVANE", "Other").Valid());
  EXPECT_TRUE(FindSharedWindow(nullptr, "ZPR Video").Valid());

  EXPECT_FALSE(PostMessage(found, WM_SETTEXT, 0, 0x1234)) << "a pointer message would crash the peer";
  // A post for no window, or for one the peer does not have, is refused: it would land in a
  // queue that nobody reads and grow the peer for ever.
  const UINT note = RegisterWindowMessage("WindowSharingTestNote");
  EXPECT_EQ(RawPost(peer.Pid(), 0, note), 0);
  EXPECT_EQ(RawPost(peer.Pid(), found.handle + 0x10000, note), 0);
  EXPECT_TRUE(SetForegroundWindow(found));
  EXPECT_EQ(peer.Wait(0), PeerProcess::kRunning);
  // The number is the peer's own registration of the name.
  EXPECT_TRUE(PostMessage(found, RegisterWindowMessage("TarvoCam10Close"), 0, 0));
  EXPECT_EQ(peer.Wait(10000), 7);
  EXPECT_FALSE(PostMessage(found, WM_CLOSE, 0, 0)) << "its process is gone";
}

TEST(WindowSharingTest, ACrashedProcessLeavesNoWindowBehind) {
  auto ready = NamedEvent::Create("crash-ready", EventKind::Manual, false);
  ASSERT_TRUE(ready);
  PeerProcess peer({"window", "Crashing", "Soon gone", "crash-ready"});
  ASSERT_EQ(ready->Wait(10000), NamedEvent::kSignalled);
  const std::string socket = RuntimeFolder() + "/window." + std::to_string(peer.Pid());
  ASSERT_TRUE(Exists(socket));
  peer.Kill();
  EXPECT_FALSE(FindSharedWindow("Crashing", nullptr).Valid());
  EXPECT_FALSE(Exists(socket)) << "the dead process's socket is removed";
}

TEST(WindowSharingTest, OwnWindowsAreFoundWithoutTheService) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "IpcOwn";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND own =
      CreateWindow("IpcOwn", "Mine", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  HWND child = CreateWindow("IpcOwn", "Child", WS_CHILD, 0, 0, 5, 5, own, nullptr, nullptr, nullptr);
  const WindowAddress found = FindSharedWindow("IpcOwn", "Mine");
  EXPECT_EQ(LocalWindow(found), own);
  EXPECT_FALSE(FindSharedWindow("IpcOwn", "Child").Valid()) << "only top-level windows are found";
  const UINT note = RegisterWindowMessage("IpcOwnNote");
  EXPECT_TRUE(PostMessage(found, note, 1, 2));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, own, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, note);
  DestroyWindow(child);
  DestroyWindow(own);
}

// A process that connects and says nothing (stopped, killed, or slow on a busy machine) keeps its
// place for kRequestWaitMs; the lookups that come meanwhile are answered at once, not after it.
// More silent peers than the socket keeps waiting give up their places, oldest first.
TEST_F(SharedOwnWindow, PeersThatSayNothingHoldNoLookupUp) {
  constexpr int kSilent = 70;
  std::vector<int> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.push_back(ConnectToOwnSocket());
    ASSERT_GE(silent.back(), 0);
  }
  const std::string answer = AskOwnSocket(FindRequest("IpcShared", "Here"), 10000);
  ASSERT_EQ(answer.size(), 9u) << answer;
  EXPECT_EQ(answer[0], 1);
  EXPECT_FALSE(ClosedByServer(silent.back())) << "answered while the silent peers still wait";
  EXPECT_TRUE(ClosedByServer(silent.front())) << "the one that waited longest gave up its place";
  for (int fd : silent) close(fd);
}

// The stall a fuzzer met: many packets from several peers at once while others connect and say
// nothing for a while. Every connection is answered or closed within a bound that a lookup can
// wait, however the packets and the silent peers interleave.
TEST_F(SharedOwnWindow, ManyPeersAtOnceAreEachAnsweredOrClosedInTime) {
  constexpr int kAskers = 3;
  constexpr int kPacketsEach = 1500;
  constexpr int kAnswerLimitMs = 3000;
  std::atomic<bool> asking{true};
  // A silent peer every few milliseconds, each kept open for longer than the server waits.
  std::thread silence([&] {
    std::deque<std::pair<int, std::chrono::steady_clock::time_point>> open;
    while (asking) {
      const auto now = std::chrono::steady_clock::now();
      while (!open.empty() && now - open.front().second > std::chrono::milliseconds(1500)) {
        close(open.front().first);
        open.pop_front();
      }
      const int fd = ConnectToOwnSocket();
      if (fd >= 0) open.emplace_back(fd, now);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto& [fd, since] : open) close(fd);
  });
  std::atomic<int> late{0};
  std::vector<std::thread> askers;
  for (int a = 0; a < kAskers; ++a)
    askers.emplace_back([&, a] {
      std::mt19937 random(static_cast<unsigned>(a + 1));
      for (int i = 0; i < kPacketsEach; ++i) {
        std::vector<uint8_t> packet(random() % 40);
        for (uint8_t& byte : packet) byte = static_cast<uint8_t>(random() % 4);
        if (i % 3 == 0) packet = FindRequest("IpcShared", "Here");
        if (AskOwnSocket(packet, kAnswerLimitMs) == "none") ++late;
      }
    });
  for (std::thread& t : askers) t.join();
  asking = false;
  silence.join();
  EXPECT_EQ(late, 0) << "connections left without an answer or a close for " << kAnswerLimitMs << " ms";
}

}  // namespace
