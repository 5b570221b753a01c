#pragma once
// A clip of numbered frames for the clip source filter's tests, read by the filter's own loader:
// one picture and one sound block every 100 ms, each carrying its frame number. The clip's
// streams, size, length and behaviour are scripted, and what the filter asks of it is recorded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/testing/Eventually.h"
#include "transport/Loader/LoaderFactories.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"

namespace TarvoXIE::Testing {

using platform::Event;
using platform::LoadLE32;
using platform::StoreLE32;

constexpr uint32_t kWaitMs = 10000;
// How long an open held by the script waits at most: past any wait of a test, so that only an
// abort ends an open while it is held.
constexpr uint32_t kHoldOpenMs = 60000;
constexpr int64_t kFrameMs = 100;
constexpr int64_t kUnits = 10000;  // 100-ns units in a millisecond
constexpr int kPcmBlock = 1600;    // 100 ms of 16-bit sound at 8000 Hz
constexpr uint8_t kTopRowMark = 255;

// The clip: what it holds and what the filter did to it.
struct ClipScript {
  std::mutex lock;
  bool opens = true;
  bool video = true;
  bool audio = true;
  bool decoderTopDown = true;
  int width = 8;
  int height = 6;
  int frames = 30;
  int sizeChangeAt = -1;  // from this frame on the clip announces a picture twice as wide
  bool seekFails = false;
  // A seek lands on the nearest frame at or before the time whose number is a multiple of this,
  // as a session lands on the key frame the pictures after it are decoded from.
  int keyFrameEvery = 1;
  // The session's maker waits while this is set (an open that takes long).
  std::atomic<bool> holdOpen{false};
  // Guarded by lock.
  bool headerSent = false;
  int next = 0;
  std::vector<int64_t> seeks;

  std::vector<int64_t> Seeks() {
    std::lock_guard hold(lock);
    return seeks;
  }
};

class ScriptedClipSession final : public Transport::CSession {
 public:
  ScriptedClipSession(std::shared_ptr<ClipScript> script, Transport::CFramePacket* connectPacket)
      : CSession(nullptr, nullptr, 0, connectPacket, 1), m_script(std::move(script)) {
    m_bConnected = m_script->opens ? 1 : 0;
  }

  bool SendFrame(Transport::CFramePacket*, const Event*) override { return false; }
  int GetFrame(std::unique_ptr<Transport::CFramePacket>& packet, const Event*) override {
    std::lock_guard hold(m_script->lock);
    packet = std::make_unique<Transport::CFramePacket>(1);
    if (!m_script->headerSent) {
      m_script->headerSent = true;
      if (m_script->video) AddVideoFormat(*packet, m_script->width);
      if (m_script->audio) packet->AddItem(new Transport::CAudioFormatItem(1, 0));
      return 0;
    }
    if (m_script->next >= m_script->frames) return 1;
    const int n = m_script->next++;
    uint8_t number[4];
    StoreLE32(number, static_cast<uint32_t>(n));
    if (m_script->video) {
      if (n == m_script->sizeChangeAt) AddVideoFormat(*packet, m_script->width * 2);
      auto* frame = new Transport::CVideoFrameItem(number, 4, 1, 0);
      frame->SetTime(n * kFrameMs);
      packet->AddItem(frame);
    }
    if (m_script->audio) {
      auto* frame = new Transport::CAudioFrameItem(number, 4, 1, 0);
      frame->SetTime(n * kFrameMs);
      packet->AddItem(frame);
    }
    return 0;
  }
  int GetVideoWidth() override { return m_script->video ? m_script->width : -1; }
  int GetVideoHeight() override { return m_script->video ? m_script->height : -1; }
  int HasAudio() override { return m_script->audio ? 1 : 0; }
  int GetTimes(uint64_t& furthest, uint64_t& duration, uint64_t& position) override {
    std::lock_guard hold(m_script->lock);
    duration = furthest = static_cast<uint64_t>(m_script->frames * kFrameMs);
    position = static_cast<uint64_t>(m_script->next * kFrameMs);
    return 0;
  }
  int GetProgress(int64_t& available, int64_t& total, int64_t& position) override {
    available = 1234;
    total = 5678;
    position = 0;
    return 0;
  }
  int SeekToTime(int64_t timeMs, int64_t& actualMs) override {
    std::lock_guard hold(m_script->lock);
    if (m_script->seekFails) return -1;
    m_script->seeks.push_back(timeMs);
    m_script->next = static_cast<int>(std::clamp<int64_t>(timeMs / kFrameMs, 0, m_script->frames));
    m_script->next -= m_script->next % std::max(m_script->keyFrameEvery, 1);
    actualMs = m_script->next * kFrameMs;
    return 0;
  }

 private:
  void AddVideoFormat(Transport::CFramePacket& packet, int width) {
    packet.AddItem(new Transport::CVideoFormatItem(
        1, static_cast<uint16_t>(width), static_cast<uint16_t>(m_script->height), nullptr, 0, 0, 0));
  }

  std::shared_ptr<ClipScript> m_script;
};

// Draws picture n: every byte n, except the picture's top row, which is marked.
class NumberedPictureDecoder final : public Codecs::CVideoDecoder {
 public:
  NumberedPictureDecoder(int width, int height, bool topDown)
      : CVideoDecoder(width, height, topDown ? 1 : 0) {}
  bool Decode(const uint8_t* data, uint8_t* picture, int, int, uint8_t) override {
    const size_t row = static_cast<size_t>(width_) * 3;
    std::memset(picture, static_cast<int>(LoadLE32(data) % 200), row * height_);
    const int top = topDown_ ? 0 : height_ - 1;
    std::memset(picture + row * top, kTopRowMark, row);
    return true;
  }
};

// Sound block n: 100 ms starting with the number.
class NumberedSoundDecoder final : public Codecs::CAudioDecoder {
 public:
  int Decode(const uint8_t* data, int) override {
    std::memset(GetPcmBuffer(), 0, kPcmBlock);
    std::memcpy(GetPcmBuffer(), data, 4);
    return kPcmBlock;
  }
};

inline Transport::LoaderFactories ClipFactories(std::shared_ptr<ClipScript> script) {
  Transport::LoaderFactories factories;
  factories.session = [script](Transport::LoaderSessionRequest& request, Shared::CErrorText&) {
    platform::Testing::Eventually([&] { return !script->holdOpen; }, kHoldOpenMs);
    return std::unique_ptr<Transport::CSession>(new ScriptedClipSession(script, request.packet.release()));
  };
  factories.videoDecoder = [script](int, int width, int height, int, Shared::CErrorText&) {
    return std::unique_ptr<Codecs::CVideoDecoder>(
        new NumberedPictureDecoder(width, std::abs(height), script->decoderTopDown));
  };
  factories.audioDecoder = [](int, int) {
    return std::unique_ptr<Codecs::CAudioDecoder>(new NumberedSoundDecoder());
  };
  factories.timeFontPath = "/nonexistent/none.bmp";
  return factories;
}

}  // namespace TarvoXIE::Testing
