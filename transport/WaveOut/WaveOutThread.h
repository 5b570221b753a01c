#pragma once
// Plays the player's decoded sound. The loader hands every decoded PCM block to Write; the thread
// plays the newest one through the sound output. There is no queue: a block not yet played when
// the next arrives is replaced, so playback never falls more than one block behind the stream.
// Writing to the output can block on the device, so it happens on a copy with the lock released:
// a slow sound device never holds up the loader.
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "shared/Memory.h"
#include "transport/WaveOut/AudioOutput.h"

namespace Transport {

class CWaveOutThread {
 public:
  static constexpr uint32_t kStopWaitMs = 20000;
  // Each block is played from a copy this much longer than the block.
  static constexpr int kPlayCopySlack = 2048;
  static constexpr int kMaxVolumeStep = CAudioOutput::kMaxVolumeStep;

  // Makes the sound output for window (MakeAudioOutput). The thread does not run yet.
  explicit CWaveOutThread(void* window);
  // Plays through the given output instead.
  explicit CWaveOutThread(std::unique_ptr<CAudioOutput> output);
  // Stops the thread, waiting up to the stop bound; a thread still inside the output's Write then
  // is left to finish by itself and keeps the output alive until it does.
  virtual ~CWaveOutThread();
  CWaveOutThread(const CWaveOutThread&) = delete;
  CWaveOutThread& operator=(const CWaveOutThread&) = delete;

  // Starts playing when the output is open, and applies the volume: 1. 0 without an open output
  // (nothing will ever play) or when the thread cannot be made.
  int Start();
  // Replaces the pending block with a copy of pcm: 1 (also for an empty block, which is
  // ignored); 0 while stopping or when memory runs out.
  int Write(const uint8_t* pcm, int length);
  // Sets the output's volume to the current step (while not stopping, with an open output).
  void ApplyVolume();
  // The volume step, kept within 0..16 (16 at start); the loader changes it one step at a time
  // and then calls ApplyVolume.
  void SetVolumeStep(int step);
  int GetVolumeStep() const;

  void SetStopWait(uint32_t ms) { m_stopWaitMs = ms; }

 private:
  // A block waits to be played.
  static constexpr int kDataRequest = 0;

  // What the thread touches, shared with it.
  struct WorkerState {
    platform::CriticalSection lock;
    // Stopping: the owner is going (its worker's stop signal may not have reached the thread).
    platform::Event stop{platform::EventKind::Manual};
    std::unique_ptr<CAudioOutput> output;
    Shared::MemPtr<uint8_t> block;
    int capacity = 0;
    int length = 0;
    bool played = true;
    int volumeStep = kMaxVolumeStep;
  };
  // Play results.
  static constexpr int kPlayed = 0;
  static constexpr int kNothingPending = 1;
  static constexpr int kPlayStopping = -1;
  static constexpr int kPlayNoMemory = -11;  // for the copy; the block counts as played
  // Plays the pending block: kPlayed, kNothingPending, kPlayStopping or kPlayNoMemory.
  static int Play(WorkerState& shared);
  static void Run(WorkerState& shared, platform::RequestQueue& requests);

  std::shared_ptr<WorkerState> m_shared;
  platform::Worker m_worker;
  uint32_t m_stopWaitMs = kStopWaitMs;
};

}  // namespace Transport
