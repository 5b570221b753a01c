#pragma once
// The stream server session of a player that asked for a buffer: a thread of its own reads
// frame packets ahead into a queue, playback waits until the queue spans the buffer time (the
// site hears the filling through OnBuffering), and frames are handed out paced by their time
// stamps. When the queue runs dry it fills again before playing on.
//
// Everything the reading thread touches (the connection, the queue, the owner's stop event, the
// site behind its gate) is shared with it, so a thread that misses the destructor's bound reads
// on alone and calls the site no more.
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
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
  // kMinBufferTimeMs count as that. stop is the owner's stop event (its disconnect event), which
  // the reading thread shares.
  CBufferedHttpSession(IPlayerSite* site, int sender, const char* url,
                       std::shared_ptr<const platform::Event> stop, CFramePacket* connectPacket,
                       uint32_t bufferTimeMs, const RawHttpLimits& limits = RawHttpLimits());
  ~CBufferedHttpSession() override;

  // 0 with the next packet, paced; 0 with an empty packet while the queue fills; or one of these.
  static constexpr int kStopped = -2;
  static constexpr int kStreamEnded = -3;  // and everything was handed out
  static constexpr int kNoMemory = -4;
  static constexpr int kFrameWithoutPacket = -6;
  int GetFrame(std::unique_ptr<CFramePacket>& packet, const platform::Event* stop) override;
  // As the socket session, except that the position is the time of the frame next in line.
  int GetTimes(uint64_t& furthest, uint64_t& duration, uint64_t& position) override;
  // Empties the queue (it fills again at the next GetFrame), then seeks as the stream allows.
  int SeekToTime(int64_t timeMs, int64_t& actualMs) override;

  uint32_t GetBufferTime() const;

 private:
  struct Prefetch;

  // The worker comes first: the shared state is made with its queue.
  platform::Worker m_worker;
  std::shared_ptr<Prefetch> m_prefetch;
};

}  // namespace Transport
