#pragma once
// The relay's listener for media connections. Each accepted connection gets a Session thread
// that reads the request and then takes a capturer's frames ("/startc") or sends a viewer its
// frames ("/startv"); every session reaches its channel on its own (see ChannelConnector).
//
// Sessions are made on behalf of network peers. Each takes every thread slot it needs (its own
// and its channel object's proxy) at once, and only while the broker's reserve stays free; when
// they are not there the connection is closed at once, as every refusal is. So a crowd past the
// relay's capacity is served or refused without waiting, and the broker goes on answering.
//
// The places are shared by every address, viewers' and capturers' sessions alike, and a viewer
// need not show a password (a channel without one admits anybody), so a full relay does not
// simply refuse: who gives way is decided by fair share across addresses
// (platform/core/FairShare.h). A newcomer from an address under its share takes the place of the
// address holding most, and there a viewer goes before a capture session: the viewer whose
// program read least of what its channel sent it lately, then a capture session whose channel
// nobody watches. A newcomer from an address at or above its share takes only the place of one of
// its own address's sessions that read nothing lately; an address within its share keeps its
// places, and viewers behind one address translation are never refused for their number while
// they read. The session that gives way is stopped, not waited for: the newcomer takes its places
// at once, lent from the broker's reserve until the ended session's come back
// (kEvictionsInFlight such sessions at most).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"
#include "kernel/base/ObjectList.h"
#include "kernel/base/String.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/PipeListener.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/net/SocketPipe.h"
#include "relay/Server/ChannelConnector.h"
#include "platform/core/FairShare.h"
#include "relay/Server/MediaTimings.h"

namespace ZPRRelay {

class MediaServer;

class Session : public ZPRKernel::Thread {
 public:
  // Takes a reference to the pipe; its thread's slot, and those of its proxies, come from `slots`
  // (HasSlot() tells whether it got one).
  Session(MediaServer* server, ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe,
          const std::shared_ptr<ZPRKernel::SlotGrant>& slots);

  // What the session makes of its place, for deciding who gives way (see MediaServer). Any thread.
  platform::PlaceHolder DescribePlace(uint64_t now);
  // The session's thread slots, which come back once it and its proxy have ended.
  std::weak_ptr<ZPRKernel::SlotGrant> GetSlots() const { return m_pSlots; }
  // Ends the session so that a newcomer gets its places; its log line says so.
  void Evict();

 protected:
  // 0, or kNoPipe, or kNoDescriptor (the process is out of descriptors).
  static constexpr int kNoPipe = -1;
  static constexpr int kNoDescriptor = -2;
  int OnStart() override;
  // 0 a role ran, 1 the resource was refused, kNoConnector (also RunRoles).
  static constexpr int kNoConnector = -1;
  int ThreadProc() override;

 private:
  int RunRoles(ZPRKernel::LogScope& log);
  void DoCapture(ChannelConnector& connector, ZPRKernel::LogScope& log);
  void DoView(ChannelConnector& connector, ZPRKernel::LogScope& log);

  ZPRKernel::RefPtr<ZPRKernel::SocketPipe> m_pPipe;
  MediaServer* m_pMediaServer;
  std::shared_ptr<ZPRKernel::SlotGrant> m_pSlots;
  ZPRKernel::AttributeList m_Parameters;
  // Capturer sessions only: signalled whenever somebody is watching the channel.
  ZPRKernel::ManualEvent m_evTranslation{false};
  // The viewer's frame source while DoView runs, and whether a capturer's session runs, for
  // DescribePlace.
  std::mutex m_SourceLock;
  FrameSource* m_pViewerSource = nullptr;
  bool m_bCapturing = false;
  const std::string m_strPeer;
  const uint64_t m_nStartMs;
  std::atomic<bool> m_bEvicted{false};
};

class MediaServer : public ZPRKernel::Thread, public ZPRKernel::PipeListener {
 public:
  // listenText: "protocol=\"tcp\" address=\"host:port\"" (port 0: any free port);
  // brokerAddress: "127.0.0.1:port" of this program's object broker.
  MediaServer(const char* listenText, const char* brokerAddress, ChannelConnectorFactory connectors,
              MediaTimings timings = {});
  ~MediaServer() override;

  // Called by the accept loop: 0 ok, or one of these.
  static constexpr int kNoPipe = -1;
  static constexpr int kNoSession = -2;  // no memory or not every thread slot it needs
  static constexpr int kSessionNotStarted = -3;
  int OnNewConnection(ZPRKernel::SocketPipe* pipe, const ZPRKernel::EventHandle& stop) override;
  // Broker binds are not served here: kBindsNotServed.
  static constexpr int kBindsNotServed = -1;
  int OnNewClientPipe(ZPRKernel::ClientPipe* pipe, int type, std::unique_ptr<ZPRKernel::Message> message,
                      const ZPRKernel::EventHandle& stop) override;
  // A session that ended by itself leaves the list (and frees its thread slot).
  void RemoveSession(Session* session);

  // The port the accept loop listens on, waiting up to `ms` for it: 0 when it could not listen.
  uint16_t GetListenPort(uint32_t ms = 5000) { return m_PipeManager.WaitListening(ms); }
  const char* GetBrokerAddress() const { return m_strBrokerAddress.GetBuffer(); }
  const MediaTimings& GetTimings() const { return m_Timings; }
  const ChannelConnectorFactory& GetConnectors() const { return m_Connectors; }
  uint32_t GetSessionCount() { return m_Sessions.GetCount(); }
  // Sessions ended so far to give their places to newcomers.
  uint32_t GetEvictedCount() const { return m_nEvicted.load(); }
  // Connections closed so far, still sending their request, to give their place to newcomers.
  uint64_t GetWaitingGivenWay() const { return m_PipeManager.GetWaitingGivenWay(); }
  // Sessions ended for newcomers whose places have not come back yet: while there are
  // kEvictionsInFlight of them, a newcomer to a full pool is refused.
  uint32_t GetEvictionsInFlight();

 protected:
  // The accept loop (the pipe manager's plain one); ends when the stop event is set, then stops
  // every session.
  int ThreadProc() override;

 private:
  void CloseSessions();
  // Every thread slot and descriptor a session needs beside the broker's reserve, less what is
  // lent for `inFlight` ended sessions whose places are still coming back, or null with what is
  // missing in *missing.
  std::shared_ptr<ZPRKernel::SlotGrant> TakePlaces(const char** missing, uint32_t inFlight = 0);
  // Ends the session that gives way to a newcomer from `address` (see above) and takes its places
  // at once: them, or null when nobody gives way (or too many ended sessions' places are still
  // coming back). Never waits.
  std::shared_ptr<ZPRKernel::SlotGrant> TakeGivenPlaces(const std::string& address, ZPRKernel::LogScope& log);

  ZPRKernel::String m_strListenAddress;
  ZPRKernel::String m_strBrokerAddress;
  ChannelConnectorFactory m_Connectors;
  MediaTimings m_Timings;
  ZPRKernel::PipeManager m_PipeManager;  // shares the thread's stop event
  ZPRKernel::ThreadList m_Sessions;
  std::atomic<uint32_t> m_nEvicted{0};
  // The places of sessions ended for newcomers, until they have come back (changed by the accept
  // loop only).
  std::mutex m_InFlightLock;
  std::vector<std::weak_ptr<ZPRKernel::SlotGrant>> m_InFlight;
};

}  // namespace ZPRRelay
