#pragma once
// What every link end shares: the receive buffer that cuts deciphered bytes into frames, the
// notices to the owner, the closing and in-use flags, and the handle by which an owner finds the
// link again.
//
// An owner learns of each complete inbound message through its poster, which gets the link's
// handle (the window layer posts message kLinkMessage with the handle as lParam). The owner then
// looks the link up with CLinkEndpoint::Find and takes one message. A handle names one link for
// the life of the process and is never reused, so a late notice of a link that has gone finds
// nothing instead of another link.
//
// Posting rule: the poster is called whenever the buffer's front goes from holding no complete
// frame to holding one, and by TakeMessage as long as complete frames are left, so
// an owner that takes one message per notice takes every message exactly once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/Event.h"
#include "pocketlite/Link/SignalMessage.h"

namespace PocketLite {

using LinkHandle = uint32_t;  // 0 names no link
inline constexpr uint32_t kLinkMessage = 0x600;

// Called from the link's threads with the link's handle; it must only queue the notice.
using LinkPoster = std::function<void(LinkHandle link)>;

// Local errors that links write into their own receive stream (type 13 with the local flag).
inline constexpr uint32_t kErrorConnectFailed = 1;
inline constexpr uint32_t kErrorListenFailed = 2;
// Bytes from the peer that are not a frame: the link ends instead of waiting for a frame that
// can never complete.
inline constexpr uint32_t kErrorProtocol = 3;
// The text of a local error code ("" for another code).
const char* LocalErrorText(uint32_t code);

inline constexpr size_t kReceiveChunkBytes = 1024;
inline constexpr size_t kInitialReceiveCapacity = 1024;
// One largest frame and one receive: a receiver waits for the owner to take messages before
// reading more, so a slow owner slows the peer down instead of growing the buffer without end.
inline constexpr size_t kReceiveBufferLimit = kMaxFrameBytes + kReceiveChunkBytes;
// How long an ended link waits for its owner to release it before its worker lets it go.
inline constexpr uint32_t kReleaseWaitMs = 10000;

// The bytes received and not yet taken, with the frames at their front checked as they arrive.
// Not locked itself: its endpoint's lock guards it.
class CReceiveBuffer {
 public:
  CReceiveBuffer() { m_Bytes.reserve(kInitialReceiveCapacity); }

  // Adds bytes received from the peer, checking each frame as it completes; a bad frame truncates
  // the buffer to the good frames ahead of it and sets `broken`. True when a complete frame has
  // just arrived at the front (so the owner should be told).
  bool AppendReceived(const uint8_t* bytes, size_t length, bool& broken);
  // Appends a whole frame written by the link itself, after dropping an incomplete frame from
  // the peer that can no longer complete. Returns whether a notice is due, as above.
  bool AppendLocal(const std::vector<uint8_t>& frame);
  // Removes and decodes the front frame: null when there is no whole frame. `more` tells
  // whether another whole frame follows (a notice is due again).
  std::unique_ptr<CSignalMessage> Take(bool& more);

  size_t Length() const { return m_Bytes.size(); }
  bool HasWholeFrame() const { return m_nChecked > 0; }
  // Whether a whole, valid frame from the peer has ever arrived (taken or not).
  bool HeardFromPeer() const { return m_bHeardFromPeer; }

 private:
  bool ScanFrames();  // false at a bad frame

  std::vector<uint8_t> m_Bytes;
  // The whole, valid frames end here; what follows is the start of a frame still arriving.
  size_t m_nChecked = 0;
  bool m_bHeardFromPeer = false;
};

// The part of an endpoint that its threads share with it.
class EndpointState {
 public:
  EndpointState();

  void SetOwner(LinkPoster owner);
  LinkPoster Owner();
  void SetHandle(LinkHandle handle);
  LinkHandle Handle();

  // Deciphered bytes from the peer; dropped while closing. False when they broke the framing:
  // local error kErrorProtocol has then been written and nothing after the bad frame is kept.
  bool AppendReceived(const uint8_t* bytes, size_t length);
  // Writes one of the link's own messages (connected, accepted, closed, errors).
  void WriteLocal(const CSignalMessage& message);
  void WriteLocalError(uint32_t code);
  std::unique_ptr<CSignalMessage> Take();
  // Waits until the buffer has room for one more receive: false when `stop` was set first.
  bool WaitForRoom(const platform::Event& stop);

  // Sets the closing flag; true when it was already set.
  bool SetClosing();
  bool IsClosing();
  // The same for a caller that holds Lock().
  bool IsClosingLocked() const { return m_bClosing; }
  void SetInUse(bool inUse);
  bool IsInUse();
  // The link is undecided while its peer has sent no whole message or it is closing already.
  bool IsUndecided();
  // Sets the closing flag when the link is undecided, in one step with the check so that a
  // message arriving meanwhile is either dropped or keeps the link. True when set.
  bool SetClosingIfUndecided();
  // Waits until the owner has released the link, at most `ms`.
  bool WaitForRelease(uint32_t ms);

  // Guards the buffer, the flags and whatever the endpoint keeps beside them (the send queue).
  std::mutex& Lock() { return m_Lock; }

 private:
  void Notify(bool due);
  template <class Step>
  auto Locked(Step step) {
    std::lock_guard<std::mutex> g(m_Lock);
    return step();
  }

  std::mutex m_Lock;
  LinkPoster m_Owner;
  LinkHandle m_nHandle = 0;
  CReceiveBuffer m_Received;
  bool m_bClosing = false;
  bool m_bInUse = true;
  platform::Event m_Room{platform::EventKind::Manual, true};
  platform::Event m_Released{platform::EventKind::Manual, false};
};

class CLinkEndpoint : public std::enable_shared_from_this<CLinkEndpoint> {
 public:
  virtual ~CLinkEndpoint();
  CLinkEndpoint(const CLinkEndpoint&) = delete;
  CLinkEndpoint& operator=(const CLinkEndpoint&) = delete;

  // The live endpoint of a handle, or null once it has gone.
  static std::shared_ptr<CLinkEndpoint> Find(LinkHandle handle);

  LinkHandle Handle() { return m_pState->Handle(); }
  void SetOwner(LinkPoster owner) { m_pState->SetOwner(std::move(owner)); }
  // One decoded message, or null when no whole frame waits. Takes the next notice's message.
  std::unique_ptr<CSignalMessage> TakeMessage() { return m_pState->Take(); }
  bool IsClosing() { return m_pState->IsClosing(); }
  // Set at construction; an owner sets it when it adopts the link and clears it when it has
  // handled the link's end (type 12).
  void SetInUse(bool inUse) { m_pState->SetInUse(inUse); }
  bool IsInUse() { return m_pState->IsInUse(); }
  // True until the peer has sent a whole message, and again once the link is closing: an
  // undecided link has said nothing its owner could take it for (see PeerListener.h).
  bool IsUndecided() { return m_pState->IsUndecided(); }

 protected:
  CLinkEndpoint();
  // Gives the endpoint its handle; the factories call it once the endpoint is shared-owned.
  void Register();

  std::shared_ptr<EndpointState> m_pState;
};

}  // namespace PocketLite
