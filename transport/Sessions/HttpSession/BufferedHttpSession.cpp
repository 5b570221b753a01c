#include "transport/Sessions/HttpSession/BufferedHttpSession.h"

#include <algorithm>
#include <deque>
#include <new>

#include "platform/sync/CallGate.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"
#include "transport/Utils/EndWorker.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {

// State shared with the prefetch thread. A single lock covers the queue, the receive area, the
// pacing base, the clocks and reading the connection; the prefetch thread keeps it for each read
// and for a complete fill, which makes GetFrame wait until a fill is done.
struct CBufferedHttpSession::Prefetch {
  // The prefetch thread's requests, most urgent first.
  enum Request : int { kPrefill, kFetchMore };

  platform::CriticalSection lock;
  std::shared_ptr<platform::RequestQueue> requests;
  std::shared_ptr<ZPRKernel::Socket> transport;
  std::shared_ptr<const platform::Event> sessionStop;
  IPlayerSite* site = nullptr;
  platform::CallGate gate;  // of the site's OnBuffering
  int32_t packetVersion = 0;
  uint32_t bufferTime = kMinBufferTimeMs;
  Shared::MemPtr<uint8_t> receiveArea;
  uint32_t receiveCapacity = 0;
  uint64_t baseLocal = 0;
  uint64_t baseStamp = 0;
  platform::Event finished{platform::EventKind::Manual};
  bool endOfStream = false;
  // Set by a seek: reading ahead waits for the filling the next GetFrame asks for, even when it
  // was woken to fetch more just before the seek emptied the queue.
  bool refillPending = false;
  // A filling was asked for and has not begun: GetFrame, finding the queue still empty before
  // the prefetch thread took the lock, asks no second one (it would report 0 % again and restart
  // the pacing after the frames were already flowing).
  bool prefillAsked = false;
  std::deque<CBufferedFrame> queue;
  uint64_t packetTime = 0;
  uint64_t totalTime = 0;
  uint64_t highestTime = 0;

  bool Stopping() const { return requests->Stopping() || (sessionStop && sessionStop->IsSet()); }

  void Buffering(int percent) {
    if (site != nullptr) gate.Run([&] { site->OnBuffering(percent); });
  }

  uint64_t FirstTime() {
    Shared::LogScope("CBufferedHttpSession::GetFirstTime");
    for (const CBufferedFrame& frame : queue)
      if (frame.time != 0) {
        Shared::LogLine("%u nsec.\n", static_cast<unsigned>(frame.time));
        return frame.time;
      }
    return 0;
  }

  uint64_t LastTime() {
    Shared::LogScope("CBufferedHttpSession::GetLastTime");
    for (auto it = queue.rbegin(); it != queue.rend(); ++it)
      if (it->time != 0) {
        Shared::LogLine("%u nsec.\n", static_cast<unsigned>(it->time));
        return it->time;
      }
    return 0;
  }

  bool NotFull() {
    const uint64_t first = FirstTime();
    const uint64_t last = LastTime();
    return !(first != 0 && last != 0 && last - first >= bufferTime);
  }

  int Percent() {
    const uint64_t first = FirstTime();
    const uint64_t last = LastTime();
    if (first == 0 || last == 0 || bufferTime == 0) return 0;
    const uint32_t span = static_cast<uint32_t>(last - first);
    return static_cast<int>(std::min<uint64_t>(uint64_t{span} * 100 / bufferTime, 100));
  }

  // Reads one frame into the queue (under the lock): false at the end or on a failure.
  bool FetchOne() {
    const platform::Event* stop = sessionStop.get();
    uint32_t length = 0;
    if (transport->ReadInt(length, stop) != 4 || length > kMaxBufferedFrameBytes) return false;
    if (length > receiveCapacity) {
      Shared::MemPtr<uint8_t> grown(static_cast<uint8_t*>(Shared::MemAlloc(length, false)));
      if (!grown) return false;
      receiveArea = std::move(grown);
      receiveCapacity = length;
    }
    if (transport->Receive(receiveArea.get(), static_cast<int32_t>(length), stop) != static_cast<int>(length))
      return false;
    CBufferedFrame frame;
    frame.packet.reset(new (std::nothrow) CFramePacket(packetVersion));
    if (!frame.packet) return false;
    // A packet that does not parse completely keeps the items read before the error.
    frame.packet->Read(receiveArea.get(), static_cast<int>(length));
    const int64_t time = frame.packet->GetTime();
    frame.time = time < 0 ? 0 : static_cast<uint64_t>(time);
    if (Stopping()) return false;
    CSocketSession::FollowTimes(*frame.packet, packetTime, totalTime, highestTime);
    queue.push_back(std::move(frame));
    if (NotFull())
      requests->Post(kFetchMore);
    else
      requests->Discard({kFetchMore});
    return true;
  }

  // Fills the queue to the buffer time: 1 once full, or at the end with frames queued; 0 when
  // stopped or at the end with nothing queued.
  int Prefill() {
    platform::ScopedLock hold(lock);
    prefillAsked = false;
    if (Stopping()) return 0;
    refillPending = false;
    baseLocal = baseStamp = 0;
    Buffering(0);
    while (NotFull()) {
      if (Stopping()) return 0;
      if (!endOfStream && FetchOne()) {
        Buffering(Percent());
        continue;
      }
      endOfStream = true;
      return queue.empty() ? 0 : 1;
    }
    return 1;
  }

