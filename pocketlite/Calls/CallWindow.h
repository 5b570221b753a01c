#pragma once
// A call between two clients: sound both ways over UDP (one direction at a time, chosen with
// the Audio In and Audio Out buttons) and the peer's pictures when it sends any.
//
// The caller asks the server to invite the callee (type 28, kind 1, with its address and a
// listening port) and waits; the callee's user is asked "Accept invitation?" before the callee
// connects to that port, so no link is open while the question waits and nothing from the
// caller reaches a window whose user has not answered. Over the peer link:
//   callee -> hello (9, version 2, own id), accept (22)
//   caller -> hello (9), ring (21); on 22: media start (3, kind 4), offer (3, kind 1)
//   callee -> answer (3, kind 2); both start their media session
// On No the callee's window hides and connects all the same, only to say hello and refuse
// (5, "Other side rejected your invitation!"), then closes: the caller's window shows the
// refusal and keeps it on screen, with the call over, until its user closes it.
// The caller's listener is open to anybody: until a connection's hello carries the callee's id
// it is nobody, on its own beside the others. Whatever such a connection does (it closes, breaks
// the framing, sends anything but a hello, names another user, or says nothing within
// kPeerHelloTimeoutMs) ends that connection alone; the call goes on waiting. The first
// connection whose hello names the callee becomes the call's peer, and every other connection,
// waiting or new, is refused with "Network collision. Other side closed connection". The callee
// holds the caller to the same rule: the caller's hello, with the caller's id, first and within
// kPeerHelloTimeoutMs, or the callee's window ends.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pocketlite/Calls/MediaWindow.h"
#include "pocketlite/Link/PeerListener.h"

namespace PocketLite {

// The buttons' control ids.
inline constexpr int kCloseButton = 2781;
inline constexpr int kAudioInButton = 2782;
inline constexpr int kAudioOutButton = 2783;

inline constexpr const char* kCallTitleSuffix = "- Pocafon";
inline constexpr const char* kAcceptQuestion = "Accept invitation?";
inline constexpr const char* kIncomingCallTitle = "Incoming call...";
inline constexpr const char* kRejectedText = "Other side rejected your invitation!";  // string 114
inline constexpr const char* kClosedSessionText = "Other side closed the session.";   // string 113
inline constexpr const char* kCollisionText = "Network collision. Other side closed connection";
inline constexpr const char* kWrongPeerText = "Wrong peer. Other side closed connection";

// The most connections the caller's listener keeps at once: the callee and a few others that
// are refused or time out; one address keeps at most kMaxPendingCallPeersPerAddress of them.
// When strangers at other addresses hold every place, the callee takes the place of the oldest
// silent connection of the address holding the most (PeerListener.h), so it always gets in;
// the connection taken as the call has spoken and is never put out.
inline constexpr size_t kMaxPendingCallPeers = 4;
inline constexpr size_t kMaxPendingCallPeersPerAddress = 2;
inline constexpr UINT_PTR kPeerHelloTimer = 2;

// What the client offers in its media blocks.
inline constexpr uint32_t kOwnRate = 2400;
inline constexpr uint8_t kOwnCodecFamily = 4;
inline constexpr uint8_t kOwnQuality = 1;
inline constexpr int32_t kFormatVersionValue = 20;

// The peer's invitation (type 28, kind 1): whom it came from and where to connect.
struct CallInvitation {
  uint32_t callerId = 0;
  uint32_t address = 0;  // host order
  uint16_t port = 0;
};

class CCallWindow : public CMediaWindow {
 public:
  // contactId: the other party (the callee of an outgoing call, the caller of an incoming one).
  // With an invitation the window asks the user at once, then connects to accept or to refuse.
  CCallWindow(const MediaWindowContext& context, std::shared_ptr<CPeerListener> listener, uint32_t contactId,
              const std::string& title, const CallInvitation* invitation);
  ~CCallWindow() override;

  // Whether the window exists and, for an outgoing call, listens.
  bool Created() const { return m_hWnd != nullptr; }
  bool IsOutgoing() const { return m_bOutgoing; }
  // The callee ended the outgoing call before accepting it (its reason is the status text).
  bool WasRefused() const { return m_bRefused; }
  bool AudioIn() const { return m_bAudioIn; }
  bool AudioOut() const { return m_bAudioOut; }
  int CodecChoiceValue() const { return m_nCodecChoice; }
  const MediaBlock& PeerCapabilities() const { return m_Peer; }
  // The caller's connections that have not said who they are yet.
  size_t UnverifiedPeerCount() const { return m_Unverified.size(); }

