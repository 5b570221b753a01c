#pragma once
// Common ground of the call and monitoring windows: a popup covering the screen from its top-left
// corner down to where the main dialog ends, with a black status strip along its bottom; the peer
// link; the media session and its video view with the picture copy it paints; and a statistics
// line ("Playing [%2i.%1i kBit/s, %2i.%1i fps] ...") refreshed every 3000 ms once data flows.
//
// The media chains call the MediaEventSink operations on their own threads: they only copy the
// picture under a lock, count, and post the window a notice; everything else happens on the
// window's thread. A window that closes itself (the peer ended, an error, no usable channel)
// posts its holder's removal message to the main dialog, so the holder never keeps a dangling
// window and never destroys it twice.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/framework/Wnd.h"
#include "pocketlite/Calls/MediaNegotiation.h"
#include "pocketlite/Calls/RemovalMessages.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Media/MediaPorts.h"
#include "pocketlite/Session/MediaSession.h"

namespace PocketLite {

using platform::HDC;
using platform::HFONT;
using platform::HICON;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::RECT;
using platform::UINT;
using platform::UINT_PTR;
using platform::WPARAM;

// The status strip's height and the buttons' margin.
inline constexpr int kStatusStripHeight = 20;
inline constexpr int kButtonMargin = 3;
inline constexpr int kButtonHeight = 24;
// The statistics timer and its period.
inline constexpr UINT_PTR kStatisticsTimer = 1;
inline constexpr UINT kStatisticsPeriodMs = 3000;
// Shortens the statistics period for tests; 0 restores it.
void SetStatisticsPeriodForTesting(UINT ms);
// The application's icon of the call and monitoring windows.
inline constexpr int kMediaWindowIcon = 2001;

// The hello both windows send over their peer links: version 2 and the own user id.
inline constexpr uint32_t kHelloVersion = 2;
// How long a window waits for its peer's first message once the link is up (a call peer's hello,
// a webcam's description) before it drops the peer: a peer that says nothing, or half a frame,
// holds nothing for longer.
inline constexpr UINT kPeerHelloTimeoutMs = 10000;
// Shortens kPeerHelloTimeoutMs for tests; 0 restores it.
void SetPeerHelloTimeoutForTesting(UINT ms);
UINT PeerHelloTimeoutMs();

inline constexpr const char* kWaitingText = "Waiting for connection...";
inline constexpr const char* kConnectedText = "Connected...";
inline constexpr const char* kNoReasonText = "Disconnected: no reason given ...";
inline constexpr const char* kPortInUseText = "port in use";
// Push-to-talk with no sound input: the status line and the message the talker gets.
inline constexpr const char* kNoSoundInputText = "no sound input";
inline constexpr const char* kNoSoundInputTitle = "Audio Out";
inline constexpr const char* kNoSoundInputMessage =
    "The sound input cannot be opened, so the other side cannot hear you. You can still listen.";

// The registered messages of the windows and the main dialog.
UINT StreamSignalMessage();  // "V3_QMX_PROTOCOL_SIGNAL"

// Whether a call window or a monitoring window exists in the process: while either does, no
// other call or monitoring starts.
bool CallWindowExists();
bool MonitorWindowExists();

// The status text of a statistics tick: bits and frames counted over `elapsedMs` (not 0). The
// arithmetic is 64-bit, so rates far above 71 kbit/s do not wrap.
std::string StatisticsText(uint64_t bits, uint64_t frames, uint64_t elapsedMs);
// The status text of a close message: the reason and "...", or the no-reason text.
std::string CloseReasonText(const CSignalMessage& message);

// What both windows need from the program that opens them.
struct MediaWindowContext {
  HWND mainDialog = nullptr;  // the main dialog (may be null: the window then closes itself)
  HFONT font = nullptr;       // the main dialog's font (null: the system font)
  uint32_t localAddress = 0;  // the server link's local address, host order
  uint32_t ownId = 0;
  LinkKey key = DefaultLinkKey();
  MediaPorts ports;  // the local media ports
};

class CVideoViewWindow;

class CMediaWindow : public platform::CWnd, public MediaEventSink {
 public:
  ~CMediaWindow() override;

  // Paints the current picture into dc (the video view calls it when it paints).
  virtual void DrawPicture(HDC dc);

  // The holder destroys the window; it then posts no removal message.
  void DestroyByHolder();

  const std::string& StatusText() const { return m_strStatus; }
  CMediaSession& Session() { return m_Session; }
  CVideoViewWindow* VideoView() { return m_pVideoView.get(); }
  const std::shared_ptr<CPeerConnection>& PeerLink() const { return m_pPeer; }
  uint64_t FramesShown() const { return m_nFramesShown; }
  // A number no other media window of this process had: the removal message carries it.
  uint32_t Serial() const { return m_nSerial; }
  // Whether a removal message (its lParam) was posted by this window.
  bool PostedRemoval(LPARAM removal) const { return static_cast<LPARAM>(m_nSerial) == removal; }

