/*
 * Binds a media session to its channel and carries frames between the two. A connector first opens
 * the channel on the retranslator, then asks the channel for a capturer or viewer object, and at
 * last binds a stub to that object's id. The link it returns pairs the stub with the event sink
 * that the broker's events arrive in: a capturer's sink switches the translation event, a viewer's
 * sink fills a frame queue. Every bind goes through the connector's one pipe manager and watches
 * its one stop event. A step that fails ends the attempt with null, and what was bound so far is
 * released on return.
 */
#include "relay/Server/BrokerConnector.h"

#include <new>

#include "kernel/base/Log.h"

namespace ZPRRelay {

using ZPRKernel::AttributeList;

namespace {

// The capturer's session learns from these events whether anybody watches.
class CapturerSink : public ZPRKernel::EventSink {
 public:
  // Only a reference to `translation` is kept, so the caller's event must outlive the sink and the
  // link that holds it.
  CapturerSink(const ZPRKernel::EventHandle& stop, ZPRKernel::ManualEvent& translation)
      : EventSink(stop), m_rTranslation(translation) {}
  // Code 1 says that nobody watches any more and is handled here. Every other code goes to the
  // base, and what the base hands on to HandleEvent counts as a sign that somebody watches.
  int OnEvent(ZPRKernel::AsyncMessage& message) override {
    if (message.GetCode() != 1) return EventSink::OnEvent(message);
    // The base logs the codes it dispatches; this one is ours, so it is logged here alike.
    ZPRKernel::LogScope log("OnEvent", ZPRKernel::kLogLevelFrame);
    log.Printf("message code: %i.\n\n", message.GetCode());
    return on_event_CanStop(message);
  }
  int HandleEvent(ZPRKernel::AsyncMessage& message) override { return on_event_CanStart(message); }

