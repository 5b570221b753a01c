/*
 * Carries a viewer's frames over the object broker. Open binds three relay objects in turn: the
 * retranslator, whose OpenChannel yields the channel's ID, the channel, whose GetViewer yields the
 * viewer's ID, and the channel viewer, which is kept. Its events reach on_event_NewFrame on the
 * broker's thread, while the worker reads in InternalReceive. The two share one slot, m_Frame:
 * m_FrameFree lets an event fill it, m_FrameReady lets the worker empty it, and the stop event
 * ends both waits.
 */
#include "deskviewer/Engine/ZprNetworkLayer.h"

#include <cstring>
#include <new>

#include "deskviewer/Engine/Messages.h"
#include "kernel/base/Log.h"
#include "kernel/net/Handshaker.h"

namespace DeskViewer {

using ZPRKernel::AttributeList;
using ZPRKernel::RefPtr;

namespace {

// The refusals of the relay's OpenChannel that the log tells apart.
constexpr int kOpenNoSuchUser = -1;
constexpr int kOpenInvalidPassword = -2;

}  // namespace

std::shared_ptr<CNetworkLayer> CZPRNetworkLayer::Create(int bufferTime, int videoWanted, int audioEnabled,
                                                        const CConnectionParams* params, ObserverRef observer,
                                                        StopEventRef stop) {
  std::shared_ptr<CZPRNetworkLayer> layer(new (std::nothrow) CZPRNetworkLayer(
      bufferTime, videoWanted, audioEnabled, params, std::move(observer), std::move(stop)));
  if (!layer || !layer->Start()) return nullptr;
  return layer;
}

// The stop handle, the stop event and the pipe manager are each built from the one before, so
// their declaration order in the class matters. The base gets a copy of stop, not a move, because
// stop.get() is still read afterwards.
CZPRNetworkLayer::CZPRNetworkLayer(int bufferTime, int videoWanted, int audioEnabled,
                                   const CConnectionParams* params, ObserverRef observer, StopEventRef stop)
    : CNetworkLayer(bufferTime, videoWanted, audioEnabled, params, std::move(observer), stop),
      m_StopHandle(stop.get(), false),
      m_StopEvent(m_StopHandle),
      m_PipeManager(1, m_StopEvent) {
  // This program's version on this layer's connections only: a relay in the same process keeps its own.
  m_PipeManager.SetVersion(kViewerBrokerVersion);
  m_Frame.Reserve(256);
}

CZPRNetworkLayer::~CZPRNetworkLayer() {
  std::lock_guard<std::mutex> hold(m_StubLock);
  m_pViewerStub.Reset();
}

std::string CZPRNetworkLayer::BrokerAddress() {
  std::lock_guard<std::mutex> hold(ParamsLock());
  const CConnectionParams* params = GetParams();
  if (params == nullptr || params->Host() == nullptr) return "";
  return std::string(params->Host()) + ":" + std::to_string(params->port);
}

RefPtr<ZPRRelay::ChannelStub> CZPRNetworkLayer::ConnectToChannel() {
  ZPRKernel::LogScope log("CZPRNetworkLayer::ConnectToChannel");
  const std::string broker = BrokerAddress();
  std::string user, password, channel;
  {
    // The values are copied under the lock, so that the bind and the OpenChannel call below run
    // without it.
    std::lock_guard<std::mutex> hold(ParamsLock());
    const CConnectionParams* params = GetParams();
    if (params == nullptr || params->Host() == nullptr) return {};
    user = params->User();
    password = params->Password();
    channel = params->Channel();
  }
  RefPtr<ZPRRelay::RetranslatorStub> retranslator = ZPRRelay::BindStub<ZPRRelay::RetranslatorStub>(
      m_PipeManager, nullptr, broker.c_str(), ZPRRelay::kRetranslatorId, m_StopEvent);
  if (!retranslator) {
    if (ZPRKernel::GetLastHandshakeError() == ZPRKernel::kHandshakeVersionRefused) {
      ShowErrorMessage("ZPR", kInvalidVersionText);
    }
    ZPR_LOG_FAILURE(log, "Bind(pRetranslator). done.");
    return {};
  }
  AttributeList arguments;
  arguments.Set("user", user.c_str());
  arguments.Set("password", password.c_str());
  arguments.Set("channel_name", channel.c_str());
  AttributeList result;
  const int opened = retranslator->OpenChannel(arguments, result);
  retranslator.Reset();
  if (opened != 0) {
    ZPR_LOG_FAILURE(log, opened == kOpenInvalidPassword ? "Invalid password. done."
                         : opened == kOpenNoSuchUser    ? "No such user. done."
                                                        : "Unknown error. done.");
    return {};
  }
  const ZPRKernel::String id = result.Get("ID", "");
  RefPtr<ZPRRelay::ChannelStub> channelStub = ZPRRelay::BindStub<ZPRRelay::ChannelStub>(
      m_PipeManager, nullptr, broker.c_str(), id.GetBuffer(), m_StopEvent);
  if (!channelStub) {
    ZPR_LOG_FAILURE(log, "Bind(pChannelStub). done.");
    return {};
  }
  ZPR_LOG_STEP(log, "done.");
  return channelStub;
}

RefPtr<ZPRRelay::ChannelViewerStub> CZPRNetworkLayer::ConnectToCapturer() {
  ZPRKernel::LogScope log("CZPRNetworkLayer::ConnectToCapturer");
  RefPtr<ZPRRelay::ChannelStub> channel = ConnectToChannel();
  if (!channel) return {};
  AttributeList arguments;
  {
    std::lock_guard<std::mutex> hold(ParamsLock());
    // ConnectToChannel has let go of the parameters' lock, so they may have been released since
    // and are checked again.
    const CConnectionParams* params = GetParams();
    if (params == nullptr || params->Host() == nullptr) return {};
    // The names the relay's channel reads for a viewer.
    arguments.Set("u", params->User());
    arguments.Set("p", params->Password());
    arguments.Set("ch", params->Channel());
  }
  AttributeList result;
  const int got = channel->GetViewer(arguments, result);
  channel.Reset();
  if (got < 0) {
    ZPR_LOG_FAILURE(log, "0 > GetViewer. done.");
    return {};
  }
  const ZPRKernel::String id = result.Get("ID", "");
  // Of the three binds only this one passes the layer as the event sink. Events may therefore
  // arrive before Open has stored the stub, and the handlers here do not use m_pViewerStub.
  RefPtr<ZPRRelay::ChannelViewerStub> viewer = ZPRRelay::BindStub<ZPRRelay::ChannelViewerStub>(
      m_PipeManager, this, BrokerAddress().c_str(), id.GetBuffer(), m_StopEvent);
  if (!viewer) {
    ZPR_LOG_FAILURE(log, "Bind(pChannelViewerStub). done.");
    return {};
  }
  ZPR_LOG_STEP(log, "done.");
  return viewer;
}

int CZPRNetworkLayer::Open() {
  RefPtr<ZPRRelay::ChannelViewerStub> viewer = ConnectToCapturer();
  if (!viewer) return kBrokerOpenFailed;
  std::lock_guard<std::mutex> hold(m_StubLock);
  m_pViewerStub = viewer;
  return kBrokerOpenDone;
}

void CZPRNetworkLayer::Close(int) {
  RefPtr<ZPRRelay::ChannelViewerStub> viewer;
  {
    std::lock_guard<std::mutex> hold(m_StubLock);
    viewer = std::move(m_pViewerStub);
  }
  // The last reference lets go of the object: no event reaches this sink afterwards.
  viewer.Reset();
  ReleaseConnectionParams();
}

// The base call comes first, so that a worker woken by the event finds IsConnected false and
// returns kBrokerReadNotConnected. In the other order it could still find the layer connected and
// take the old content of m_Frame for a new frame.
int CZPRNetworkLayer::OnDisconnected() {
  EventSink::OnDisconnected();
  m_FrameReady.Set();
  return 0;
}

int CZPRNetworkLayer::OnConnected() { return EventSink::OnConnected(); }

int CZPRNetworkLayer::OnEvent(ZPRKernel::AsyncMessage& message) {
  // Every frame arrives as an event: per-frame lines.
  ZPRKernel::LogScope log("CZPRNetworkLayer::OnEvent", ZPRKernel::kLogLevelFrame);
  log.Printf("message code: %i.\n\n", message.GetCode());
  return EventSink::OnEvent(message);
}

int CZPRNetworkLayer::on_event_NewFrame(ZPRKernel::AsyncMessage& message) {
  ZPRKernel::LogScope log("CZPRNetworkLayer::on_event_NewFrame", ZPRKernel::kLogLevelFrame);
  // Passing this wait uses up m_FrameFree, an auto-reset event, and so claims the slot; it starts
  // set, so the first frame goes straight in. A result of 1 means the slot was free, and a timeout
  // that the worker has not yet taken the previous frame.
  const int woke = ZPRKernel::WaitForEither(m_StopEvent.GetHandle(), &m_FrameFree, kFrameFreeWaitMs);
  if (woke == platform::kWaitTimeout) {
    ZPR_LOG_FAILURE(log, "0 < retval. done.");
    return kNewFrameDropped;
  }
  if (woke != 1) {
    ZPR_LOG_FAILURE(log, "0 > retval. done.");
    return kNewFrameFailed;
  }
  ZPRKernel::Buffer& data = message.GetData();
  {
    std::lock_guard<std::mutex> hold(m_FrameLock);
    m_Frame.SetLength(0);
    if (m_Frame.Append(data.GetLength(), data.GetBytes()) != 0) {
      // The wait above used up m_FrameFree and the worker is not woken for this frame, so the slot
      // is given back here; otherwise the next event would time out.
      m_FrameFree.Set();
      return kNewFrameFailed;
    }
  }
  log.Printf("received frame: %i...\n", static_cast<int>(data.GetLength()));
  m_FrameReady.Set();
  return kNewFrameTaken;
}

// Waits with no limit of its own: a round that times out just starts another, until a frame, a
// disconnect or the stop event comes. On entry length is the buffer's size, on success the
// payload's.
int CZPRNetworkLayer::InternalReceive(uint8_t* buffer, uint32_t& length, uint32_t& time) {
  ZPRKernel::LogScope log("CZPRNetworkLayer::InternalReceive");
  if (buffer == nullptr) return kBrokerReadNoBuffer;
  int woke;
  do {
    woke = ZPRKernel::WaitForEither(m_StopEvent.GetHandle(), &m_FrameReady, kFrameReadyRoundMs);
  } while (woke == platform::kWaitTimeout);
  if (woke != 1) {
    log.Printf("WAIT_OBJECT_0 + 1 != dwRet: %i...\n", woke);
    return kBrokerReadStopped;
  }
  if (!IsConnected()) {
    ZPR_LOG_FAILURE(log, "!IsConnected. done.");
    return kBrokerReadNotConnected;
  }
  {
    std::lock_guard<std::mutex> hold(m_FrameLock);
    // The body is the time stamp and the payload, as the media session carries them.
    const uint32_t body = m_Frame.GetLength();
    // A body of 7 bytes is a 4-byte stamp and 3 bytes of payload. A body shorter than 4 counts as
    // an empty payload with stamp 0, which keeps the subtraction from wrapping round.
    const uint32_t payload = body >= 4 ? body - 4 : 0;
    if (payload > length) return kBrokerReadTooLong;
    uint32_t stamp = 0;
    if (body >= 4) m_Frame.ReadInt(stamp, 0);
    if (payload > 0) std::memcpy(buffer, m_Frame.GetBytes() + 4, payload);
    length = payload;
    time = stamp;
  }
  // Set only after the copy is done, since from here on the next event may overwrite m_Frame.
  m_FrameFree.Set();
  m_ReceiveWatch.Restart();
  return kBrokerReadDone;
}

}  // namespace DeskViewer
