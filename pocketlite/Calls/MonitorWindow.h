#pragma once
// Watching a contact's webcam. The server names the webcam peer (type 28, kind 3); the window
// connects a link to it and:
//   watcher -> hello (9, version 2, own id)
//   webcam  -> stream description (16, or 43 for the second version): channel flags, size, rate
//   watcher -> channel (15): the chosen channel, the own address, the local ports word
//   webcam  -> start (21); the watcher starts its media session and answers started (22)
// Pictures then arrive by UDP on the local video port. Nothing but signalling goes to the webcam.
// A webcam whose description has not come within kPeerHelloTimeoutMs of connecting is left and
// the window closes, so that a peer that says nothing cannot hold the window.
#include <cstdint>
#include <memory>
#include <string>

#include "pocketlite/Calls/MediaWindow.h"

namespace PocketLite {

inline constexpr int kMonitorCloseButton = 2780;
inline constexpr const char* kMonitorTitleSuffix = "- WebCam";
inline constexpr const char* kNoChannelText = "9600 channel is only available for WebCam.";

class CMonitorWindow : public CMediaWindow {
 public:
  // peerLink: set to the webcam's address and port, not started; the window connects it.
  CMonitorWindow(const MediaWindowContext& context, std::shared_ptr<CPeerConnection> peerLink,
                 const std::string& title);
  ~CMonitorWindow() override;

  bool Created() const { return m_hWnd != nullptr; }
  int DescriptionVersion() const { return m_nDescriptionVersion; }
  int32_t VersionValue() const { return m_nVersionValue; }
  int VideoFlag() const { return m_nVideoFlag; }

 protected:
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void OnCreate();
  void OnLinkNotice(LPARAM handle);
  void OnDescription(const CSignalMessage& message);
  void OnStart();
  bool m_bDescribed = false;  // the webcam's description came

  HWND m_hClose = nullptr;
  int m_nDescriptionVersion = 1;
  uint32_t m_nRate = 0;
  uint8_t m_nChannelFlags = 0;
  int32_t m_nVersionValue = 0;
  int m_nVideoFlag = 0;
};

// A monitoring held for the main dialog, by handle like a call.
class CMonitoring {
 public:
  CMonitoring(const MediaWindowContext& context, std::shared_ptr<CPeerConnection> peerLink,
              const std::string& title);
  ~CMonitoring();
  CMonitoring(const CMonitoring&) = delete;
  CMonitoring& operator=(const CMonitoring&) = delete;

  CMonitorWindow* Window() { return m_pWindow.get(); }
  HWND WindowHandle() const { return m_pWindow ? m_pWindow->m_hWnd : nullptr; }
  // Whether a removal message (its lParam) was posted by this holder's window.
  bool PostedRemoval(LPARAM removal) const { return m_pWindow && m_pWindow->PostedRemoval(removal); }

 private:
  std::unique_ptr<CMonitorWindow> m_pWindow;
};

struct MonitorStart {
  MediaWindowContext context;                 // localAddress is read from the server link
  CPeerConnection* serverLink = nullptr;      // used only during the call to Start
  std::shared_ptr<CPeerConnection> peerLink;  // to the webcam peer, not started
  std::string contactName;
};

// Starts monitoring: null while a call or monitoring window exists, when the server link's local
// address cannot be read, or when the window could not be made.
std::unique_ptr<CMonitoring> StartMonitoring(const MonitorStart& start);

}  // namespace PocketLite