 private:
  int on_event_CanStart(ZPRKernel::AsyncMessage&) {
    m_rTranslation.Set();
    return 0;
  }
  int on_event_CanStop(ZPRKernel::AsyncMessage&) {
    m_rTranslation.Reset();
    return 0;
  }
  ZPRKernel::ManualEvent& m_rTranslation;
};

class CapturerLink : public FrameTarget {
 public:
  CapturerLink(const ZPRKernel::EventHandle& stop, ZPRKernel::ManualEvent& translation)
      : m_Sink(stop, translation) {}
  // A destructor's body runs before the members go, so the stub's reference is given up while the
  // sink is still whole.
  ~CapturerLink() override { m_pStub.Reset(); }
  // Uses m_pStub unchecked: ConnectCapturer gives out a link only once its stub is bound.
  int SendFrame(const ZPRKernel::Buffer& frame) override {
    ZPRKernel::AsyncMessage message(0, frame);
    return m_pStub->SendAsyncMessage(message);
  }
  CapturerSink m_Sink;  // declared first: it outlives the stub that calls it
  ZPRKernel::RefPtr<ChannelCapturerStub> m_pStub;
};

class ViewerLink : public FrameSource {
 public:
  ViewerLink(const ZPRKernel::EventHandle& stop, uint32_t keepAliveMs) : m_Site(stop, keepAliveMs) {}
  ~ViewerLink() override { m_pStub.Reset(); }
  int GetFrame(ZPRKernel::SharedBytes& frame, const ZPRKernel::EventHandle& stop) override {
    return m_Site.GetFrame(frame, stop);
  }
  void WriteThrough(ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe, const char* logScope) override {
    m_Site.WriteThrough(std::move(pipe), logScope);
  }
  uint32_t GetUse(uint64_t& idleMs) override { return m_Site.GetUse(idleMs); }
  void SetUseWindow(uint32_t ms) override { m_Site.SetUseWindow(ms); }
  // Declared before the stub for the same reason as the capturer's sink: members are destroyed in
  // reverse order.
  ReceiveSite m_Site;
  ZPRKernel::RefPtr<ChannelViewerStub> m_pStub;
};

ZPRKernel::String IdOf(const AttributeList& result) { return result.Get("ID", ""); }

}  // namespace

ReceiveSite::ReceiveSite(const ZPRKernel::EventHandle& stop, uint32_t keepAliveMs)
    : EventSink(stop), m_FrameBuffer(keepAliveMs) {}

// Clearing the queue wakes nobody: a GetFrame that is already waiting goes on until the pipe's
// broken event, the stop event or its time limit ends the wait.
int ReceiveSite::OnDisconnected() {
  EventSink::OnDisconnected();
  m_FrameBuffer.Clear();
  return 0;
}

int ReceiveSite::on_event_NewFrame(ZPRKernel::AsyncMessage& message) {
  ZPRKernel::LogScope log("ReceiveSite::on_event_NewFrame", ZPRKernel::kLogLevelFrame);
  // The frame's bytes stay where they are, shared with the channel's other viewers.
  const ZPRKernel::SharedBytes frame = message.ShareData();
  if (m_FrameBuffer.PutFrame(frame) != 0) {
    ZPR_LOG_FAILURE(log, "0 > m_FrameBuffer.PutFrame. done.");
    return kFrameNotQueued;
  }
  log.Printf("new frame: %i. done.\n", static_cast<int>(frame.GetLength()));
  return 0;
}

// Without this call m_pPipe stays null: IsBroken then answers false and GetFrame waits with no end
// event. m_pPipe has no lock, so set it before the session's thread asks for frames.
void ReceiveSite::WatchConnection(ZPRKernel::RefPtr<ZPRKernel::ClientPipe> pipe) {
  m_pPipe = std::move(pipe);
}

bool ReceiveSite::IsBroken() const { return m_pPipe && m_pPipe->GetBrokenEvent().IsSet(); }

// Translates the queue's results: kFrame (0) and kKeepAlive (1) both become 0, the keep-alive
// being told by its empty frame, and kNothingToWrite (2) becomes 1. The test for 2 must come
// first, as 2 would also pass `got >= 0`.
int ReceiveSite::GetFrame(ZPRKernel::SharedBytes& frame, const ZPRKernel::EventHandle& stop) {
  if (!IsConnected() || IsBroken()) return kNotConnected;
  const int got = m_FrameBuffer.GetFrame(frame, stop, m_pPipe ? &m_pPipe->GetBrokenEvent() : nullptr);
  if (got == FrameBuffer::kNothingToWrite) return 1;
  if (got >= 0) return 0;
  // kEnded does not tell which event fired, so the pipe is asked again: -2 for a broken
  // connection, -3 for a stop or a failed write through.
  return IsBroken() ? -2 : -3;
}

BrokerConnector::BrokerConnector(const char* brokerAddress, const ZPRKernel::EventHandle& stop,
                                 uint32_t keepAliveMs, ZPRKernel::RefPtr<ZPRKernel::LocalEndpoint> local,
                                 const std::shared_ptr<ZPRKernel::SlotGrant>& slots)
    : m_strBrokerAddress(brokerAddress), m_Stop(stop), m_nKeepAliveMs(keepAliveMs), m_PipeManager(1, m_Stop) {
  // The broker is this program's own, but a session never waits on it without bound.
  ZPRKernel::ConnectLimits limits;
  limits.connectMs = kRelayCallLimitMs;
  limits.handshakeMs = kRelayCallLimitMs;
  m_PipeManager.SetConnectLimits(limits);
  // The slots matter only with a local endpoint; without one they are ignored and the address is
  // reached over a socket.
  if (local) {
    m_PipeManager.SetLocalRoute(brokerAddress, std::move(local));
    m_PipeManager.SetSlotGrant(slots);
  }
}

BrokerConnector::~BrokerConnector() = default;

std::unique_ptr<ChannelConnector> BrokerConnector::Make(const char* brokerAddress,
                                                        const ZPRKernel::EventHandle& stop,
                                                        uint32_t keepAliveMs,
                                                        const std::shared_ptr<ZPRKernel::SlotGrant>&) {
  // Over a socket the broker's proxies are made by its connection threads, from its own slots.
  return std::unique_ptr<ChannelConnector>(new (std::nothrow)
                                               BrokerConnector(brokerAddress, stop, keepAliveMs));
}

ChannelConnectorFactory BrokerConnector::InProcess(ZPRKernel::RefPtr<ZPRKernel::LocalEndpoint> local) {
  // The endpoint is captured by value, so the factory holds its own reference and every connector
  // it makes shares that endpoint.
  return [local](const char* brokerAddress, const ZPRKernel::EventHandle& stop, uint32_t keepAliveMs,
                 const std::shared_ptr<ZPRKernel::SlotGrant>& slots) -> std::unique_ptr<ChannelConnector> {
    return std::unique_ptr<ChannelConnector>(
        new (std::nothrow) BrokerConnector(brokerAddress, stop, keepAliveMs, local, slots));
  };
}

ZPRKernel::RefPtr<ChannelStub> BrokerConnector::ConnectToChannel(const AttributeList& parameters) {
  ZPRKernel::LogScope log("Session::ConnectToChannel");
  AttributeList arguments;
  arguments.Set("user", parameters.Get("u", "").GetBuffer());
  arguments.Set("password", parameters.Get("p", "").GetBuffer());
  arguments.Set("channel_name", parameters.Get("ch", "").GetBuffer());
  AttributeList result;
  int opened = 0;
  {
    // The retranslator's stub lives only in this block; the return code and the id in `result` are
    // all that is needed afterwards.
    ZPRKernel::RefPtr<RetranslatorStub> retranslator = BindStub<RetranslatorStub>(
        m_PipeManager, nullptr, m_strBrokerAddress.GetBuffer(), kRetranslatorId, m_Stop);
    if (!retranslator) {
      ZPR_LOG_FAILURE(log, "Bind(pRetranslatorStub). done.");
      return ZPRKernel::RefPtr<ChannelStub>();
    }
    opened = retranslator->OpenChannel(arguments, result);
  }
  // The code only picks the log line. The caller gets null for a wrong password (-2) just as for
  // an unknown user (-1).
  if (opened != 0) {
    ZPR_LOG_FAILURE(log, opened == -2   ? "Invalid password. done."
                         : opened == -1 ? "No such user. done."
                                        : "Unknown error. done.");
    return ZPRKernel::RefPtr<ChannelStub>();
  }
  ZPRKernel::RefPtr<ChannelStub> channel = BindStub<ChannelStub>(
      m_PipeManager, nullptr, m_strBrokerAddress.GetBuffer(), IdOf(result).GetBuffer(), m_Stop);
  if (!channel) ZPR_LOG_FAILURE(log, "Bind(pChannelStub). done.");
  return channel;
}

std::unique_ptr<FrameTarget> BrokerConnector::ConnectCapturer(const AttributeList& parameters,
                                                              ZPRKernel::ManualEvent& translation) {
  ZPRKernel::LogScope log("Session::ConnectToCapturer");
  AttributeList result;
  {
    ZPRKernel::RefPtr<ChannelStub> channel = ConnectToChannel(parameters);
    if (!channel) return nullptr;
    AttributeList arguments;
    // The capturer request has keys of its own, so "u" is sent as "capturer"; ConnectViewer passes
    // the request's parameters on unchanged.
    arguments.Set("capturer", parameters.Get("u", "").GetBuffer());
    arguments.Set("password", parameters.Get("p", "").GetBuffer());
    if (channel->GetCapturer(arguments, result) < 0) {
      ZPR_LOG_FAILURE(log, "0 > GetCapturer. done.");
      return nullptr;
    }
  }
  // The link is made before the bind because the stub needs the sink's address. Being on the heap,
  // the sink keeps that address when the link is returned.
  std::unique_ptr<CapturerLink> link(new (std::nothrow) CapturerLink(m_Stop, translation));
  if (!link) return nullptr;
  link->m_pStub = BindStub<ChannelCapturerStub>(m_PipeManager, &link->m_Sink, m_strBrokerAddress.GetBuffer(),
                                                IdOf(result).GetBuffer(), m_Stop);
  if (!link->m_pStub) {
    ZPR_LOG_FAILURE(log, "Bind(pChannelCapturerStub). done.");
    return nullptr;
  }
  ZPRKernel::String translating;
  // Viewers may have been there before this sink was bound, so the state is asked for once. An
  // answer of "0" or a failed call leaves the event as it is and does not fail the connection.
  if (link->m_pStub->GetTranslation(translating) == 0 &&
      ZPRKernel::DecimalToInt(translating.GetBuffer()) != 0)
    translation.Set();
  return link;
}

std::unique_ptr<FrameSource> BrokerConnector::ConnectViewer(const AttributeList& parameters) {
  ZPRKernel::LogScope log("Session::ConnectToViewer");
  AttributeList result;
  {
    ZPRKernel::RefPtr<ChannelStub> channel = ConnectToChannel(parameters);
    if (!channel) return nullptr;
    if (channel->GetViewer(parameters, result) < 0) {
      ZPR_LOG_FAILURE(log, "0 > GetViewer. done.");
      return nullptr;
    }
  }
  std::unique_ptr<ViewerLink> link(new (std::nothrow) ViewerLink(m_Stop, m_nKeepAliveMs));
  if (!link) return nullptr;
  // Frames may arrive as soon as this bind succeeds, before the session first calls GetFrame; they
  // wait in the site's queue under its usual limit.
  link->m_pStub = BindStub<ChannelViewerStub>(m_PipeManager, &link->m_Site, m_strBrokerAddress.GetBuffer(),
                                              IdOf(result).GetBuffer(), m_Stop);
  if (!link->m_pStub) {
    ZPR_LOG_FAILURE(log, "Bind(pChannelViewerStub). done.");
    return nullptr;
  }
  // The session ends when its broker connection breaks, of which no event tells.
  link->m_Site.WatchConnection(link->m_pStub->GetClientPipe());
  return link;
}

}  // namespace ZPRRelay
