// Windows of another process are found by class and title and reached by posted registered
// messages, as a program ends a running copy of itself ("TarvoCam10Close") or brings it to the
// front instead of starting twice.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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
using ipc_test::PeerProcess;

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

}  // namespace