  void Run(platform::RequestQueue& taken) {
    for (bool reading = true; reading;) {
      switch (taken.Take(platform::kInfinite, const_cast<platform::Event*>(sessionStop.get()))) {
        case kPrefill: reading = Prefill() != 0; break;
        case kFetchMore: {
          platform::ScopedLock hold(lock);
          if (refillPending) break;
          if (!endOfStream && !FetchOne()) endOfStream = true;
          reading = !(endOfStream && queue.empty());
          break;
        }
        default:  // stopped, by the session or its owner
          reading = false;
          break;
      }
    }
    finished.Set();
  }
};

CBufferedHttpSession::CBufferedHttpSession(IPlayerSite* site, int sender, const char* url,
                                           std::shared_ptr<const platform::Event> stop,
                                           CFramePacket* connectPacket, uint32_t bufferTimeMs,
                                           const RawHttpLimits& limits)
    : CRawHttpSession(nullptr, site, sender, url, stop.get(), connectPacket, limits),
      m_prefetch(std::make_shared<Prefetch>()) {
  Prefetch& p = *m_prefetch;
  p.requests = m_worker.Queue();
  p.transport = m_pTransport;
  p.sessionStop = std::move(stop);
  p.site = site;
  p.packetVersion = m_nPacketVersion;
  p.bufferTime = std::max(bufferTimeMs, kMinBufferTimeMs);
  if (!m_bConnected) {
    p.finished.Set();
    return;
  }
  std::shared_ptr<Prefetch> shared = m_prefetch;
  if (!m_worker.Start([shared](platform::RequestQueue& requests) { shared->Run(requests); })) {
    m_ErrorText.Format("Can't create prefetch thread.");
    m_bConnected = 0;
    p.finished.Set();
  }
}

CBufferedHttpSession::~CBufferedHttpSession() {
  m_worker.Stop();
  // Wakes a read the prefetch thread is blocked in.
  if (m_pTransport) m_pTransport->Close();
  EndWorker(m_worker, &m_prefetch->gate, kPrefetchStopWaitMs, "CBufferedHttpSession");
}

uint32_t CBufferedHttpSession::GetBufferTime() const { return m_prefetch->bufferTime; }

int CBufferedHttpSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  Prefetch& p = *m_prefetch;
  packet.reset();
  CBufferedFrame frame;
  uint32_t waitMs = 0;
  {
    platform::ScopedLock hold(p.lock);
    if ((stop && stop->IsSet()) || p.Stopping()) return kStopped;
    if (p.finished.IsSet()) return m_ErrorText.FormatWithCode(1, "End of stream."), kStreamEnded;
    if (p.queue.empty()) {
      if (!p.prefillAsked) p.prefillAsked = m_worker.Post(Prefetch::kPrefill);
      packet.reset(new (std::nothrow) CFramePacket(m_nPacketVersion));
      return packet ? 0 : kNoMemory;
    }
    frame = std::move(p.queue.front());
    p.queue.pop_front();
    if (!frame.packet) return kFrameWithoutPacket;
    if (p.NotFull()) m_worker.Post(Prefetch::kFetchMore);
    if ((p.baseLocal != 0 || p.baseStamp != 0) && frame.time != 0) {
      const uint64_t now = CStopwatch::Now();
      const int64_t lead =
          static_cast<int64_t>(frame.time - p.baseStamp) - static_cast<int64_t>(now - p.baseLocal);
      if (lead > CSocketSession::kPacingJumpMs || lead < -CSocketSession::kPacingJumpMs) {
        // A jump in the stream's time stamps, ahead or back, as the socket session meets it:
        // pacing starts again from this frame instead of holding the player that long.
        p.baseLocal = now;
        p.baseStamp = frame.time;
      } else if (lead > 0) {
        waitMs = static_cast<uint32_t>(lead);
      }
    } else if (frame.time != 0) {
      p.baseLocal = CStopwatch::Now();
      p.baseStamp = frame.time;
    }
  }
  // The pacing wait happens outside the lock, so the prefetch thread can fill meanwhile.
  if (waitMs > 0 &&
      platform::WaitAny({&m_worker.Queue()->StopEvent(), const_cast<platform::Event*>(p.sessionStop.get()),
                         const_cast<platform::Event*>(stop)},
                        waitMs) >= 0)
    return kStopped;
  packet = std::move(frame.packet);
  return 0;
}

int CBufferedHttpSession::GetTimes(uint64_t& furthest, uint64_t& duration, uint64_t& position) {
  Prefetch& p = *m_prefetch;
  platform::ScopedLock hold(p.lock);
  furthest = p.highestTime;
  duration = p.totalTime;
  position = p.queue.empty() ? p.packetTime : p.queue.front().time & 0xFFFFFFFFu;
  return 0;
}

int CBufferedHttpSession::SeekToTime(int64_t timeMs, int64_t& actualMs) {
  Prefetch& p = *m_prefetch;
  platform::ScopedLock hold(p.lock);
  p.queue.clear();
  // Reading resumes with a new filling, asked for by the next GetFrame.
  m_worker.Discard({Prefetch::kFetchMore});
  p.refillPending = true;
  return CRawHttpSession::SeekToTime(timeMs, actualMs);
}

}  // namespace Transport
