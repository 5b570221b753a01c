#include "transport/Sessions/HttpSession/BufferedHttpSession.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "TarvoXIE/Shared/LogHook.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {

CBufferedHttpSession::CBufferedHttpSession(IPlayerSite* site, int sender, const char* url,
                                           const platform::Event* stop, CFramePacket* connectPacket,
                                           uint32_t bufferTimeMs, const HttpLimits& limits)
    : CRawHttpSession(nullptr, site, sender, url, stop, connectPacket, limits),
      m_nBufferTime(std::max(bufferTimeMs, kMinBufferTimeMs)) {
  if (!m_bConnected) {
    m_Finished.Set();
    return;
  }
  try {
    m_Thread = std::thread([this] { PrefetchThread(); });
  } catch (const std::system_error&) {
    m_ErrorText.Format("Can't create prefetch thread.");
    m_bConnected = 0;
    m_Finished.Set();
    return;
  }
  m_Started.Wait(kPrefetchStopWaitMs);
}

CBufferedHttpSession::~CBufferedHttpSession() {
  m_Stop.Set();
  // Wakes a read the prefetch thread is blocked in.
  if (m_pTransport) m_pTransport->Close();
  if (m_Thread.joinable()) {
    if (!m_Finished.Wait(kPrefetchStopWaitMs))
      TarvoXIE::LogLine("Prefetch thread still running after %u ms.\n", kPrefetchStopWaitMs);
    // Its socket is closed and its waits end with the stop event, so it ends soon.
    m_Thread.join();
  }
}

bool CBufferedHttpSession::Stopping() const { return m_Stop.IsSet() || (m_pStop && m_pStop->IsSet()); }

uint64_t CBufferedHttpSession::FirstTime() {
  TarvoXIE::LogScope("CBufferedHttpSession::GetFirstTime");
  for (const CBufferedFrame& frame : m_Queue)
    if (frame.time != 0) {
      TarvoXIE::LogLine("%u nsec.\n", static_cast<unsigned>(frame.time));
      return frame.time;
    }
  return 0;
}

uint64_t CBufferedHttpSession::LastTime() {
  TarvoXIE::LogScope("CBufferedHttpSession::GetLastTime");
  for (auto it = m_Queue.rbegin(); it != m_Queue.rend(); ++it)
    if (it->time != 0) {
      TarvoXIE::LogLine("%u nsec.\n", static_cast<unsigned>(it->time));
      return it->time;
    }
  return 0;
}

bool CBufferedHttpSession::NotFull() {
  const uint64_t first = FirstTime();
  const uint64_t last = LastTime();
  return !(first != 0 && last != 0 && last - first >= m_nBufferTime);
}

int CBufferedHttpSession::Percent() {
  const uint64_t first = FirstTime();
  const uint64_t last = LastTime();
  if (first == 0 || last == 0 || m_nBufferTime == 0) return 0;
  const uint32_t span = static_cast<uint32_t>(last - first);
  return static_cast<int>(std::min<uint64_t>(uint64_t{span} * 100 / m_nBufferTime, 100));
}

bool CBufferedHttpSession::FetchOne() {
  uint32_t length = 0;
  if (m_pTransport->ReadInt(length, m_pStop) != 4 || length > kMaxBufferedFrameBytes) return false;
  if (length > m_nReceiveCapacity) {
    TarvoXIE::MemPtr<uint8_t> grown(static_cast<uint8_t*>(TarvoXIE::MemAlloc(length, false)));
    if (!grown) return false;
    m_pReceiveArea = std::move(grown);
    m_nReceiveCapacity = length;
  }
  if (m_pTransport->Receive(m_pReceiveArea.get(), static_cast<int32_t>(length), m_pStop) != static_cast<int>(length))
    return false;
  CBufferedFrame frame;
  frame.packet.reset(new (std::nothrow) CFramePacket(m_nPacketVersion));
  if (!frame.packet) return false;
  // A packet that does not parse completely keeps the items read before the error.
  frame.packet->Read(m_pReceiveArea.get(), static_cast<int>(length));
  const int64_t time = frame.packet->GetTime();
  frame.time = time < 0 ? 0 : static_cast<uint64_t>(time);
  if (Stopping()) return false;
  FollowTimes(*frame.packet);
  m_Queue.push_back(std::move(frame));
  if (NotFull())
    m_FetchMore.Set();
  else
    m_FetchMore.Reset();
  return true;
}

