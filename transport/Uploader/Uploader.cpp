#include "transport/Uploader/Uploader.h"

#include <atomic>
#include <string>

#include "codecs/Image/RateMeter.h"
#include "platform/sync/Event.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Uploader/GatedUploaderSite.h"
#include "transport/Utils/EndWorker.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {

int TakePacketItems(std::deque<std::unique_ptr<CFrameItem>>& queue, CFramePacket& packet, int64_t time) {
  bool haveVideo = false;
  bool haveAudio = false;
  int bytes = 0;
  while (!queue.empty()) {
    CFrameItem* item = queue.front().get();
    const int type = item->GetType();
    if (type == kItemVideoFrame || type == kItemAudioFrame) {
      bool& have = type == kItemVideoFrame ? haveVideo : haveAudio;
      if (have) break;  // one frame of each kind keeps packets small and in step
      have = true;
      auto* frame = static_cast<CMediaFrameItem*>(item);
      frame->SetTime(time);
      bytes += frame->GetLength();
    }
    if (!packet.AddItem(queue.front())) break;
    queue.pop_front();
  }
  return bytes;
}

// What the uploader's two threads and its sessions share with it.
class UploaderCore : public IUploaderLink {
 public:
  // The send thread's requests, most urgent first (its worker's stop signal comes before them).
  enum SendRequest : int { kFramesQueued, kConnect, kClose };

  UploaderCore(IUploaderSite* site, int kind, UploaderSessionMaker maker,
               std::shared_ptr<platform::RequestQueue> sendRequests)
      : m_nKind(kind),
        m_gatedSite(site),
        m_site(site != nullptr ? &m_gatedSite : nullptr),
        m_sendRequests(std::move(sendRequests)),
        m_maker(std::move(maker)) {
    m_lastPut = CStopwatch::Now();
  }

  int OnSenderConnected() override { return m_site ? m_site->StartCapture() : -1; }
  bool Open(const char* address, const char* user, const char* password, const char* channel,
            std::unique_ptr<CFramePacket> packet);
  // Counts a Close (or, with opening, the start of an Open) and asks the send thread to end the
  // session.
  void RequestClose(bool opening = false);
  bool CanPutFrame();
  int PutFrame(std::unique_ptr<CFrameItem>& item);
  void SetActive(int active);
  int QueuedCount();

  void SendThread(platform::RequestQueue& requests);
  void PollThread(platform::RequestQueue& requests);

  // Read by the send thread when it makes a session and packs frames; the capture window sets it
  // from its options.
  std::atomic<int> m_nKind;
  // The Open calls begun so far: counted under m_requestLock as each one asks for the old session's
  // end, read without a lock (CUploader::OpenCount).
  std::atomic<uint64_t> m_opens{0};
  platform::Event m_sendStarted{platform::EventKind::Auto};
  CGatedUploaderSite m_gatedSite;

 private:
  // Makes and connects the session of the stored request: true when it is connected.
  [[nodiscard]] bool OpenSession();
  // What one Send came to (the design's values).
  enum SendResult : int {
    kSendDone = 0,  // a packet sent, or nothing queued to send
    kSendFailed = 2,
    kSendDisconnected = -1,
    kSendNoSession = -111,
    kSendBadPacket = -112,  // a negative item count
  };
  [[nodiscard]] SendResult Send();
  // What one Poll came to (the design's values).
  enum PollResult : int {
    kPollPacket = 0,  // a server packet, handed to the site
    kPollNoSession = 1,
    kPollSessionEnded = 2,  // the session says no packet will come
    kPollNotConnected = 11,
    kPollNothingExpected = 12,  // the clip file and the relay send nothing back
    kPollFailed = -1,
    kPollNoPacket = -2,
  };
  [[nodiscard]] PollResult Poll();
  // Finishes and deletes the session (send thread only).
  void EndSession();
  // Tells the site of a failure of the session or connect that Open number `open` asked for,
  // unless a later Open has begun: that Open ended it, and the failure is no news to the owner.
  // The check and the site's call are one step under m_requestLock, so no Open begins between
  // them. The caller may hold the queue lock.
  void ReportFailure(uint64_t open);

