#pragma once
// Decoded sound to the speaker, in two layers. CWaveOutDevice (transport/WaveOut) is the sound
// output over the wave-out device. CWaveOutThread
// keeps the decoded sound in a ring and feeds the device on a thread of its own: it starts once
// 512 bytes (32 ms) wait, plays in blocks of at most 4000 bytes (250 ms) and waits to refill when
// fewer than 256 bytes are left.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Common/AudioOutput.h"
#include "deskviewer/Engine/RingBuffer.h"
#include "platform/audio/WaveAudio.h"
#include "platform/sync/Event.h"
#include "platform/sync/Semaphore.h"
#include "platform/sync/Worker.h"
#include "transport/WaveOut/WaveOutDevice.h"

namespace DeskViewer {

inline constexpr uint32_t kPlaybackRingBytes = 160000;
inline constexpr uint32_t kPrebufferStartBytes = 512;
inline constexpr uint32_t kPrebufferAgainBelowBytes = 256;
inline constexpr uint32_t kPlaybackBlockBytes = 4000;
inline constexpr uint32_t kPlaybackWaitMs = 250;
inline constexpr uint32_t kPlaybackThreadStopWaitMs = 20000;
inline constexpr int kMaxVolumeStep = 16;

// Results of one pump step of the playback thread.
inline constexpr int kPumpPlayed = 0;
inline constexpr int kPumpPrebuffering = 1;
inline constexpr int kPumpRingEmpty = 2;
inline constexpr int kPumpStopped = -1;
inline constexpr int kPumpNoOutput = -11;

using Transport::CWaveOutDevice;
using Transport::CWaveOutQueue;
using Transport::kWaveOutBufferBytes;
using Transport::kWaveOutBufferCount;
using Transport::kWaveOutFreeBufferWaitMs;

class CWaveOutThread {
 public:
  // Makes the device (there may be none: then every write is taken and dropped).
  CWaveOutThread();
  // Stops the thread (bounded) before the device goes.
  virtual ~CWaveOutThread();
  CWaveOutThread(const CWaveOutThread&) = delete;
  CWaveOutThread& operator=(const CWaveOutThread&) = delete;

  // Starts playing when there is an open device.
  void Start();
  // Queues decoded PCM: 1 taken (also without a device, and when it did not fit and was
  // dropped), 0 once stopped.
  int Write(const uint8_t* pcm, uint32_t length);
  void VolumeUp();
  void VolumeDown();
  int GetVolume() const;
  bool HasOutput() const;

 private:
  struct Core;
  static void PlaybackThread(const std::shared_ptr<Core>& core);
  static int Pump(Core& core, std::vector<uint8_t>& block);
  static void ApplyVolume(Core& core);

  std::shared_ptr<Core> m_pCore;
  platform::Worker m_Thread;
};

}  // namespace DeskViewer
