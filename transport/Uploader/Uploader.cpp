#include "transport/Uploader/Uploader.h"

#include <string>

#include "TarvoXIE/Shared/LogHook.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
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
    if (!packet.AddItem(item)) break;
    queue.front().release();
    queue.pop_front();
  }
  return bytes;
}

CUploader::CUploader(Capture::IUploaderSite* site, int kind, UploaderSessionMaker maker)
    : m_nKind(kind), m_site(site), m_maker(std::move(maker)) {
  m_lastPut = CStopwatch::Now();
  if (m_sendThread.Start([this] { SendThread(); })) {
    m_sendStarted.Wait(kStartWaitMs);
    m_pollThread.Start([this] { PollThread(); });
  }
}

CUploader::~CUploader() {
  RequestClose();
  m_stop.Set();
  m_pollThread.Finish(m_stopWaitMs, "CUploader poll");
  m_sendThread.Finish(m_stopWaitMs, "CUploader send");
  platform::ScopedLock sessionHold(m_sessionLock);
  platform::ScopedLock hold(m_queueLock);
  m_session.reset();
  m_connectPacket.reset();
  m_queue.clear();
}

int CUploader::OnSenderConnected() { return m_site ? m_site->StartCapture() : -1; }

void CUploader::RequestClose() {
  m_closeRequest.Set();
  m_connected.Reset();
  m_disconnect.Set();
}

void CUploader::Close() { RequestClose(); }

int CUploader::Open(const char* address, const char* user, const char* password, const char* channel,
                    std::unique_ptr<CFramePacket> packet) {
  RequestClose();
  platform::ScopedLock hold(m_queueLock);
  if (!packet || address == nullptr) return 0;
  m_address.reset(TarvoXIE::DuplicateString(address));
  m_user.reset(TarvoXIE::DuplicateString(user));
  m_password.reset(TarvoXIE::DuplicateString(password));
  m_channel.reset(TarvoXIE::DuplicateString(channel));
  // The old session goes on the send thread, which finishes it first.
  m_connectPacket = std::move(packet);
  m_queue.clear();
  m_connectRequest.Set();
  return 1;
}

int CUploader::CanPutFrame() {
  TarvoXIE::LogScope("CUploader::CanPutFrame");
  platform::ScopedLock hold(m_queueLock);
  if (m_disconnect.IsSet()) return 0;
  if (m_queue.size() > kCanPutLimit) {
    TarvoXIE::LogLine("### FAILURE ### (%s:%i) %s\n", ".\\Capture\\Uploader", __LINE__,
                      "Uploader buffer overflow. done.");
    return 0;
  }
  return 1;
}

int CUploader::PutFrame(CFrameItem* item) {
  platform::ScopedLock hold(m_queueLock);
  if (m_disconnect.IsSet()) return -1;
  std::unique_ptr<CFrameItem> keepAlive;
  if (item == nullptr) {
    const uint64_t now = CStopwatch::Now();
    if (static_cast<uint32_t>(now - m_lastPut) < kKeepAliveMs) return 0;
    keepAlive.reset(new (std::nothrow) CEmptyItem(kItemKeepAlive));
    if (!keepAlive) {
      if (m_site) m_site->OnUploaded(-1);
      return -2;
    }
    item = keepAlive.get();
  }
  m_lastPut = CStopwatch::Now();
  if (m_queue.size() > kPutLimit) {
    if (m_site) m_site->OnUploaded(-1);
    return -3;
  }
  m_queue.emplace_back(item);
  keepAlive.release();
  m_framesQueued.Set();
  return 0;
}

void CUploader::SetActive(int active) {
  uint32_t rate = 0;
  {
    platform::ScopedLock hold(m_queueLock);
    m_bActive = active;
    m_rateMeter.Reset();
    rate = m_rateMeter.GetBitRate();
  }
  if (m_site) m_site->OnUploaded(static_cast<int>(rate));
}

