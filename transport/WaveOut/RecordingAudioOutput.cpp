/*
 * Records blocks and volumes under one lock, and uses one condition variable both to tell a
 * waiting test of new blocks and to let a held Write go.
 */
#include "transport/WaveOut/RecordingAudioOutput.h"

#include <chrono>

namespace Transport {

void CRecordingAudioOutput::SetVolume(int step) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_volumes.push_back(step);
}

bool CRecordingAudioOutput::Write(const uint8_t* pcm, int length) {
  std::unique_lock<std::mutex> hold(m_lock);
  // Recorded and announced before the hold, so WaitForBlocks can return while this Write is still
  // held.
  m_blocks.emplace_back(pcm, pcm + length);
  m_changed.notify_all();
  // The wait gives up the lock, so Release and Blocks can run meanwhile.
  m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return !m_held; });
  return true;
}

void CRecordingAudioOutput::Hold() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_held = true;
}

void CRecordingAudioOutput::Release() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_held = false;
  m_changed.notify_all();
}

bool CRecordingAudioOutput::WaitForBlocks(size_t n, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_blocks.size() >= n; });
}

std::vector<std::vector<uint8_t>> CRecordingAudioOutput::Blocks() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_blocks;
}

std::vector<int> CRecordingAudioOutput::Volumes() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_volumes;
}

}  // namespace Transport
