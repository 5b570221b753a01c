#pragma once
// A session that carries frame packets over a byte transport, each packet behind its length:
//   u32 big-endian length, then that many bytes of one frame packet (both directions)
// The transport is a TCP socket or a stream reader with the socket interface. A playing session
// can pace delivery to the packets' time stamps.
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/net/Socket.h"
#include "platform/sync/Event.h"
#include "transport/Sessions/Base/Session.h"

namespace Transport {

class CSocketSession : public CSession {
 public:
  // Pacing does not sleep off leads up to this much (ms): it keeps packets this close together.
  static constexpr int64_t kPacingSlackMs = 10;
  // A time stamp that would put delivery further than this (ms) from the pacing clock, ahead or
  // behind, is a jump in the stream: pacing starts again from that packet.
  static constexpr int64_t kPacingJumpMs = 5000;

  CSocketSession(IUploaderLink* uploader, IPlayerSite* site, int sender, const platform::Event* stop,
                 int pacing, CFramePacket* connectPacket, int32_t packetVersion);
  ~CSocketSession() override;

  // Writes the packet behind its length: true, or false on failure, also when the stop event was
  // set by the time the send finished ("Stopped.").
  bool SendFrame(CFramePacket* packet, const platform::Event* stop) override;
  // Reads one packet, follows its times and paces it. 0 with the packet; -2 no transport;
  // -3 the connection ended or broke, also after only some bytes of a length (the stream is
  // then out of step); -4 the packet could not be read; -5 no memory; -6 the packet does not
  // parse.
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;
  // Media times are divided by the rate for pacing; rates that are not positive are ignored.
  void SetRate(double rate) override;
  // Highest packet time, total time and the last packet time; 0.
  int GetTimes(uint64_t& furthest, uint64_t& duration, uint64_t& position) override;

 protected:
  // The next packet starts pacing afresh (after a seek).
  void ResetPacing();
  void PaceTo(uint64_t mediaTime, const platform::Event* stop);
  // Follows the packet's times under the times lock (the owner reads them from its own thread);
  // whether the packet held a frame.
  bool FollowTimes(const CFramePacket& packet) {
    std::lock_guard<std::mutex> hold(m_TimesLock);
    return FollowTimes(packet, m_nPacketTime, m_nTotalTime, m_nHighestTime);
  }
  // The times a playing session follows, from one packet: the earliest frame time of the packet
  // (kept when it holds no frame), the total time (the stream-time item's, raised to the highest)
  // and the highest packet time. Whether the packet held a video or audio frame.
  static bool FollowTimes(const CFramePacket& packet, uint64_t& packetTime, uint64_t& totalTime,
                          uint64_t& highestTime);
  // The earliest time of the packet's video and audio frames; false when it holds none.
  static bool EarliestFrameTime(const CFramePacket& packet, uint64_t& time);

  // Guards the followed times and the rate, which the owner reads and sets from its own thread
  // while the reading thread follows packets.
  std::mutex m_TimesLock;
  // Shared, so that a session's own reading thread may hold it.
  std::shared_ptr<ZPRKernel::Socket> m_pTransport;
  double m_dSpeed = 1.0;
  int m_bPacing;
  uint64_t m_nPacingClock = 0;
  uint64_t m_nPacingMedia = 0;
  // Packets whose frames are stamped before this time are handed out at once, unpaced: they lead
  // from a seek's landing place up to its target, and the player decodes them without showing
  // them. Pacing starts afresh with the first packet at or after it.
  uint64_t m_nPacingFrom = 0;
  uint32_t m_nDataStart = 0;
  uint64_t m_nPacketTime = 0;
  uint64_t m_nTotalTime = 0;
  uint64_t m_nLastMarkerTime = 0;
  uint64_t m_nHighestTime = 0;
  const platform::Event* m_pStop;
  // Guards GetFrame, seeking and clip writing.
  platform::CriticalSection m_Lock;

 private:
  // Sending has a buffer of its own: a sending session is read by another thread at the same time.
  Shared::MemPtr<uint8_t> m_pSendBuffer;
};

}  // namespace Transport