  void OnFirstData() override;

 protected:
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void OnDestroyWindow() override;
  bool OnPeerLinkEnded() override;

 private:
  void OnCreate();
  void LayoutButtons();
  void OnLinkNotice(LPARAM handle);
  void OnPeerMessage(const CSignalMessage& message);
  void OnAccepted(const std::shared_ptr<CLinkEndpoint>& link);
  void OnHello(const CSignalMessage& message);
  // The caller's connections that have not said who they are: each on its own until its hello.
  struct UnverifiedPeer {
    std::shared_ptr<CPeerConnection> link;
    uint64_t deadline = 0;  // NowMs() by which its hello must have come
  };
  // A message from one of them; false when `link` is none of them.
  bool OnUnverifiedMessage(const CSignalMessage& message, const std::shared_ptr<CLinkEndpoint>& link);
  // Makes the unverified connection at `index` the call's peer and refuses the others.
  void TakeVerifiedPeer(size_t index);
  // Ends the unverified connection at `index`, with a close message carrying `text` when given;
  // the call goes on waiting.
  void DropUnverifiedPeer(size_t index, const char* text);
  // Drops every connection whose hello is late, on both sides, and sets the timer for the next.
  void OnHelloTimer();
  void ArmHelloTimer();
  // The callee's peer did not say in time that it is the caller: the call is left.
  void LeaveUnverifiedCaller();
  void OnMediaMessage(const CSignalMessage& message);
  void SendMedia(uint8_t kind);
  void Accept();
  void OnCloseButton();
  void RestartMedia();
  void StartMedia();
  void OnAudioButton(bool audioIn);
  void ShowAudioStates();

  std::shared_ptr<CPeerListener> m_pListener;
  uint32_t m_nContactId;
  bool m_bOutgoing;
  std::vector<UnverifiedPeer> m_Unverified;
  bool m_bPeerVerified = false;       // the peer has said hello with the other party's id
  uint64_t m_nPeerHelloDeadline = 0;  // the callee's: NowMs() by which the caller's hello must come
  bool m_bAccepted = false;           // the caller's callee has accepted (22)
  bool m_bRefusing = false;           // the callee's user answered No: connect only to refuse
  bool m_bRefused = false;            // the caller's callee ended the call before accepting it
  HWND m_hClose = nullptr;
  HWND m_hAudioIn = nullptr;
  HWND m_hAudioOut = nullptr;
  bool m_bAudioIn = true;
  bool m_bAudioOut = false;
  MediaBlock m_Own;
  MediaBlock m_Peer;
  uint32_t m_nPeerRate = 0;
  uint16_t m_nPeerVideoPort = kDefaultVideoPort;
  uint16_t m_nPeerSoundPort = kDefaultSoundPort;
  uint32_t m_nPeerVersion = 0;
  int m_nCodecChoice = 0;
  bool m_bStatisticsStarted = false;
  std::atomic<bool> m_bFirstDataPosted{false};
};

// A call held for the main dialog: the window (held by handle, so a window that closed itself
// is never touched again) and, until the peer accepts, the listener.
class CConference {
 public:
  CConference(const MediaWindowContext& context, std::shared_ptr<CPeerListener> listener, uint32_t contactId,
              const std::string& title, const CallInvitation* invitation);
  // Destroys the window when it still exists.
  ~CConference();
  CConference(const CConference&) = delete;
  CConference& operator=(const CConference&) = delete;

  CCallWindow* Window() { return m_pWindow.get(); }
  HWND WindowHandle() const { return m_pWindow ? m_pWindow->m_hWnd : nullptr; }
  // Whether a removal message (its lParam) was posted by this holder's window.
  bool PostedRemoval(LPARAM removal) const { return m_pWindow && m_pWindow->PostedRemoval(removal); }

 private:
  std::unique_ptr<CCallWindow> m_pWindow;
};

// What the main dialog gives to start a call.
struct CallStart {
  MediaWindowContext context;             // localAddress is read from the server link
  CPeerConnection* serverLink = nullptr;  // used only during the call to Start
  uint32_t contactId = 0;
  std::string contactName;                     // the contact's display name
  const CSignalMessage* invitation = nullptr;  // the type 28 of an incoming call; null: outgoing
};

// Starts a call: null while a call or monitoring window exists, when the server link's local
// address cannot be read, or (outgoing) when the invitation cannot be queued.
std::unique_ptr<CConference> StartCall(const CallStart& start);

}  // namespace PocketLite
