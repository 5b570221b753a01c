/*
 * Carries frame packets over a socket, each behind a 4-byte big-endian length, and hands received
 * ones out in step with their time stamps. GetFrame reads and parses a packet, lets FollowTimes
 * update the stream's times, then has PaceTo wait out any lead over the clock. It holds m_Lock
 * throughout, including the read and the wait, while the times and the speed are read under
 * m_TimesLock.
 */
#include "transport/Sessions/Socket/SocketSession.h"

#include <algorithm>
#include <cmath>

#include "transport/Packet/ByteOrder.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {
namespace {

constexpr int kLengthSize = 4;

}  // namespace

CSocketSession::CSocketSession(IUploaderLink* uploader, IPlayerSite* site, int sender,
                               const platform::Event* stop, int pacing, CFramePacket* connectPacket,
                               int32_t packetVersion)
    : CSession(uploader, site, sender, connectPacket, packetVersion), m_bPacing(pacing), m_pStop(stop) {}

CSocketSession::~CSocketSession() = default;

bool CSocketSession::SendFrame(CFramePacket* packet, const platform::Event* stop) {
  if (packet == nullptr) return m_ErrorText.Format("SendFrame. Internal error 1."), false;
  if (!m_pTransport) return m_ErrorText.Format("SendFrame. Internal error 2."), false;
  // Allocated at the first send and kept for later ones.
  if (!m_pSendBuffer) m_pSendBuffer.reset(static_cast<uint8_t*>(Shared::MemAlloc(kReceiveBufferSize, false)));
  int written = 0;
  if (!m_pSendBuffer ||
      packet->Write(m_pSendBuffer.get() + kLengthSize, kReceiveBufferSize - kLengthSize, &written) != 1)
    return m_ErrorText.Format("SendFrame. Internal error 3."), false;
  // The length is known only once the packet is written, so the packet was placed behind a gap
  // that is filled now. A 100-byte packet stores 100 and sends 104 bytes in one call.
  StoreBE32(m_pSendBuffer.get(), static_cast<uint32_t>(written));
  const int total = written + kLengthSize;
  if (m_pTransport->Send(m_pSendBuffer.get(), total, stop) != total)
    return m_ErrorText.Format("SendFrame. Can't write frame."), false;
  // A stop set by now gives false even though the whole frame went out.
  if (stop != nullptr && stop->IsSet()) return m_ErrorText.Format("Stopped."), false;
  return true;
}

// On every failure packet stays null and the negative result tells the stage: no connection, a
// lost length, an unreadable body, no memory or a parse error.
int CSocketSession::GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) {
  packet.reset();
  platform::ScopedLock hold(m_Lock);
  if (!m_pTransport) return m_ErrorText.Format("Please check bitrate and channel settings."), -2;
  uint8_t lengthBytes[kLengthSize];
  const int got = m_pTransport->Receive(lengthBytes, kLengthSize, stop);
  if (got == 0) return m_ErrorText.Format("Disconnected from server."), -3;
  if (got < 0) return m_ErrorText.Format("Disconnected from server (2)."), -3;
  // Only some bytes of a length arrived before the time ran out: the next bytes no longer
  // start a length, so the stream cannot go on.
  if (got < kLengthSize) return m_ErrorText.Format("Timeout on read."), -3;

  const uint32_t length = LoadBE32(lengthBytes);
  // The unsigned comparison also refuses lengths of 0x80000000 and up, so the cast to int32_t
  // stays in range.
  if (!m_pReceiveBuffer || length > static_cast<uint32_t>(m_nReceiveBufferSize) ||
      m_pTransport->Receive(m_pReceiveBuffer.get(), static_cast<int32_t>(length), stop) !=
          static_cast<int>(length))
    return m_ErrorText.Format("GetFrame. Can't read frame."), -4;

  auto made = std::unique_ptr<CFramePacket>(new (std::nothrow) CFramePacket(m_nPacketVersion));
  if (!made) return m_ErrorText.Format("GetFrame. Out of memory."), -5;
  if (made->Read(m_pReceiveBuffer.get(), static_cast<int>(length)) < 0)
    return m_ErrorText.Format("GetFrame. Can't parse frame header."), -6;

  const bool framed = FollowTimes(*made);
  double scaled = 0.0;
  uint64_t packetTime = 0;
  {
    // Copied out under the lock so that the pacing wait does not hold it, and GetTimes and SetRate
    // can go on meanwhile.
    std::lock_guard<std::mutex> hold(m_TimesLock);
    packetTime = m_nPacketTime;
    // At speed 2.0 a stamp of 4000 becomes 2000, which halves the waits.
    scaled = static_cast<double>(m_nPacketTime) / m_dSpeed;
  }
  // Only packets with frames are paced: one without them keeps the time of the packet before.
  if (framed && packetTime >= m_nPacingFrom) {
    // Converting a double that does not fit in 64 bits is undefined, so values close to 2^64 are
    // capped.
    const uint64_t media = scaled >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(scaled);
    if (m_nPacingClock != 0 || m_nPacingMedia != 0) {
      PaceTo(media, stop);
    } else if (media != 0) {
      // The first paced packet with a time other than 0 becomes the base and is handed out without
      // waiting.
      m_nPacingClock = CStopwatch::Now();
      m_nPacingMedia = media;
    }
  }
  packet = std::move(made);
  return 0;
}

