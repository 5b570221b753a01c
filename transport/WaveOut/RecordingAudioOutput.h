#pragma once
// A sound output for tests: it keeps every block written and every volume set, can report itself
// closed, and can hold a Write until released so that a test controls when playback finishes.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/WaveOut/AudioOutput.h"

namespace Transport {

class CRecordingAudioOutput : public CAudioOutput {
 public:
  explicit CRecordingAudioOutput(bool open = true) : m_open(open) {}

  bool IsOpen() override { return m_open; }
  void SetVolume(int step) override;
  bool Write(const uint8_t* pcm, int length) override;

  // While held, Write waits (up to 10 s) after recording its block until Release.
  void Hold();
  void Release();
  // Waits up to timeoutMs until at least n blocks were written.
  bool WaitForBlocks(size_t n, uint32_t timeoutMs);

  std::vector<std::vector<uint8_t>> Blocks();
  std::vector<int> Volumes();

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  const bool m_open;
  bool m_held = false;
  std::vector<std::vector<uint8_t>> m_blocks;
  std::vector<int> m_volumes;
};

// A sound output that writes into a recording output the test keeps, while a wave-out thread
// owns this one.
class CSharedRecordingOutput : public CAudioOutput {
 public:
  explicit CSharedRecordingOutput(std::shared_ptr<CRecordingAudioOutput> target)
      : m_target(std::move(target)) {}
  bool IsOpen() override { return m_target->IsOpen(); }
  void SetVolume(int step) override { m_target->SetVolume(step); }
  bool Write(const uint8_t* pcm, int length) override { return m_target->Write(pcm, length); }

 private:
  std::shared_ptr<CRecordingAudioOutput> m_target;
};

}  // namespace Transport
