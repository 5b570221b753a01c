#include "relay/Server/MediaServer.h"

#include <sys/socket.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>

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
// How often the accept loop looks whether an ended session's places are back.
constexpr uint32_t kEvictionPollMs = 2;

}  // namespace

Session::Session(MediaServer* server, ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe,
                 const std::shared_ptr<ZPRKernel::SlotGrant>& slots)
    : Thread(slots, server->GetStopEvent(), 0),
      m_pPipe(std::move(pipe)),
      m_pMediaServer(server),
      m_pSlots(slots) {
  // Until its password has been checked the session works for anybody (DoCapture and DoView
  // raise the level once it has).
  LogAsPeerEvents();
}

uint64_t Session::GetStalledSinceMs() {
  std::lock_guard<std::mutex> hold(m_SourceLock);
  return m_pViewerSource ? m_pViewerSource->GetStalledSinceMs() : 0;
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
  RunCaptureLoop(*m_pPipe, GetStopEvent(), m_evTranslation, *capturer,
                 m_pMediaServer->GetTimings().idleCaptureWaitMs, log);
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
                   end == ViewEnd::kStopped && m_bEvicted ? "it read nothing and a newcomer took its place"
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
    slots = TakeIdlestPlaces(log);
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

std::shared_ptr<ZPRKernel::SlotGrant> MediaServer::TakePlaces(const char** missing) {
  // Every slot the session will need, or none: a session that held its own slot while it
  // waited for its proxy's would, in a crowd, leave every session waiting for slots that only
  // the others' leaving frees.
  std::shared_ptr<ZPRKernel::SlotGrant> slots =
      ZPRKernel::SlotGrant::Take(kSessionSlots, m_Timings.slotReserve);
  if (!slots) {
    *missing = "no thread slots for a session";
    return nullptr;
  }
  if (m_Timings.descriptorReserve != 0 &&
      ZPRKernel::FreeDescriptors() < m_Timings.descriptorReserve + kSessionDescriptors) {
    *missing = "no descriptors for a session beside the broker's";
    return nullptr;
  }
  return slots;
}

std::shared_ptr<ZPRKernel::SlotGrant> MediaServer::TakeIdlestPlaces(ZPRKernel::LogScope& log) {
  const uint64_t now = platform::NowMs();
  ZPRKernel::RefPtr<Session> idlest;
  uint64_t idlestSince = 0;
  {
    ZPRKernel::ScopedLock lock(m_Sessions.GetLock());
    for (auto* node = m_Sessions.First(); node != nullptr; node = m_Sessions.Next(node)) {
      auto* session = dynamic_cast<Session*>(node->object);
      if (session == nullptr || session->GetStopEvent().IsSet()) continue;
      const uint64_t since = session->GetStalledSinceMs();
      if (since == 0 || now < since + m_Timings.idleViewerMs) continue;
      if (!idlest || since < idlestSince) {
        idlest = ZPRKernel::RefPtr<Session>(session);
        idlestSince = since;
      }
    }
  }
  if (!idlest) {
    ZPR_LOG_FAILURE(log, "every session reads: connection refused. done.");
    return nullptr;
  }
  log.Printf("a viewer that read nothing for %llu ms gives its place.\n",
             static_cast<unsigned long long>(now - idlestSince));
  idlest->Evict();
  // A stopped session leaves the list to whoever closes it: this is its closer.
  m_Sessions.RemoveByValue(idlest.Get());
  ++m_nEvicted;
  // Its slots come back once its thread and its viewer object's proxy have ended and let go of
  // them; the descriptors with its connection.
  const uint64_t deadline = now + kEvictionWaitMs;
  idlest->GetFinishedEvent().Wait(kEvictionWaitMs);
  idlest.Reset();
  const char* missing = "";
  for (;;) {
    if (std::shared_ptr<ZPRKernel::SlotGrant> slots = TakePlaces(&missing)) return slots;
    if (platform::NowMs() >= deadline || GetStopEvent().IsSet()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kEvictionPollMs));
  }
  ZPR_LOG_FAILURE(log, "the ended session's places did not come back in time. done.");
  return nullptr;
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
