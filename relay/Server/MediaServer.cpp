#include "relay/Server/MediaServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <new>
#include <string>

#include "kernel/broker/ThreadStart.h"
#include "kernel/net/Socket.h"
#include "kernel/net/WaitingRoom.h"
#include "platform/core/Clock.h"
#include "relay/Server/MediaRequest.h"

namespace ZPRRelay {
namespace {

bool IsResource(const ZPRKernel::String& resource, const char* name) { return resource == name; }

// A name a peer sent is logged as at most this many characters.
constexpr size_t kLoggedNameChars = 64;
std::string PeerOf(const ZPRKernel::RefPtr<ZPRKernel::SocketPipe>& pipe) {
  ZPRKernel::TcpSocket* socket = pipe ? pipe->GetSocket() : nullptr;
  const char* peer = socket != nullptr ? socket->GetPeerName() : nullptr;
  return peer != nullptr ? peer : "";
}

// Within an address, viewers give way before capture sessions.
constexpr uint32_t kViewerRank = 0;
constexpr uint32_t kCaptureRank = 1;

}  // namespace

Session::Session(MediaServer* server, ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe,
                 const std::shared_ptr<ZPRKernel::SlotGrant>& slots)
    : Thread(slots, server->GetStopEvent(), 0),
      m_pPipe(std::move(pipe)),
      m_pMediaServer(server),
      m_pSlots(slots),
      m_strPeer(PeerOf(m_pPipe)),
      m_nStartMs(platform::NowMs()) {
  // Until its password has been checked the session works for anybody (DoCapture and DoView
  // raise the level once it has).
  LogAsPeerEvents();
}

platform::PlaceHolder Session::DescribePlace(uint64_t now) {
  platform::PlaceHolder place;
  place.address = m_strPeer;
  place.heldMs = now > m_nStartMs ? now - m_nStartMs : 0;
  std::lock_guard<std::mutex> hold(m_SourceLock);
  if (m_bCapturing) {
    // A capturer sends as its channel's viewers ask (one frame in many seconds with none), so
    // what it sends is no measure: a watched channel's capturer is in use.
    place.rank = kCaptureRank;
    place.use = m_evTranslation.IsSet() ? platform::kFullUse : 0;
  } else if (m_pViewerSource != nullptr) {
    place.rank = kViewerRank;
    place.use = m_pViewerSource->GetUse(place.idleMs);
  } else {
    // Still reading its request or reaching its channel: it has a window's time to begin.
    place.rank = kViewerRank;
    place.idleMs = place.heldMs;
    place.mayGiveWay = place.heldMs >= m_pMediaServer->GetTimings().useWindowMs;
  }
  return place;
}

void Session::Evict() {
  m_bEvicted = true;
  Stop();
}

int Session::OnStart() {
  if (!m_pPipe) {
    ZPRKernel::LogScope log("Session::OnStart");
    ZPR_LOG_FAILURE(log, "NULL == m_pPipe. done.");
    return kNoPipe;
  }
  if (ZPRKernel::TcpSocket* socket = m_pPipe->GetSocket()) {
    // A peer that takes nothing of a write is let go after this long, whatever the listener's
    // own limit is.
    socket->SetSendLimit(m_pMediaServer->GetTimings().sendLimitMs);
    // What the system holds for a viewer that does not read has a bound, and such a viewer shows
    // as one within a few frames (left to itself the system grows it to megabytes).
    const int sendBuffer = static_cast<int>(kSessionSendBufferBytes);
    const int fd = socket->GetDescriptorForPoll();
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }
  // Every wait of the session on its connection also watches the stop event, whose descriptor
  // is made here, at admission: a relay out of descriptors refuses the newcomer now rather than
  // drop it, or a viewer it already serves, at a later wait.
  if (GetStopEvent().GetHandle() == nullptr || GetStopEvent().GetHandle()->Fd() < 0) {
    ZPRKernel::LogScope log("Session::OnStart");
    ZPR_LOG_FAILURE(log, "no descriptor for the stop event: connection refused. done.");
    return kNoDescriptor;
  }
  return 0;
}

int Session::ThreadProc() {
  ZPRKernel::LogScope log("Session::ThreadProc");
  const int result = RunRoles(log);
  ZPR_LOG_STEP(log, "done.");
  // The pipe closes with its last reference; drop ours before the session leaves the list.
  m_pPipe.Reset();
  if (!GetStopEvent().IsSet()) m_pMediaServer->RemoveSession(this);
  return result;
}

int Session::RunRoles(ZPRKernel::LogScope& log) {
  ZPRKernel::String header;
  const int read =
      ReadRequestHeader(*m_pPipe, GetStopEvent(), m_pMediaServer->GetTimings().headerDeadlineMs, header);
  log.Printf("Request Header: %s\n", header.GetBuffer() ? header.GetBuffer() : "");
  if (read == kHeaderLate) {
    // The client never finished its request: nothing it asked for is served.
    ZPR_LOG_FAILURE(log, "request header not complete in time. done.");
    return 1;
  }
  ParseParameters(header.GetBuffer(), m_Parameters);
  const ZPRKernel::String resource = GetRequestedFile(header.GetBuffer(), log);
  log.Printf("Requested resource: %s\n", resource.GetBuffer() ? resource.GetBuffer() : "");

  const bool capture = IsResource(resource, "/startc");
  if (!capture && !IsResource(resource, "/startv")) return 1;

  std::unique_ptr<ChannelConnector> connector = m_pMediaServer->GetConnectors()(
      m_pMediaServer->GetBrokerAddress(), GetStopEvent(), m_pMediaServer->GetTimings().keepAliveMs, m_pSlots);
  if (!connector) {
    ZPR_LOG_FAILURE(log, "NULL == m_pPipeManager. done.");
    return kNoConnector;
  }
  if (capture)
    DoCapture(*connector, log);
  else
    DoView(*connector, log);
  return 0;
}

void Session::DoCapture(ChannelConnector& connector, ZPRKernel::LogScope& log) {
  ZPR_LOG_STEP(log, "Attempt to ConnectToCapturer...");
  std::unique_ptr<FrameTarget> capturer = connector.ConnectCapturer(m_Parameters, m_evTranslation);
  if (!capturer) {
    ZPR_LOG_FAILURE(log, "NULL == pChannelCapturerStub. done.");
    return;
  }
  // The channel took the capturer's password: from here on the lines are the owner's.
  ZPRKernel::SetThreadLogCeiling(ZPRKernel::kLogLevelKernel);
  {
    std::lock_guard<std::mutex> hold(m_SourceLock);
    m_bCapturing = true;
  }
  RunCaptureLoop(*m_pPipe, GetStopEvent(), m_evTranslation, *capturer,
                 m_pMediaServer->GetTimings().idleCaptureWaitMs, log);
  {
    std::lock_guard<std::mutex> hold(m_SourceLock);
    m_bCapturing = false;
  }
  ZPR_LOG_STEP(log, "attempt to delete pChannelCapturerStub...");
  capturer.reset();
  ZPR_LOG_STEP(log, "done.");
}

void Session::DoView(ChannelConnector& connector, ZPRKernel::LogScope& log) {
  ZPR_LOG_STEP(log, "Attempt to ConnectToViewer...");
  std::unique_ptr<FrameSource> viewer = connector.ConnectViewer(m_Parameters);
  if (!viewer) {
    ZPR_LOG_FAILURE(log, "NULL == pChannelViewerStub. done.");
    return;
  }
  // A viewer the channel admitted may be anybody (a channel without a viewer password takes
  // every viewer), so the session's lines stay per-event lines; one line at the default level
  // tells of the whole session when it ends.
  const uint64_t start = platform::NowMs();
  viewer->SetUseWindow(m_pMediaServer->GetTimings().useWindowMs);
  {
    std::lock_guard<std::mutex> hold(m_SourceLock);
    m_pViewerSource = viewer.get();
  }
  const ViewEnd end = RunViewLoop(*m_pPipe, GetStopEvent(), *viewer, log);
  {
    std::lock_guard<std::mutex> hold(m_SourceLock);
    m_pViewerSource = nullptr;
  }
  ZPR_LOG_STEP(log, "attempt to delete pChannelViewerStub...");
  viewer.reset();
  ZPR_LOG_STEP(log, "done.");
  const int ceiling = ZPRKernel::GetThreadLogCeiling();
  ZPRKernel::SetThreadLogCeiling(ZPRKernel::kLogLevelKernel);
  {
    ZPRKernel::LogScope summary("Session::DoView");
    summary.Printf("viewer \"%s\" of channel \"%s\": %llu ms, %s.\n",
                   ZPRKernel::QuotedForLog(m_Parameters.Get("u", "").GetBuffer(), kLoggedNameChars).c_str(),
                   ZPRKernel::QuotedForLog(m_Parameters.Get("ch", "").GetBuffer(), kLoggedNameChars).c_str(),
                   static_cast<unsigned long long>(platform::NowMs() - start),
                   end == ViewEnd::kStopped && m_bEvicted ? "it gave its place to a newcomer by fair share"
                                                          : DescribeViewEnd(end));
  }
  ZPRKernel::SetThreadLogCeiling(ceiling);
}

MediaServer::MediaServer(const char* listenText, const char* brokerAddress,
                         ChannelConnectorFactory connectors, MediaTimings timings)
    : m_strListenAddress(listenText),
      m_strBrokerAddress(brokerAddress),
      m_Connectors(std::move(connectors)),
      m_Timings(timings),
      m_PipeManager(0, GetStopEvent()) {}

MediaServer::~MediaServer() { CloseSessions(); }

int MediaServer::ThreadProc() {
  // A connection waits for its request without a thread, and without the broker's descriptors.
  ZPRKernel::FirstMessageRules request;
  request.end = &RequestHeadEnd;
  request.maxBytes = kMaxRequestHeaderBytes;
  request.deadlineMs = m_Timings.headerDeadlineMs;
  request.keepFreeDescriptors = m_Timings.descriptorReserve;
  m_PipeManager.SetFirstMessage(request);
  m_PipeManager.SetListener(this);
  const int result = m_PipeManager.StartListen(m_strListenAddress.GetBuffer());
  m_PipeManager.SetListener(nullptr);
  CloseSessions();
  return result;
}

int MediaServer::OnNewConnection(ZPRKernel::SocketPipe* pipe, const ZPRKernel::EventHandle&) {
  ZPRKernel::LogScope log("MediaServer::OnNewConnection");
  if (pipe == nullptr) {
    ZPR_LOG_FAILURE(log, "NULL == pPipe. done.");
    return kNoPipe;
  }
  const char* missing = "";
  std::shared_ptr<ZPRKernel::SlotGrant> slots = TakePlaces(&missing);
  if (!slots) {
    log.Printf("%s.\n", missing);
    slots = TakeGivenPlaces(PeerOf(ZPRKernel::RefPtr<ZPRKernel::SocketPipe>(pipe)), log);
  }
  // Without them, dropping the pipe closes the connection without a byte.
  if (!slots) return kNoSession;
  auto* session = new (std::nothrow) Session(this, ZPRKernel::RefPtr<ZPRKernel::SocketPipe>(pipe), slots);
  if (session == nullptr) return kNoSession;
  if (!session->HasSlot()) {
    session->Release();
    return kNoSession;
  }
  if (m_Sessions.Register(session) != 0) {
    session->Release();
    return kNoSession;
  }
  // The list holds its own reference now; the constructor's one belongs to the running thread.
  if (ZPRKernel::StartKernelThread(*session) < 0) {
    m_Sessions.RemoveByValue(session);
    return kSessionNotStarted;
  }
  return 0;
}

int MediaServer::OnNewClientPipe(ZPRKernel::ClientPipe*, int, std::unique_ptr<ZPRKernel::Message>,
                                 const ZPRKernel::EventHandle&) {
  return kBindsNotServed;
}

void MediaServer::RemoveSession(Session* session) { m_Sessions.RemoveByValue(session); }

std::shared_ptr<ZPRKernel::SlotGrant> MediaServer::TakePlaces(const char** missing, uint32_t inFlight) {
  // Every slot the session will need, or none: a session that held its own slot while it
  // waited for its proxy's would, in a crowd, leave every session waiting for slots that only
  // the others' leaving frees.
  const uint32_t lentSlots = std::min(inFlight * kSessionSlots, m_Timings.slotReserve);
  std::shared_ptr<ZPRKernel::SlotGrant> slots =
      ZPRKernel::SlotGrant::Take(kSessionSlots, m_Timings.slotReserve - lentSlots);
  if (!slots) {
    *missing = "no thread slots for a session";
    return nullptr;
  }
  const uint32_t lentDescriptors = std::min(inFlight * kSessionDescriptors, m_Timings.descriptorReserve);
  if (m_Timings.descriptorReserve != 0 &&
      ZPRKernel::FreeDescriptors() < m_Timings.descriptorReserve - lentDescriptors + kSessionDescriptors) {
    *missing = "no descriptors for a session beside the broker's";
    return nullptr;
  }
  return slots;
}

std::shared_ptr<ZPRKernel::SlotGrant> MediaServer::TakeGivenPlaces(const std::string& address,
                                                                   ZPRKernel::LogScope& log) {
  // Only this loop changes the list, under its lock, so that the count can be read elsewhere.
  {
    std::lock_guard<std::mutex> hold(m_InFlightLock);
    std::erase_if(m_InFlight, [](const std::weak_ptr<ZPRKernel::SlotGrant>& slots) { return slots.expired(); });
  }
  if (m_InFlight.size() >= kEvictionsInFlight) {
    ZPR_LOG_FAILURE(log, "the places of sessions ended for newcomers are still coming back: connection refused. done.");
    return nullptr;
  }
  const uint64_t now = platform::NowMs();
  std::vector<ZPRKernel::RefPtr<Session>> sessions;
  std::vector<platform::PlaceHolder> holders;
  {
    ZPRKernel::ScopedLock lock(m_Sessions.GetLock());
    for (auto* node = m_Sessions.First(); node != nullptr; node = m_Sessions.Next(node)) {
      auto* session = dynamic_cast<Session*>(node->object);
      if (session == nullptr || session->GetStopEvent().IsSet()) continue;
      sessions.emplace_back(session);
      holders.push_back(session->DescribePlace(now));
    }
  }
  const platform::GiveWay choice = platform::ChooseWhoGivesWay(holders, address);
  if (choice.outcome == platform::GiveWay::Outcome::kRefused) {
    ZPR_LOG_FAILURE(log, "every session is within its address's share or in use: connection refused. done.");
    return nullptr;
  }
  ZPRKernel::RefPtr<Session> chosen = sessions[choice.holder];
  log.Printf("a session of an address %s, using %u/1000 of its place, gives it up.\n",
             choice.outcome == platform::GiveWay::Outcome::kOwnAddress ? "at its share" : "over its share",
             holders[choice.holder].use);
  chosen->Evict();
  // A stopped session leaves the list to whoever closes it: this is its closer. Its places come
  // back once its thread and its viewer object's proxy have let go of them, within milliseconds;
  // meanwhile the newcomer has them lent from the broker's reserve.
  m_Sessions.RemoveByValue(chosen.Get());
  uint32_t lent = 0;
  {
    std::lock_guard<std::mutex> hold(m_InFlightLock);
    m_InFlight.push_back(chosen->GetSlots());
    lent = static_cast<uint32_t>(m_InFlight.size());
  }
  ++m_nEvicted;
  const char* missing = "";
  std::shared_ptr<ZPRKernel::SlotGrant> slots = TakePlaces(&missing, lent);
  if (!slots) log.Printf("%s even with the ended session's places lent: connection refused. done.\n", missing);
  return slots;
}

uint32_t MediaServer::GetEvictionsInFlight() {
  std::lock_guard<std::mutex> hold(m_InFlightLock);
  return static_cast<uint32_t>(std::count_if(m_InFlight.begin(), m_InFlight.end(),
                                             [](const std::weak_ptr<ZPRKernel::SlotGrant>& slots) { return !slots.expired(); }));
}

void MediaServer::CloseSessions() {
  // Stop them all first, so that they end together rather than one close time-out after another.
  {
    ZPRKernel::ScopedLock lock(m_Sessions.GetLock());
    for (auto* node = m_Sessions.First(); node != nullptr; node = m_Sessions.Next(node))
      if (auto* thread = dynamic_cast<ZPRKernel::Thread*>(node->object)) thread->Stop();
  }
  m_Sessions.Close();
}

}  // namespace ZPRRelay