int CUploader::QueuedCount() {
  platform::ScopedLock hold(m_queueLock);
  return static_cast<int>(m_queue.size());
}

void CUploader::EndSession() {
  platform::ScopedLock sessionHold(m_sessionLock);
  platform::ScopedLock hold(m_queueLock);
  if (!m_session) return;
  m_session->Finish();
  m_session.reset();
}

void CUploader::SendThread() {
  m_sendStarted.Set();
  for (;;) {
    const int which = platform::WaitAny({&m_stop, &m_framesQueued, &m_connectRequest, &m_closeRequest},
                                        platform::kInfinite);
    if (which == 1) {
      Send();
    } else if (which == 2) {
      m_connectTime = CStopwatch::Now();
      OpenSession();
    } else if (which == 3) {
      EndSession();
    } else {
      EndSession();
      return;
    }
  }
}

int CUploader::OpenSession() {
  EndSession();
  // Copies, so that an Open meanwhile may replace the texts.
  std::string address, user, password, channel;
  UploaderSessionRequest request;
  {
    platform::ScopedLock hold(m_queueLock);
    m_disconnect.Reset();
    m_closeRequest.Reset();
    if (m_connectPacket && m_address) {
      address = m_address.get();
      user = m_user ? m_user.get() : "";
      password = m_password ? m_password.get() : "";
      channel = m_channel ? m_channel.get() : "";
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
    request.user = m_user ? user.c_str() : nullptr;
    request.password = m_password ? password.c_str() : nullptr;
    request.channel = m_channel ? channel.c_str() : nullptr;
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
  if (!connected && m_site) m_site->OnUploaded(-1);
  return connected ? 1 : 0;
}

int CUploader::Send() {
  int bytes = 0;
  {
    platform::ScopedLock hold(m_queueLock);
    m_rateMeter.BeginFrame();
    if (m_disconnect.IsSet()) return -1;
    if (!m_session) return -111;
    CFramePacket packet(m_nKind == kUploadClipFile ? kClipFileVersion : kNetworkVersion);
    bytes = TakePacketItems(m_queue, packet, static_cast<int64_t>(CStopwatch::Now() - m_connectTime));
    const int count = packet.GetCount();
    if (count == 0) return 0;
    if (count < 0) {
      if (m_site) m_site->OnUploaded(-1);
      return -112;
    }
    if (!m_session->SendFrame(&packet, &m_disconnect)) {
      if (m_site) m_site->OnUploaded(-1);
      return 2;
    }
    if (!m_queue.empty()) m_framesQueued.Set();
  }
  if (m_disconnect.IsSet()) {
    if (m_site) m_site->OnUploaded(-1);
    return -1;
  }
  int rate = 0;
  {
    platform::ScopedLock hold(m_queueLock);
    m_rateMeter.EndFrame(bytes);
    rate = m_bActive ? static_cast<int>(m_rateMeter.GetBitRate()) : 0;
  }
  if (m_site) m_site->OnUploaded(rate);
  return 0;
}

void CUploader::PollThread() {
  for (;;) {
    const int which = platform::WaitAny({&m_stop, &m_connected}, kPollWaitMs);
    if (which == 0 || which == platform::kWaitFailed) return;
    Poll();
  }
}

int CUploader::Poll() {
  std::unique_ptr<CFramePacket> packet;
  {
    platform::ScopedLock sessionHold(m_sessionLock);
    m_connected.Reset();
    if (!m_session) return 1;
    if (!m_session->IsConnected()) return 11;
    if (m_nKind == kUploadClipFile || m_nKind == kUploadZprSource) return 12;
    const int result = m_session->GetFrame(packet, &m_disconnect);
    if (result < 0) return -1;
    if (result > 0) {
      m_connected.Set();
      return 2;
    }
    if (!packet) return -2;
    if (m_site) m_site->OnServerPacket(packet.get());
  }
  m_connected.Set();
  return 0;
}

}  // namespace Transport