  int m_bActive = 1;
  platform::CriticalSection m_queueLock;
  platform::CriticalSection m_sessionLock;
  // Taken last, and never across a blocking call: a Close may come while a send holds the queue
  // lock, and must reach the send's stop event at once. The site's OnUploaded of a failure runs
  // under it (ReportFailure); the capture window's only posts a message.
  platform::CriticalSection m_requestLock;
  // The owner's Open and Close calls, counted as they come (guarded by m_requestLock, and so is
  // posting the close request and setting or clearing the stop event beside it). A connect is
  // made only for the latest call: one taken up after a later Close makes no session, whichever
  // request the send thread sees first.
  uint64_t m_lastRequest = 0;
  uint64_t m_connectRequest = 0;  // the count of the Open whose connect is stored
  // The number (m_opens) of the Open whose connect the send thread took up last: the session made
  // from it, or its failed connect, is the one PutFrame and Send report about (queue lock).
  uint64_t m_sessionOpen = 0;
  // The gated site, or none when the capture window gave none.
  IUploaderSite* m_site;
  std::shared_ptr<platform::RequestQueue> m_sendRequests;
  // The sessions' stop event.
  platform::Event m_disconnect{platform::EventKind::Manual};
  platform::Event m_connected{platform::EventKind::Manual};
  Shared::MemPtr<char> m_address;
  Shared::MemPtr<char> m_user;
  Shared::MemPtr<char> m_password;
  Shared::MemPtr<char> m_channel;
  uint64_t m_lastPut = 0;
  std::unique_ptr<CFramePacket> m_connectPacket;
  std::deque<std::unique_ptr<CFrameItem>> m_queue;
  Codecs::CRateMeter m_rateMeter{CUploader::kRateInterval, CUploader::kRateIntervalMs};
  uint64_t m_connectTime = 0;
  UploaderSessionMaker m_maker;
  // Declared last: the session goes first, before anything it may still use.
  std::unique_ptr<CSession> m_session;
};

CUploader::CUploader(IUploaderSite* site, int kind, UploaderSessionMaker maker)
    : m_core(std::make_shared<UploaderCore>(site, kind, std::move(maker), m_sendWorker.Queue())) {
  std::shared_ptr<UploaderCore> core = m_core;
  if (m_sendWorker.Start([core](platform::RequestQueue& requests) { core->SendThread(requests); })) {
    m_core->m_sendStarted.Wait(kStartWaitMs);
    m_pollWorker.Start([core](platform::RequestQueue& requests) { core->PollThread(requests); });
  }
}

CUploader::~CUploader() {
  m_core->RequestClose();
  m_sendWorker.Stop();
  // The capture window is going: no thread of the uploader calls it from here on. A call in
  // progress is waited for within the poll thread's bound.
  EndWorker(m_pollWorker, &m_core->m_gatedSite.Gate(), m_stopWaitMs, "CUploader poll");
  EndWorker(m_sendWorker, nullptr, m_stopWaitMs, "CUploader send");
}

int CUploader::OnSenderConnected() { return m_core->OnSenderConnected(); }
bool CUploader::Open(const char* address, const char* user, const char* password, const char* channel,
                     std::unique_ptr<CFramePacket> packet) {
  return m_core->Open(address, user, password, channel, std::move(packet));
}
void CUploader::Close() { m_core->RequestClose(); }
bool CUploader::CanPutFrame() { return m_core->CanPutFrame(); }
int CUploader::PutFrame(std::unique_ptr<CFrameItem>& item) { return m_core->PutFrame(item); }
void CUploader::SetActive(int active) { m_core->SetActive(active); }
int CUploader::GetKind() const { return m_core->m_nKind; }
void CUploader::SetKind(int kind) { m_core->m_nKind = kind; }
int CUploader::QueuedCount() { return m_core->QueuedCount(); }
uint64_t CUploader::OpenCount() const { return m_core->m_opens.load(); }

void UploaderCore::RequestClose(bool opening) {
  platform::ScopedLock hold(m_requestLock);
  ++m_lastRequest;
  if (opening) ++m_opens;
  m_sendRequests->Post(kClose);
  m_connected.Reset();
  m_disconnect.Set();
}

bool UploaderCore::Open(const char* address, const char* user, const char* password, const char* channel,
                        std::unique_ptr<CFramePacket> packet) {
  // The Open counts as begun before it waits for a send in progress: from here on no failure of
  // the session it replaces reaches the site.
  RequestClose(true);
  platform::ScopedLock hold(m_queueLock);
  if (!packet || address == nullptr) return false;
  m_address.reset(Shared::DuplicateString(address));
  m_user.reset(Shared::DuplicateString(user));
  m_password.reset(Shared::DuplicateString(password));
  m_channel.reset(Shared::DuplicateString(channel));
  // The old session goes on the send thread, which finishes it first.
  m_connectPacket = std::move(packet);
  m_queue.clear();
  platform::ScopedLock requestHold(m_requestLock);
  m_connectRequest = ++m_lastRequest;
  m_sendRequests->Post(kConnect);
  return true;
}

