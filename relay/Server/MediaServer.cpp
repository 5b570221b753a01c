#include "relay/Server/MediaServer.h"

#include <new>
#include <string>

#include "platform/core/Clock.h"

#include "kernel/broker/ThreadStart.h"
#include "kernel/net/Socket.h"
#include "kernel/net/WaitingRoom.h"
#include "relay/Server/MediaRequest.h"

namespace ZPRRelay {
namespace {

bool IsResource(const ZPRKernel::String& resource, const char* name) { return resource == name; }

// A name a peer sent is logged as at most this many characters.
constexpr size_t kLoggedNameChars = 64;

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

int Session::OnStart() {
  if (!m_pPipe) {
    ZPRKernel::LogScope log("Session::OnStart");
    ZPR_LOG_FAILURE(log, "NULL == m_pPipe. done.");
    return kNoPipe;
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
  const ViewEnd end = RunViewLoop(*m_pPipe, GetStopEvent(), *viewer, log);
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
                   static_cast<unsigned long long>(platform::NowMs() - start), DescribeViewEnd(end));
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
  // Every slot the session will need, or none: a session that held its own slot while it
  // waited for its proxy's would, in a crowd, leave every session waiting for slots that only
  // the others' leaving frees.
  const std::shared_ptr<ZPRKernel::SlotGrant> slots = ZPRKernel::SlotGrant::Take(kSessionSlots, m_Timings.slotReserve);
  if (!slots) {
    // Dropping the pipe closes the connection without a byte.
    ZPR_LOG_FAILURE(log, "no thread slots for a session. done.");
    return kNoSession;
  }
  if (m_Timings.descriptorReserve != 0 &&
      ZPRKernel::FreeDescriptors() < m_Timings.descriptorReserve + kSessionDescriptors) {
    ZPR_LOG_FAILURE(log, "no descriptors for a session beside the broker's. done.");
    return kNoSession;
  }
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