  // MediaEventSink, on the chains' threads.
  void OnPortInUse(uint16_t port) override;
  void OnStreamSignal() override;
  void OnPicture(int subtype, const uint8_t* bits, int length, int width, int height) override;
  void OnBytesReceived(int bytes) override;

 protected:
  CMediaWindow(const MediaWindowContext& context, UINT removeMessage);

  // Creates the popup with its title; false when it could not be made.
  bool CreatePopup(const std::string& title);
  LinkPoster Poster() const;
  // The peer link's message for a notice of `handle`: null for another link (then `other`
  // holds that link when it still exists).
  std::unique_ptr<CSignalMessage> TakeLinkMessage(LPARAM handle, std::shared_ptr<CLinkEndpoint>& link);

  void SetStatus(const std::string& text);
  void StartStatistics();
  void StopStatistics();
  // The peer's picture size (each side clamped to kMaxPeerPictureSide), and that size centred in
  // the client area above the buttons and the status strip.
  void SetPeerPictureSize(int width, int height);
  RECT VideoRect() const;
  void ShowVideoView();
  void DestroyVideoView();
  void StopMedia();
  // Shows the reason of a close message in the strip and stops the media.
  void OnPeerClose(const CSignalMessage& message);
  // Closes the window from inside: the holder hears of it.
  void CloseSelf();
  // Makes the link this window's peer link and starts connecting it; a link that cannot start
  // closes the window.
  void ConnectPeerLink(std::shared_ptr<CPeerConnection> link);
  // What a window class's destructor does first: the window goes (and its media with it) while
  // the class's own members still exist for the messages of its destruction.
  void DestroyBeforeMembers();
  // The link events both windows handle alike: a link that closed (type 12: released; the peer
  // link's end closes the window unless OnPeerLinkEnded keeps it) and errors (type 13: a failed
  // connect closes the window, others abort the peer link). False for other messages.
  bool OnLinkEnd(const CSignalMessage& message, const std::shared_ptr<CLinkEndpoint>& link);
  // The peer link ended. True: the window closes next (the usual end); false: it stays, showing
  // why the call ended, until its user closes it.
  virtual bool OnPeerLinkEnded() { return true; }
  void SendHello();
  // Marks the peer link adopted once it reported itself connected or accepted.
  void AdoptPeerLink();
  // Ends the call with a close message carrying `text` when the link is connected; the link then
  // closes gracefully, so the message reaches the peer even when the window goes at once.
  void EndWithText(const char* text);
  // Forgets the peer link, aborting it unless it is already closing gracefully.
  void DropPeerLink();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The window's own messages; false for those it leaves to the base.
  virtual bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
  virtual void OnFirstPicture() { StartStatistics(); }
  virtual void OnDestroyWindow() {}

  MediaWindowContext m_Context;
  std::shared_ptr<CPeerConnection> m_pPeer;
  bool m_bPeerUp = false;  // the peer link reported itself connected or accepted
  bool m_bPeerClosing = false;
  CMediaSession m_Session;
  int m_nPeerWidth = 0;
  int m_nPeerHeight = 0;
  HICON m_hIcon = nullptr;

 private:
  void PaintStatus(HDC dc);
  void OnStatisticsTimer();
  void OnPictureNotice();

  UINT m_nRemoveMessage;
  uint32_t m_nSerial;
  bool m_bDestroyedByHolder = false;
  std::string m_strStatus;
  std::unique_ptr<CVideoViewWindow> m_pVideoView;
  bool m_bStatistics = false;
  uint64_t m_nStatisticsStart = 0;
  std::atomic<uint64_t> m_nBits{0};
  std::atomic<uint64_t> m_nFrames{0};
  std::atomic<uint64_t> m_nFramesShown{0};

  // The picture copy, shared with the chains' threads.
  std::mutex m_PictureLock;
  std::vector<uint8_t> m_Picture;
  int m_nPictureWidth = 0;  // the rectangle the buffer was made for
  int m_nPictureHeight = 0;
  std::atomic<bool> m_bPictureNoticePending{false};
};

// The child window that shows the picture: class "PocketLiteVideoView", black background, id 1,
// at (0, 0, 160, 120) until its owner places it. It asks its owner to draw when it paints.
class CVideoViewWindow : public platform::CWnd {
 public:
  explicit CVideoViewWindow(CMediaWindow* owner);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CMediaWindow* m_pOwner;
};

}  // namespace PocketLite