bool UploaderCore::CanPutFrame() {
  Shared::LogScope("CUploader::CanPutFrame");
  platform::ScopedLock hold(m_queueLock);
  if (m_disconnect.IsSet()) return false;
  if (m_queue.size() > CUploader::kCanPutLimit) {
    Shared::LogLine("### FAILURE ### (%s:%i) %s\n", ".\\Capture\\Uploader", __LINE__,
                    "Uploader buffer overflow. done.");
    return false;
  }
  return true;
}

int UploaderCore::PutFrame(std::unique_ptr<CFrameItem>& item) {
  platform::ScopedLock hold(m_queueLock);
  if (m_disconnect.IsSet()) return CUploader::kPutDisconnected;
  if (!item) {
    const uint64_t now = CStopwatch::Now();
    if (static_cast<uint32_t>(now - m_lastPut) < CUploader::kKeepAliveMs) return 0;
    std::unique_ptr<CFrameItem> keepAlive(new (std::nothrow) CEmptyItem(kItemKeepAlive));
    if (!keepAlive) {
      ReportFailure(m_sessionOpen);
      return CUploader::kPutNoKeepAlive;
    }
    m_lastPut = CStopwatch::Now();
    if (m_queue.size() > CUploader::kPutLimit) {
      ReportFailure(m_sessionOpen);
      return CUploader::kPutQueueFull;
    }
    m_queue.push_back(std::move(keepAlive));
  } else {
    m_lastPut = CStopwatch::Now();
    if (m_queue.size() > CUploader::kPutLimit) {
      ReportFailure(m_sessionOpen);
      return CUploader::kPutQueueFull;
    }
    m_queue.push_back(std::move(item));
  }
  m_sendRequests->Post(kFramesQueued);
  return 0;
}

void UploaderCore::SetActive(int active) {
  uint32_t rate = 0;
  {
    platform::ScopedLock hold(m_queueLock);
    m_bActive = active;
    m_rateMeter.Reset();
    rate = m_rateMeter.GetBitRate();
  }
  if (m_site) m_site->OnUploaded(static_cast<int>(rate));
}

int UploaderCore::QueuedCount() {
  platform::ScopedLock hold(m_queueLock);
  return static_cast<int>(m_queue.size());
}

void UploaderCore::ReportFailure(uint64_t open) {
  if (!m_site) return;
  platform::ScopedLock hold(m_requestLock);
  if (open == m_opens.load()) m_site->OnUploaded(IUploaderSite::kUploadFailed);
}

void UploaderCore::EndSession() {
  platform::ScopedLock sessionHold(m_sessionLock);
  platform::ScopedLock hold(m_queueLock);
  if (!m_session) return;
  m_session->Finish();
  m_session.reset();
}

void UploaderCore::SendThread(platform::RequestQueue& requests) {
  m_sendStarted.Set();
  for (;;) {
    switch (requests.Take()) {
      // Send and OpenSession tell the site what it must know through OnUploaded; the thread goes
      // on either way.
      case kFramesQueued: static_cast<void>(Send()); break;
      case kConnect:
        m_connectTime = CStopwatch::Now();
        static_cast<void>(OpenSession());
        break;
      case kClose: EndSession(); break;
      default:  // the uploader's stop
        EndSession();
        return;
    }
  }
}

