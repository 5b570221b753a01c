/*
 * Records the player callbacks and lets a test block until enough of them have arrived. A callback
 * stores its data under m_lock and signals m_changed, on which the WaitFor methods check their
 * conditions again. Calls into the loader are made with m_lock released. The getters return
 * copies, so a test can examine them while further callbacks come in. SetLoader has to come before
 * the callbacks whose pictures or error texts are wanted.
 */
#include "transport/Loader/testing/RecordingPlayerSite.h"

#include <chrono>
#include <cstdlib>

#include "codecs/Image/DibHeader.h"
#include "transport/Loader/Loader.h"

namespace Transport::Testing {

void CRecordingPlayerSite::SetLoader(CLoader* loader) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_loader = loader;
}

// Counts and lists start again from zero, so the totals given to later waits do too. The loader
// and the play-on-connect setting stay as they are.
void CRecordingPlayerSite::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_events.clear();
  m_pictures.clear();
  m_sounds.clear();
  m_disconnectTexts.clear();
  m_loadedVideo = 0;
  m_stats = 0;
}

void CRecordingPlayerSite::Record(std::string event) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_events.push_back(std::move(event));
  m_changed.notify_all();
}

// The call is counted before the picture is fetched, and a failed fetch stores nothing. Three
// calls with one failed fetch give a count of 3 but two pictures, and WaitForLoadedVideo can
// return before the picture is stored.
void CRecordingPlayerSite::OnLoadedVideo(int width, int height) {
  CLoader* loader = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_loadedVideo;
    // The pointer is copied so that GetFrame runs without m_lock; otherwise a loader thread
    // blocked in another callback could deadlock with it. The loader must outlive the call.
    loader = m_loader;
    m_changed.notify_all();
  }
  if (loader == nullptr) return;
  Picture picture;
  picture.width = width;
  picture.height = height;
  // The size must match the loader's picture exactly. Rows are padded to 4 bytes: 8 x 4 pixels
  // take 24 * 4 = 96 bytes, while a row of 90 pixels takes 272 instead of 270. The height may be
  // negative, hence abs.
  picture.bits.resize(static_cast<size_t>(Codecs::DibStride24(width)) * std::abs(height));
  picture.header.resize(CLoader::kHeaderSize);
  if (!loader->GetFrame(picture.bits.data(), static_cast<int>(picture.bits.size()), picture.header.data(),
                        &picture.time))
    return;
  std::lock_guard<std::mutex> hold(m_lock);
  m_pictures.push_back(std::move(picture));
  m_changed.notify_all();
}

void CRecordingPlayerSite::OnLoadedAudio(const uint8_t* pcm, int length) {
  std::lock_guard<std::mutex> hold(m_lock);
  // A zero or negative length is stored as an empty sound, so the call still counts for
  // WaitForSounds.
  m_sounds.emplace_back(pcm, pcm + (length > 0 ? length : 0));
  m_changed.notify_all();
}

void CRecordingPlayerSite::OnStats(int, int, int) {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_stats;
  m_changed.notify_all();
}

void CRecordingPlayerSite::OnConnected() { Record("OnConnected"); }

void CRecordingPlayerSite::OnDisconnected() {
  CLoader* loader = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    loader = m_loader;
  }
  const std::string text = loader != nullptr ? loader->GetErrorText() : std::string();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The text is stored before the event is recorded, so a test woken by "OnDisconnected" already
    // finds it in DisconnectTexts.
    m_disconnectTexts.push_back(text);
  }
  Record("OnDisconnected");
}

void CRecordingPlayerSite::OnNoAccess(int code) { Record("OnNoAccess(" + std::to_string(code) + ")"); }
void CRecordingPlayerSite::OnEndOfStream() { Record("OnEndOfStream"); }
void CRecordingPlayerSite::OnBuffering(int percent) {
  Record("OnBuffering(" + std::to_string(percent) + ")");
}

std::vector<std::string> CRecordingPlayerSite::Events() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_events;
}

std::vector<CRecordingPlayerSite::Picture> CRecordingPlayerSite::Pictures() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pictures;
}

std::vector<std::vector<uint8_t>> CRecordingPlayerSite::Sounds() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sounds;
}

int CRecordingPlayerSite::LoadedVideoCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_loadedVideo;
}

int CRecordingPlayerSite::StatsCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_stats;
}

std::vector<std::string> CRecordingPlayerSite::DisconnectTexts() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_disconnectTexts;
}

// Looks through everything recorded since the last Clear, so an event that came before the wait
// satisfies it at once. The name must match in full, code included, as in "OnNoAccess(3)". Returns
// false on timeout.
bool CRecordingPlayerSite::WaitForEvent(const std::string& name, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& e : m_events)
      if (e == name) return true;
    return false;
  });
}

// n is the total since the last Clear, not a number of further pictures: to wait for one more
// after 4, pass 5.
bool CRecordingPlayerSite::WaitForPictures(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_pictures.size() >= n; });
}

bool CRecordingPlayerSite::WaitForSounds(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_sounds.size() >= n; });
}

bool CRecordingPlayerSite::WaitForLoadedVideo(int n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_loadedVideo >= n; });
}

}  // namespace Transport::Testing

namespace Transport::Testing {

bool CRecordingPlayerSite::WaitForStats(int n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_stats >= n; });
}

}  // namespace Transport::Testing