// Leaves time untouched when the packet has no media frame, which lets FollowTimes keep the
// previous packet's time. Video at 1040 with audio at 1000 gives 1000.
bool CSocketSession::EarliestFrameTime(const CFramePacket& packet, uint64_t& time) {
  bool found = false;
  for (int i = 0; i < packet.GetCount(); ++i) {
    const CFrameItem* item = packet.GetItem(i);
    if (item == nullptr || (item->GetType() != kItemVideoFrame && item->GetType() != kItemAudioFrame))
      continue;
    const auto stamp = static_cast<uint64_t>(static_cast<const CMediaFrameItem*>(item)->GetTime());
    time = found ? std::min(time, stamp) : stamp;
    found = true;
  }
  return found;
}

bool CSocketSession::FollowTimes(const CFramePacket& packet, uint64_t& packetTime, uint64_t& totalTime,
                                 uint64_t& highestTime) {
  const bool framed = EarliestFrameTime(packet, packetTime);
  for (int i = 0; i < packet.GetCount(); ++i) {
    const CFrameItem* item = packet.GetItem(i);
    if (item != nullptr && item->GetType() == kItemStreamTime)
      totalTime = static_cast<uint64_t>(static_cast<const CStreamTimeItem*>(item)->m_time);
  }
  highestTime = std::max(highestTime, packetTime);
  // A stream time item may lower the total, but not below the furthest frame: an item of 3000 with
  // a highest time of 6000 gives 6000.
  totalTime = std::max(totalTime, highestTime);
  return framed;
}

// With a base of clock 10000 and media 1000, a frame at 1200 arriving at clock 10150 is 200 ahead
// with 150 elapsed, so its lead is 50.
void CSocketSession::PaceTo(uint64_t mediaTime, const platform::Event* stop) {
  if (mediaTime == 0 || m_bPacing == 0) return;
  const uint64_t now = CStopwatch::Now();
  const int64_t elapsed = static_cast<int64_t>(now - m_nPacingClock);
  // The unsigned difference turns negative in the cast when stamps go back: 900 against 1000 gives
  // -100.
  const int64_t ahead = static_cast<int64_t>(mediaTime - m_nPacingMedia);
  const int64_t lead = ahead - elapsed;
  // Restarting from this frame avoids a wait as long as the jump, or, after a jump back, a run of
  // frames that all count as late.
  if (lead > kPacingJumpMs || lead < -kPacingJumpMs) {
    m_nPacingClock = now;
    m_nPacingMedia = mediaTime;
    return;
  }
  // The wait ends early when the owner stops the session (the stop event is a manual-reset
  // event, which the wait leaves set).
  if (lead > kPacingSlackMs && stop != nullptr)
    platform::WaitAny({const_cast<platform::Event*>(stop)}, static_cast<uint32_t>(lead - kPacingSlackMs));
}

// Both at 0 means no base, so the next paced frame with a nonzero time sets a new one.
void CSocketSession::ResetPacing() {
  m_nPacingClock = 0;
  m_nPacingMedia = 0;
}

void CSocketSession::SetRate(double rate) {
  // Written as a negation so that NaN is refused as well; GetFrame divides by the speed, which
  // must stay above 0.
  if (!(rate > 0.0 && std::isfinite(rate))) return;
  std::lock_guard<std::mutex> hold(m_TimesLock);
  m_dSpeed = rate;
}

int CSocketSession::GetTimes(uint64_t& furthest, uint64_t& duration, uint64_t& position) {
  std::lock_guard<std::mutex> hold(m_TimesLock);
  furthest = m_nHighestTime;
  duration = m_nTotalTime;
  position = m_nPacketTime;
  return 0;
}

}  // namespace Transport