bool UploaderCore::OpenSession() {
  EndSession();
  // Copies, so that an Open meanwhile may replace the texts; a text not given stays none.
  std::string address, user, password, channel;
  bool haveUser = false, havePassword = false, haveChannel = false;
  UploaderSessionRequest request;
  uint64_t open = 0;
  {
    platform::ScopedLock hold(m_queueLock);
    platform::ScopedLock requestHold(m_requestLock);
    // This take serves every Open so far: their connects are one, the latest.
    m_sendRequests->Discard({kConnect});
    if (m_connectRequest != m_lastRequest) {
      // A Close came after the last Open: it stands, stop event and close request included, and
      // the connect is dropped without a word to the site, which asked for no session.
      m_connectPacket.reset();
      return false;
    }
    // The close requests and the stop event waiting now are older than the Open served here.
    m_disconnect.Reset();
    m_sendRequests->Discard({kClose});
    // No request came after that Open, so the count of Opens begun is its number.
    open = m_sessionOpen = m_opens.load();
    if (m_connectPacket && m_address) {
      address = m_address.get();
      haveUser = m_user != nullptr;
      havePassword = m_password != nullptr;
      haveChannel = m_channel != nullptr;
      user = haveUser ? m_user.get() : "";
      password = havePassword ? m_password.get() : "";
      channel = haveChannel ? m_channel.get() : "";
      request.packet = std::move(m_connectPacket);
    }
  }
  // The session is made and connected, and tells OnSenderConnected (the site's StartCapture),
  // with no uploader lock held: the capture window takes its own lock in StartCapture while its
  // user-interface thread, holding that lock, calls Open, Close and CanPutFrame.
  std::unique_ptr<CSession> session;
  if (request.packet && m_maker) {
    request.kind = m_nKind;
    request.uploader = this;
    request.site = m_site;
    request.address = address.c_str();
    request.user = haveUser ? user.c_str() : nullptr;
    request.password = havePassword ? password.c_str() : nullptr;
    request.channel = haveChannel ? channel.c_str() : nullptr;
    request.disconnect = &m_disconnect;
    session = m_maker(request);
  }
  const bool connected = session && session->IsConnected();
  {
    // A Close or Open that came meanwhile is waiting in its request and ends this session next.
    platform::ScopedLock sessionHold(m_sessionLock);
    platform::ScopedLock hold(m_queueLock);
    m_session = std::move(session);
    if (connected) {
      m_lastPut = CStopwatch::Now();
      m_connected.Set();
    }
  }
  if (!connected) ReportFailure(open);
  return connected;
}

UploaderCore::SendResult UploaderCore::Send() {
  int bytes = 0;
  uint64_t open = 0;
  {
    platform::ScopedLock hold(m_queueLock);
    m_rateMeter.BeginFrame();
    if (m_disconnect.IsSet()) return kSendDisconnected;
    if (!m_session) return kSendNoSession;
    open = m_sessionOpen;
    CFramePacket packet(m_nKind == kUploadClipFile ? kClipFileVersion : kNetworkVersion);
    bytes = TakePacketItems(m_queue, packet, static_cast<int64_t>(CStopwatch::Now() - m_connectTime));
    const int count = packet.GetCount();
    if (count == 0) return kSendDone;
    if (count < 0) {
      ReportFailure(open);
      return kSendBadPacket;
    }
    if (!m_session->SendFrame(&packet, &m_disconnect)) {
      ReportFailure(open);
      return kSendFailed;
    }
    if (!m_queue.empty()) m_sendRequests->Post(kFramesQueued);
  }
  if (m_disconnect.IsSet()) {
    ReportFailure(open);
    return kSendDisconnected;
  }
  int rate = 0;
  {
    platform::ScopedLock hold(m_queueLock);
    m_rateMeter.EndFrame(bytes);
    rate = m_bActive ? static_cast<int>(m_rateMeter.GetBitRate()) : 0;
  }
  if (m_site) m_site->OnUploaded(rate);
  return kSendDone;
}

void UploaderCore::PollThread(platform::RequestQueue& requests) {
  // Continuously while connected, otherwise every 50 ms: a poll that gets nothing leaves the
  // connected event clear.
  while (requests.Take(CUploader::kPollWaitMs, &m_connected) != platform::RequestQueue::kStopped)
    static_cast<void>(Poll());
}

UploaderCore::PollResult UploaderCore::Poll() {
  std::unique_ptr<CFramePacket> packet;
  {
    platform::ScopedLock sessionHold(m_sessionLock);
    m_connected.Reset();
    if (!m_session) return kPollNoSession;
    if (!m_session->IsConnected()) return kPollNotConnected;
    const int kind = m_nKind;
    if (kind == kUploadClipFile || kind == kUploadZprSource) return kPollNothingExpected;
    const int result = m_session->GetFrame(packet, &m_disconnect);
    if (result < 0) return kPollFailed;
    if (result > 0) {
      m_connected.Set();
      return kPollSessionEnded;
    }
    if (!packet) return kPollNoPacket;
    if (m_site) m_site->OnServerPacket(packet.get());
  }
  m_connected.Set();
  return kPollPacket;
}

}  // namespace Transport
