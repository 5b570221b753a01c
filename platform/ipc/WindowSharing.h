#pragma once
// Top-level windows found and posted to from the user's other processes, as the platform's
// FindWindow, PostMessage and SetForegroundWindow reach windows of any process.
//
// A process that wants its windows found keeps a WindowSharing object: it listens on a socket
// of the runtime folder (RuntimeFolder.h) and answers lookups and posted messages on a worker
// thread of its own. Only processes of the same user are answered. Registered messages have the
// same number in every process (RegisterWindowMessage), so one process posts what another
// registered.
//
// Across processes only messages whose parameters are plain numbers are posted: registered
// messages, WM_CLOSE and WM_NULL. Other messages may carry pointers into the sender's memory,
// which mean nothing (or harm) in the receiver; they are refused.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/Worker.h"
#include "platform/win32/Types.h"

namespace platform {

// A window of some process; handle is the window's handle in that process.
struct WindowAddress {
  pid_t process = 0;
  uint64_t handle = 0;
  bool Valid() const { return handle != 0; }
};

class WindowSharing {
 public:
  // Starts answering; Active() is false when the socket could not be made (no runtime folder).
  WindowSharing();
  // Stops answering within kStopWaitMs and removes the socket.
  ~WindowSharing();
  WindowSharing(const WindowSharing&) = delete;
  WindowSharing& operator=(const WindowSharing&) = delete;

  bool Active() const { return worker_.Started(); }

  // How long a request may take to arrive once a peer connected, and how long the owner waits
  // for the answering thread to end.
  static constexpr uint32_t kRequestWaitMs = 1000;
  static constexpr uint32_t kStopWaitMs = 2000;

 private:
  Worker worker_;
  std::string socketPath_;
};

// How long a lookup or post waits for each other process's answer.
inline constexpr uint32_t kWindowAnswerWaitMs = 1000;

// Finds a visible or hidden top-level window by class name (ASCII case ignored) and title
// (exact); a null argument matches any. This process's own windows come first, then those of
// the processes that share theirs. An invalid address when none matches.
WindowAddress FindSharedWindow(LPCSTR className, LPCSTR title);

// The handle of one of this process's own windows; null for another process's.
HWND LocalWindow(const WindowAddress& window);

// Posts to the window in whatever process it lies (other processes: only the messages named
// above). FALSE when refused, when the window is gone or its process does not answer.
BOOL PostMessage(const WindowAddress& window, UINT message, WPARAM wParam, LPARAM lParam);

// Restores the window and brings it to the front. FALSE as PostMessage.
BOOL SetForegroundWindow(const WindowAddress& window);

}  // namespace platform