int CBufferedHttpSession::Prefill() {
  platform::ScopedLock hold(m_Buffer);
  if (Stopping()) return 0;
  m_bRefillPending = false;
  m_nBaseLocal = m_nBaseStamp = 0;
  if (m_pPlayerSite) m_pPlayerSite->OnBuffering(0);
  while (NotFull()) {
    if (Stopping()) return 0;
    if (!m_bEndOfStream && FetchOne()) {
      if (m_pPlayerSite) m_pPlayerSite->OnBuffering(Percent());
      continue;
    }
    m_bEndOfStream = true;
    return m_Queue.empty() ? 0 : 1;
  }
  return 1;
}

void CBufferedHttpSession::PrefetchThread() {
  m_Started.Set();
  while (true) {
    const int woke = platform::WaitAny(
        {&m_Stop, const_cast<platform::Event*>(m_pStop), &m_PrefillRequest, &m_FetchMore}, platform::kInfinite);
    if (woke == 2) {
      if (Prefill() == 0) break;
    } else if (woke == 3) {
      platform::ScopedLock hold(m_Buffer);
      if (m_bRefillPending) continue;
      if (!m_bEndOfStream && !FetchOne()) m_bEndOfStream = true;
      if (m_bEndOfStream && m_Queue.empty()) break;
    } else {
      break;
    }
  }
  m_Finished.Set();
}

int CBufferedHttpSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  packet.reset();
  CBufferedFrame frame;
  uint32_t waitMs = 0;
  {
    platform::ScopedLock hold(m_Buffer);
    if ((stop && stop->IsSet()) || Stopping()) return -2;
    if (m_Finished.IsSet()) return m_ErrorText.FormatWithCode(1, "End of stream."), -3;
    if (m_Queue.empty()) {
      m_PrefillRequest.Set();
      packet.reset(new (std::nothrow) CFramePacket(m_nPacketVersion));
      return packet ? 0 : -4;
    }
    frame = std::move(m_Queue.front());
    m_Queue.pop_front();
    if (!frame.packet) return -6;
    if (NotFull()) m_FetchMore.Set();
    if ((m_nBaseLocal != 0 || m_nBaseStamp != 0) && frame.time != 0) {
      const uint64_t now = CStopwatch::Now();
      const int64_t lead = static_cast<int64_t>(frame.time - m_nBaseStamp) - static_cast<int64_t>(now - m_nBaseLocal);
      if (lead > CSocketSession::kPacingJumpMs || lead < -CSocketSession::kPacingJumpMs) {
        // A jump in the stream's time stamps, ahead or back, as the socket session meets it:
        // pacing starts again from this frame instead of holding the player that long.
        m_nBaseLocal = now;
        m_nBaseStamp = frame.time;
      } else if (lead > 0) {
        waitMs = static_cast<uint32_t>(lead);
      }
    } else if (frame.time != 0) {
      m_nBaseLocal = CStopwatch::Now();
      m_nBaseStamp = frame.time;
    }
  }
  // The pacing wait happens outside the lock, so the prefetch thread can fill meanwhile.
  if (waitMs > 0 && frame.time != 0 &&
      platform::WaitAny({&m_Stop, const_cast<platform::Event*>(m_pStop), const_cast<platform::Event*>(stop)},
                        waitMs) >= 0)
    return -2;
  packet = std::move(frame.packet);
  return 0;
}

int CBufferedHttpSession::GetTimes(uint64_t& furthest, uint64_t& duration, uint64_t& position) {
  platform::ScopedLock hold(m_Buffer);
  CSocketSession::GetTimes(furthest, duration, position);
  if (!m_Queue.empty()) position = m_Queue.front().time & 0xFFFFFFFFu;
  return 0;
}

int CBufferedHttpSession::SeekToTime(int64_t timeMs, int64_t& actualMs) {
  platform::ScopedLock hold(m_Buffer);
  m_Queue.clear();
  // Reading resumes with a new filling, asked for by the next GetFrame.
  m_FetchMore.Reset();
  m_bRefillPending = true;
  return CRawHttpSession::SeekToTime(timeMs, actualMs);
}

}  // namespace Transport
