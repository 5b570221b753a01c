#pragma once
// A player site that keeps what a session reports: the buffering percentages above all.
#include <mutex>
#include <vector>

#include "transport/Sessions/Base/PlayerSite.h"

namespace Fakes {

class RecordingPlayerSite : public Transport::IPlayerSite {
 public:
  void OnLoadedVideo(int, int) override {}
  void OnLoadedAudio(const uint8_t*, int) override {}
  void OnStats(int, int, int) override {}
  void OnConnected() override {}
  void OnDisconnected() override {}
  void OnNoAccess(int) override {}
  void OnEndOfStream() override {}
  // May come from a session's own thread.
  void OnBuffering(int percent) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_buffering.push_back(percent);
  }
  int GetPlayOnConnect() override { return 0; }
  void* GetWindow() override { return nullptr; }

  std::vector<int> Buffering() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_buffering;
  }

 private:
  std::mutex m_lock;
  std::vector<int> m_buffering;
};

}  // namespace Fakes
