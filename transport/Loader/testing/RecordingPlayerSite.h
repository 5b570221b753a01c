#pragma once
// A player site for tests and the main road without a window: it records every callback and,
// like the player control, fetches each new picture from the loader in OnLoadedVideo.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "transport/Sessions/Base/PlayerSite.h"

namespace Transport {
class CLoader;
}  // namespace Transport

namespace Transport::Testing {

class CRecordingPlayerSite : public IPlayerSite {
 public:
  struct Picture {
    int width = 0;
    int height = 0;
    int64_t time = 0;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> header;  // 44 bytes
  };

  explicit CRecordingPlayerSite(int playOnConnect = 1) : m_playOnConnect(playOnConnect) {}

  // The loader whose pictures OnLoadedVideo fetches (none: pictures are not fetched).
  void SetLoader(CLoader* loader);

  void OnLoadedVideo(int width, int height) override;
  void OnLoadedAudio(const uint8_t* pcm, int length) override;
  void OnStats(int frameRateMilli, int videoBitRate, int audioBitRate) override;
  void OnConnected() override;
  void OnDisconnected() override;
  void OnNoAccess(int code) override;
  void OnEndOfStream() override;
  void OnBuffering(int percent) override;
  int GetPlayOnConnect() override { return m_playOnConnect.load(); }
  void SetPlayOnConnect(int on) { m_playOnConnect = on; }
  // Forgets everything recorded so far.
  void Clear();
  void* GetWindow() override { return nullptr; }

  // The callbacks in order, by name ("OnConnected", "OnNoAccess(-1)", ...), without the frequent
  // OnLoadedVideo, OnLoadedAudio and OnStats.
  std::vector<std::string> Events() const;
  std::vector<Picture> Pictures() const;
  std::vector<std::vector<uint8_t>> Sounds() const;
  int LoadedVideoCount() const;
  int StatsCount() const;
  // The loader's error text as it was at each OnDisconnected.
  std::vector<std::string> DisconnectTexts() const;

  // Wait up to timeoutMs for a condition on the recorded calls.
  bool WaitForEvent(const std::string& name, uint32_t timeoutMs) const;
  bool WaitForPictures(size_t n, uint32_t timeoutMs) const;
  bool WaitForSounds(size_t n, uint32_t timeoutMs) const;
  bool WaitForLoadedVideo(int n, uint32_t timeoutMs) const;
  bool WaitForStats(int n, uint32_t timeoutMs) const;

 private:
  void Record(std::string event);

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  CLoader* m_loader = nullptr;
  std::atomic<int> m_playOnConnect;
  std::vector<std::string> m_events;
  std::vector<Picture> m_pictures;
  std::vector<std::vector<uint8_t>> m_sounds;
  std::vector<std::string> m_disconnectTexts;
  int m_loadedVideo = 0;
  int m_stats = 0;
};

}  // namespace Transport::Testing
