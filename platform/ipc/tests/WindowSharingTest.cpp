// Windows of another process are found by class and title and reached by posted registered
// messages, as a program ends a running copy of itself ("TarvoCam10Close") or brings it to the
// front instead of starting twice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/ipc/tests/PeerProcess.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/WindowStyles.h"

namespace {

using namespace platform;
using ipc_test::PeerProcess;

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
