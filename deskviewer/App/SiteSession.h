#pragma once
// The site session the viewer goes through before it opens a media connection: log in, list the
// channels, start one (its stream format and media host), ask for key frames, stop. The requests
// are answered locally; the one real step, turning the configured address into the media host
// and port, runs on a worker under a blocking call that keeps the window answering and shows the
// Wait dialog.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "deskviewer/Engine/MediaFormat.h"
#include "platform/sync/Event.h"
#include "platform/win32/Types.h"

namespace DeskViewer {

using platform::HWND;

inline constexpr int IDD_WAIT = 109;

// Results of CSiteConnection::ParseAddress.
inline constexpr int kParseMissingOutput = -1;
inline constexpr int kParseBadPort = -5;

// The host and port the blocking call works out; its event ends a call in progress.
class CSiteConnection {
 public:
  CSiteConnection();
  virtual ~CSiteConnection();
  // Replaces host and port from "host:port" (a host alone keeps the port): 0, or a result above
  // with no host left.
  virtual int ParseAddress(const char* address, platform::Event* cancel);

  platform::Event& GetEvent() { return *m_pEvent; }
  const char* GetHost() const { return m_bHasHost ? m_strHost.c_str() : nullptr; }
  int GetPort() const { return m_nPort; }
  void SetResult(bool hasHost, const std::string& host, int port);

 private:
  std::shared_ptr<platform::Event> m_pEvent;
  std::string m_strHost;
  bool m_bHasHost = false;
  int m_nPort = 0;
};

// Runs the address step on a worker while the calling (window) thread keeps dispatching its
// messages.
class CBlockingCall {
 public:
  static constexpr int kNoThread = -2;
  static constexpr int kNotStarted = -3;
  static constexpr int kNotDone = -4;
  // How long the worker may take to start and to complete; shortened in tests.
  static inline uint32_t s_nStartLimitMs = 300000;
  static inline uint32_t s_nDoneLimitMs = 15000;
  // 0 when the worker completed (whatever ParseAddress gave), else a result above.
  static int Run(CSiteConnection& connection, const char* address, bool showWait);
};

// Takes and dispatches the thread's messages until the event is set (1) or the time passes or
// WM_QUIT arrives (0; WM_QUIT is posted again). kInfinite waits without limit.
int PumpUntil(platform::Event& event, uint32_t ms);

// The main window the Wait dialog shows over.
void SetSiteOwnerWindow(HWND window);

class CSiteSession {
 public:
  CSiteSession();
  virtual ~CSiteSession();

  int SetAddress(const char* address);
  int Login(const char* user, const char* password, std::vector<std::string>* list, int* count);
  int Start(const char* channel);
  int Key();
  int Stop();
  const char* GetLastErrorText() const;
  void Reset();

  const MediaFormat& GetFormat() const { return m_Format; }
  void ClearFormat() { m_Format = MediaFormat{}; }
  const char* GetMediaHost() const { return m_bHasMediaHost ? m_strMediaHost.c_str() : nullptr; }
  int GetPort() const { return m_Connection.GetPort(); }
  // True while a request runs: requests are taken one at a time, and the blocking call's
  // message pump may dispatch commands that would start another.
  bool Busy() const { return m_bBusy; }

  // Key requests closer together than this do nothing.
  static constexpr uint32_t kKeyIntervalMs = 3000;

 private:
  int Connect(bool showWait);
  void Fail(const char* text);

  CSiteConnection m_Connection;
  std::string m_strLastError;
  bool m_bHasError = false;
  std::vector<std::string> m_Channels;
  bool m_bHasList = false;
  std::string m_strAddress;
  std::string m_strMediaHost;
  bool m_bHasMediaHost = false;
  MediaFormat m_Format{};
  uint32_t m_nLastKeyTime = 0;
  bool m_bBusy = false;
};

}  // namespace DeskViewer
