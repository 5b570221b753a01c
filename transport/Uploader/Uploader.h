#pragma once
// Moves coded frames from the capture side to a single sending session. PutFrame is how the
// capture ticks queue frame items; the send thread gathers them into packets of at most one video and one
// audio frame and writes them through the session; the poll thread reads what the server sends
// back (start and stop sending) and hands it to the capture window.
//
// Locks: the session lock is taken before the queue lock, and the request lock after both. The
// queue lock guards the queue, the texts, the stored packet, the rate meter and the session
// pointer during a send; the session lock guards deleting the session and the poll thread's
// blocking read; the request lock guards the count of Open and Close calls that decides which of
// them is the last, and is never held across a blocking call, so that a Close reaches a send in
// progress at once. A failure reaches the site's OnUploaded under the request lock, so that call
// must not block, and of the uploader it may call only OpenCount. Only the send thread finishes
// and deletes sessions, so no other thread ever holds a session it may delete. A session is made
// and connected, and the site's StartCapture runs, with no uploader lock held.
//
// Everything the two threads touch lives in a core they share, and the sessions report to the
// core, so a thread that misses the destructor's bound runs on alone on what it owns.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "transport/CaptureSite/UploaderSite.h"
#include "transport/Packet/FrameItem.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Sessions/Base/Session.h"

namespace Transport {

// Uploader kinds: the session it sends through.
enum UploaderKind : int {
  kUploadRawHttp = 0,
  kUploadDatagram = 1,
  kUploadNone = 2,
  kUploadClipFile = 3,
  kUploadZprSource = 4,
};

struct UploaderSessionRequest {
  int kind = kUploadRawHttp;
  IUploaderLink* uploader = nullptr;
  IUploaderSite* site = nullptr;
  const char* address = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
  const char* channel = nullptr;
  const platform::Event* disconnect = nullptr;
  std::unique_ptr<CFramePacket> packet;  // moves into the session
};

// Moves items from the head of queue into packet, in order, taking at most one video and one
// audio frame item (the loop stops at a second one, which stays queued) and stamping each frame
// item with time. Other items go along as they are. Returns the frame items' data bytes.
int TakePacketItems(std::deque<std::unique_ptr<CFrameItem>>& queue, CFramePacket& packet, int64_t time);

// A new sending session (connected or not), or none.
using UploaderSessionMaker = std::function<std::unique_ptr<CSession>(UploaderSessionRequest& request)>;
// Kinds 0 (stream server), 1 (datagram, the site's transport), 3 (clip file written at the
// address) and 4 (relay); none for kind 2 and unknown kinds.
std::unique_ptr<CSession> MakeUploaderSession(UploaderSessionRequest& request);

class UploaderCore;

class CUploader : public IUploaderLink {
 public:
  static constexpr int kCanPutLimit = 32;
  static constexpr int kPutLimit = 1024;
  static constexpr uint32_t kKeepAliveMs = 10000;
  static constexpr uint32_t kPollWaitMs = 50;
  static constexpr uint32_t kStartWaitMs = 20000;
  static constexpr uint32_t kStopWaitMs = 20000;
  static constexpr int kRateInterval = 40;
  // A rate measurement also ends after this long, so a stream of a few frames a second shows its
  // rate within seconds rather than after 40 frames.
  static constexpr uint32_t kRateIntervalMs = 2000;

  // Starts the send thread and then the poll thread. site is not owned; it is not called any more
  // once the uploader is gone.
  CUploader(IUploaderSite* site, int kind, UploaderSessionMaker maker = MakeUploaderSession);
  // Closes, then stops both threads (poll thread first) within their bound; a thread still
  // running then is left to finish by itself on what it shares with the uploader.
  ~CUploader() override;
  CUploader(const CUploader&) = delete;
  CUploader& operator=(const CUploader&) = delete;

  // The server accepted the sending session: starts the capture. The site's result.
  int OnSenderConnected() override;

  // Ends any session and asks the send thread to connect to address with packet (owned from
  // here; the texts are copied). Queued frames are dropped. False without packet or address (the
  // session is ended all the same).
  bool Open(const char* address, const char* user, const char* password, const char* channel,
            std::unique_ptr<CFramePacket> packet);
  // Ends the session: the send thread finishes it (a clip file gets its duration) and deletes
  // it once no send is in progress. The last of the Open and Close calls, from whatever thread,
  // decides: a connect not yet taken up when a Close comes is never made, and one under way is cut
  // short; an Open after a Close connects. Of several Opens in a row only the last connects.
  // A failure of a session or connect is reported (OnUploaded -1) only while no later Open has
  // begun: one that a Close cut short is reported, one that an Open replaced is not.
  void Close();
  // True while connected and at most 32 items wait.
  bool CanPutFrame();
  // Queues item, or a keep-alive for an empty one (none when a frame went out less than 10 s
  // ago). 0 queued: the uploader has taken item (it is left empty). Else the caller keeps item:
  static constexpr int kPutDisconnected = -1;
  static constexpr int kPutNoKeepAlive = -2;  // none could be made
  static constexpr int kPutQueueFull = -3;    // more than kPutLimit items wait
  int PutFrame(std::unique_ptr<CFrameItem>& item);
  // Sending on or off; reports the bit rate from a fresh meter.
  void SetActive(int active);

  int GetKind() const;
  // The session kind of the next Open (the capture window's option "stype").
  void SetKind(int kind);
  // Items waiting in the queue.
  int QueuedCount();
  // How many Open calls have begun; an Open counts as it asks for the old session's end, before
  // it waits for a send in progress. Takes no lock, so the site may read it inside OnUploaded:
  // there it is the number of the Open whose session or connect failed, since a failure is
  // reported only while no later Open has begun.
  uint64_t OpenCount() const;
  void SetStopWait(uint32_t ms) { m_stopWaitMs = ms; }

 private:
  // The workers come first: the core is made with the send worker's queue.
  platform::Worker m_sendWorker;
  platform::Worker m_pollWorker;
  std::shared_ptr<UploaderCore> m_core;
  uint32_t m_stopWaitMs = kStopWaitMs;
};

}  // namespace Transport
