#pragma once
// The stream server session of a player that asked for a buffer: a thread of its own reads
// frame packets ahead into a queue, playback waits until the queue spans the buffer time (the
// site hears the filling through OnBuffering), and frames are handed out paced by their time
// stamps. When the queue runs dry it fills again before playing on.
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

#include "TarvoXIE/Shared/Memory.h"
#include "platform/sync/Event.h"
#include "transport/Sessions/Socket/RawHttpSession.h"

namespace Transport {

inline constexpr uint32_t kMinBufferTimeMs = 500;
// A received frame longer than this ends the stream.
inline constexpr uint32_t kMaxBufferedFrameBytes = 2000000;
// How long the destructor waits for the prefetch thread before it says so.
inline constexpr uint32_t kPrefetchStopWaitMs = 20000;

// One received frame packet and its time (0 when it holds no frame item).
struct CBufferedFrame {
  std::unique_ptr<CFramePacket> packet;
  uint64_t time = 0;
};

class CBufferedHttpSession : public CRawHttpSession {
 public:
  // Connects as the raw session does and starts reading ahead. Buffer times below
  // kMinBufferTimeMs count as that.
  CBufferedHttpSession(IPlayerSite* site, int sender, const char* url, const platform::Event* stop,
                       CFramePacket* connectPacket, uint32_t bufferTimeMs, const HttpLimits& limits = HttpLimits());
  ~CBufferedHttpSession() override;

  // 0 with the next packet, paced; 0 with an empty packet while the queue fills; -2 stopped;
  // -3 the stream ended and everything was handed out; -4 no memory; -6 a frame without packet.
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;
  // As the socket session, except that the position is the time of the frame next in line.
  int GetTimes(uint64_t& furthest, uint64_t& duration, uint64_t& position) override;
  // Empties the queue (it fills again at the next GetFrame), then seeks as the stream allows.
  int SeekToTime(int64_t timeMs, int64_t& actualMs) override;

  uint32_t GetBufferTime() const { return m_nBufferTime; }

 private:
  void PrefetchThread();
  // The three run under m_Buffer.
  int Prefill();
  bool FetchOne();
  uint64_t FirstTime();
  uint64_t LastTime();
  bool NotFull();
  int Percent();
  bool Stopping() const;

  TarvoXIE::MemPtr<uint8_t> m_pReceiveArea;
  uint32_t m_nReceiveCapacity = 0;
  uint64_t m_nBaseLocal = 0;
  uint64_t m_nBaseStamp = 0;
  uint32_t m_nBufferTime;
  // Guards the queue, the receive area, the pacing base and the connection reads.
  platform::CriticalSection m_Buffer;
  platform::Event m_Stop{platform::EventKind::Manual};
  platform::Event m_Finished{platform::EventKind::Manual};
  platform::Event m_Started{platform::EventKind::Auto};
  platform::Event m_FetchMore{platform::EventKind::Auto};
  platform::Event m_PrefillRequest{platform::EventKind::Auto};
  std::thread m_Thread;
  bool m_bEndOfStream = false;
  // Set by a seek: reading ahead waits for the filling the next GetFrame asks for, even when it
  // was woken to fetch more just before the seek emptied the queue.
  bool m_bRefillPending = false;
  std::deque<CBufferedFrame> m_Queue;
};

}  // namespace Transport
