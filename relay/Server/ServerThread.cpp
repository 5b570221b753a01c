/*
 * Runs the relay on one thread, which owns the broker's pipe manager and starts the media server
 * on a thread of its own. The media port is opened first; only when it listens is the retranslator
 * published and the broker's accept loop entered, and that loop holds the thread until the stop
 * event is set. Teardown then goes in a fixed order: retranslator, media server, in-process
 * endpoint. Other threads learn the outcome through an event and an atomic port, and read the
 * media server's counts under a lock. The control code at the end creates, registers and starts
 * that thread, and undoes those steps when one fails.
 */
#include "relay/Server/ServerThread.h"

#include <new>

#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"
#include "kernel/broker/ObjectServer.h"
#include "kernel/broker/ThreadStart.h"
#include "relay/Objects/Retranslator.h"
#include "relay/Server/BrokerConnector.h"
#include "relay/Server/MediaServer.h"
#include "relay/Stubs/RelayStubs.h"

namespace ZPRRelay {

ZPRKernel::String MakeListenText(const char* host, uint32_t port) {
  ZPRKernel::String text;
  text.Format("protocol=\"tcp\" address=\"%s:%u\" ", host, port);
  return text;
}

ServerThread::ServerThread(const char* mediaListen, const char* brokerListen, const char* host,
                           ServerOptions options)
    : m_strMediaListen(mediaListen),
      m_strBrokerListen(brokerListen),
      m_strHost(host),
      m_Options(std::move(options)),
      m_PipeManager(16, GetStopEvent()) {}

namespace {

constexpr uint32_t kListenWaitMs = 5000;
constexpr uint32_t kListenPollMs = 20;

// Polls `listening(ms)` for a port until it answers, `finished` is set (the accept loop could
// not listen and ended) or the time is up: the port, or 0.
template <class Listening>
uint16_t WaitForPort(Listening listening, const ZPRKernel::EventHandle& finished,
                     uint32_t ms = kListenWaitMs) {
  // Time is counted in whole steps: `ms` = 50 asks up to three times (at 0, 20 and 40), and `ms` =
  // 0 returns 0 without asking.
  for (uint32_t waited = 0; waited < ms; waited += kListenPollMs) {
    if (const uint16_t port = listening(kListenPollMs)) return port;
    if (finished.IsSet()) return 0;
  }
  return 0;
}

}  // namespace

bool ServerThread::WaitListening(uint32_t ms, uint16_t& mediaPort, uint16_t& brokerPort) {
  brokerPort =
      WaitForPort([&](uint32_t step) { return m_PipeManager.WaitListening(step); }, GetFinishedEvent(), ms);
  // The broker port opens only after this event is set, so once a broker port was found the wait
  // ends at once. It matters when the broker wait ended without one.
  m_evMediaDecided.Wait(ms);
  // Still 0 when the media port could not listen or is not decided yet; both output ports are
  // written even when the result is false.
  mediaPort = m_nMediaPort.load();
  return brokerPort != 0 && mediaPort != 0;
}

int ServerThread::ThreadProc() {
  ZPRKernel::LogScope log("ServerThread::ThreadProc");
  ZPRKernel::ObjectServer objectServer(m_PipeManager);

  const ZPRKernel::AttributeList brokerListen(m_strBrokerListen.GetBuffer());
  const ZPRKernel::AttributeList mediaListen(m_strMediaListen.GetBuffer());
  ZPRKernel::ObjectAddress address;
  address.m_Protocol = brokerListen.Get("protocol", "");
  address.m_Address = brokerListen.Get("address", "");
  address.m_ObjectType = RetranslatorStub::kObjectType;
  address.m_ObjectId = kRetranslatorId;

  // Only the port is taken from the listen text (80 if it names no address); the host that callers
  // are given comes from m_strHost.
  const ZPRKernel::NetAddress mediaAt(mediaListen.Get("address", "0.0.0.0:80").GetBuffer());
  ZPRKernel::String mediaAddress;
  mediaAddress.Format("%s:%u", m_strHost.GetBuffer(), mediaAt.GetPort());

  auto* retranslator = new (std::nothrow) Retranslator(address, objectServer, mediaAddress.GetBuffer(),
                                                       m_Options.web, m_Options.availabilityLimitMs);
  if (retranslator == nullptr) {
    // Each way out sets this event, or WaitListening would sit out its whole time.
    m_evMediaDecided.Set();
    return kNoRetranslator;
  }

  const ZPRKernel::NetAddress brokerAt(address.m_Address.GetBuffer());
  ZPRKernel::String brokerAddress;
  brokerAddress.Format("127.0.0.1:%u", brokerAt.GetPort());
  // The sessions reach the broker in process: no socket, no connection threads.
  ZPRKernel::RefPtr<ZPRKernel::LocalEndpoint> local = m_PipeManager.OpenLocalEndpoint();
  ChannelConnectorFactory connectors = local ? BrokerConnector::InProcess(local) : &BrokerConnector::Make;
  auto* mediaServer = new (std::nothrow) MediaServer(m_strMediaListen.GetBuffer(), brokerAddress.GetBuffer(),
                                                     std::move(connectors), m_Options.timings);
  if (mediaServer == nullptr) {
    m_evMediaDecided.Set();
    retranslator->FreeAndWait();
    return kNoMediaServer;
  }
  ZPRKernel::ThreadList threads;
  threads.Register(mediaServer);
  {
    std::lock_guard<std::mutex> hold(m_MediaLock);
    m_pMediaServer = ZPRKernel::RefPtr<MediaServer>(mediaServer);
  }
  ZPRKernel::StartKernelThread(*mediaServer);
  m_nMediaPort = WaitForPort([&](uint32_t ms) { return mediaServer->GetListenPort(ms); },
                             mediaServer->GetFinishedEvent());
  // Set after the port is stored, so a thread that wakes here reads the final value.
  m_evMediaDecided.Set();

  int result = 0;
  if (m_nMediaPort == 0) {
    ZPR_LOG_FAILURE(log, "the media port cannot be listened on. done.");
    result = kNotListening;
  } else {
    // By now the media port listens, so whoever reaches the broker can already connect to the
    // media address.
    retranslator->Publish();
    m_PipeManager.SetBrokerShare(m_Options.brokerShare);
    // Connections waiting for their handshake leave half the broker's descriptor reserve free
    // (the media port's waiting ones leave all of it): when descriptors run short, a silent one
    // gives way to a newcomer rather than take what a connection's thread and a login need.
    ZPRKernel::FirstMessageRules handshake;
    handshake.keepFreeDescriptors = m_Options.timings.descriptorReserve / 2;
    m_PipeManager.SetFirstMessage(handshake);
    // Blocks in the accept loop until the stop event is set, which is why the share and handshake
    // rules are put in place before it.
    if (m_PipeManager.StartListenComposite(m_strBrokerListen.GetBuffer()) < 0) {
      ZPR_LOG_FAILURE(log, "the broker port cannot be listened on. done.");
      result = kNotListening;
    }
  }
  // Reached after a normal stop and after either port failed alike. Clients that do not end in
  // time are only logged, and the teardown goes on.
  retranslator->Stop();
  if (retranslator->FreeAndWait() != 0)
    ZPR_LOG_FAILURE(log, "the retranslator's clients did not end in time.");
  threads.Close();
  {
    std::lock_guard<std::mutex> hold(m_MediaLock);
    m_pMediaServer.Reset();
  }
  // Closed after the media server, whose sessions reach the broker through it.
  if (local) local->Close();
  ZPR_LOG_STEP(log, "done.");
  return result;
}

// Defined here because the header only forward-declares MediaServer, and releasing the member's
// reference needs the full type.
ServerThread::~ServerThread() = default;

GivenWayCounts ServerThread::GetGivenWay() {
  GivenWayCounts counts;
  {
    // Held over all four reads so that ThreadProc cannot drop its reference between them. Before
    // the media server exists and after it is gone, these counts stay 0.
    std::lock_guard<std::mutex> hold(m_MediaLock);
    if (m_pMediaServer) {
      counts.mediaWaiting = m_pMediaServer->GetWaitingGivenWay();
      counts.sessions = m_pMediaServer->GetEvictedCount();
      counts.sessionsHeld = m_pMediaServer->GetSessionCount();
      counts.sessionsComingBack = m_pMediaServer->GetEvictionsInFlight();
    }
  }
  counts.brokerWaiting = m_PipeManager.GetWaitingGivenWay();
  counts.brokerConnections = m_PipeManager.GetAcceptedGivenWay();
  counts.brokerThreads = m_PipeManager.GetAcceptedThreads();
  return counts;
}

int ServerControl::StartServer(uint32_t localServerPort, const ServerOptions& options) {
  // The relay's threads share few malloc arenas in whatever program runs it.
  ZPRKernel::BoundMallocArenas();
  const ZPRKernel::String mediaListen = MakeListenText("0.0.0.0", localServerPort);
  // The broker takes the next port up: media on 8080 puts it on 8081.
  const ZPRKernel::String brokerListen = MakeListenText("0.0.0.0", localServerPort + 1);
  auto* thread =
      new (std::nothrow) ServerThread(mediaListen.GetBuffer(), brokerListen.GetBuffer(), "0.0.0.0", options);
  if (thread == nullptr) return kNoMemory;
  m_pServerThread = ZPRKernel::RefPtr<ServerThread>(thread);
  if (m_Threads.Register(thread) != 0) {
    thread->Release();  // the reference meant for its procedure, which never runs
    m_pServerThread.Reset();
    return kNotStarted;
  }
  if (ZPRKernel::StartKernelThread(*thread) < 0) {
    // Taken out of the list again so that a later close does not wait for a thread that never ran.
    m_Threads.RemoveByValue(thread);
    m_pServerThread.Reset();
    return kNotStarted;
  }
  return 0;
}

int ServerControl::RestartServer(uint32_t localServerPort, const ServerOptions& options) {
  // The old thread goes first because it may hold the very ports the new one needs. If the start
  // then fails, no server is left running, and the cause is folded into kNotStarted, kNoMemory
  // included.
  CloseServerThread();
  return StartServer(localServerPort, options) == 0 ? 0 : kNotStarted;
}

void ServerControl::CloseServerThread() {
  m_Threads.Close();
  m_pServerThread.Reset();
}

}  // namespace ZPRRelay
