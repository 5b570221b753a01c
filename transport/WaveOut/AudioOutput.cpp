/*
 * Builds sound outputs through one process-wide maker, guarded by a lock.
 */
#include "transport/WaveOut/AudioOutput.h"

#include <mutex>

namespace Transport {
namespace {

std::mutex g_lock;
AudioOutputMaker g_maker;

}  // namespace

void SetAudioOutputMaker(AudioOutputMaker maker) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_maker = std::move(maker);
}

std::unique_ptr<CAudioOutput> MakeAudioOutput(void* window) {
  // Copied so the maker runs unlocked and may itself call SetAudioOutputMaker without deadlocking.
  AudioOutputMaker maker;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    maker = g_maker;
  }
  if (maker) return maker(window);
  return std::make_unique<CNullAudioOutput>();
}

}  // namespace Transport
