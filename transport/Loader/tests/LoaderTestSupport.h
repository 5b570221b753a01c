/*
 * Builds a loader around fakes, so a test can drive it through a script and then look at what was
 * recorded. Open makes the loader and starts its thread, and Connect hands it a source, upon which
 * the session factory builds a session around the shared script. Packets pushed to that script
 * reach the loader through the session's reads, and the results gather in the site and the sound
 * output. Open has to come before Connect, which uses the loader without a null check.
 */
#pragma once
// What the loader tests share: a loader whose sessions, decoders and sound output are the
// test's, and packets made of real coded frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/Loader/testing/ScriptedSession.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/WaveOut/RecordingAudioOutput.h"

namespace Transport::Testing {

// An upper limit in milliseconds for waits on other threads, not a fixed delay.
constexpr uint32_t kWaitMs = 5000;

// A video decoder that fills the picture with one byte value (or leaves it alone) and can refuse
// frames whose first byte is 0xEE.
class FillDecoder : public Codecs::CVideoDecoder {
 public:
  FillDecoder(int w, int h, int fill) : CVideoDecoder(w, h, 0), m_fill(fill) {}
  bool Decode(const uint8_t* data, uint8_t* picture, int, int, uint8_t) override {
    // Reads the first byte without a length check, so a frame needs at least one byte.
    if (data[0] == 0xEE) return false;
    // Three bytes a pixel: an 8 by 4 picture fills 96 bytes. The height may be negative, hence the
    // abs.
    if (m_fill >= 0) std::memset(picture, m_fill, static_cast<size_t>(width_) * std::abs(height_) * 3);
    return true;
  }

 private:
  int m_fill;
};

// An audio decoder that fails every frame.
class FailingAudioDecoder : public Codecs::CAudioDecoder {
 public:
  int Decode(const uint8_t*, int) override { return -1; }
};

inline std::unique_ptr<CFramePacket> Packet(std::initializer_list<CFrameItem*> items) {
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  for (CFrameItem* item : items) packet->AddItem(item);
  return packet;
}

inline CVideoFrameItem* VideoFrame(std::vector<uint8_t> data, bool key, int64_t time) {
  auto* item = new CVideoFrameItem(data.data(), static_cast<int>(data.size()), key ? 1 : 0, 0);
  item->SetTime(time);
  return item;
}

inline CAudioFrameItem* AudioFrame(const std::vector<uint8_t>& data, int64_t time) {
  auto* item = new CAudioFrameItem(data.data(), static_cast<int>(data.size()), 1, 1);
  item->SetTime(time);
  return item;
}

inline CVideoFormatItem* VideoFormat(int type, int width, int height) {
  // The casts keep only the low 16 bits, so a width of 65536 would become 0.
  return new CVideoFormatItem(static_cast<uint16_t>(type), static_cast<uint16_t>(width),
                              static_cast<uint16_t>(height), nullptr, 0, 0, 20000);
}

class LoaderFixture : public ::testing::Test {
 protected:
  // fill: the fake decoder's byte (-1: writes nothing); realVideo: the default decoders.
  void Open(int mode = kModeHttpStream, bool connected = true, int fill = 100, bool realVideo = false,
            const char* fontPath = TIME_FONT_FILE) {
    LoaderFactories factories;
    // The lambdas capture the fixture and read its members when they run, so a script replaced
    // before the connect is the one the new session gets.
    factories.session = [this, connected](LoaderSessionRequest& r, Shared::CErrorText&) {
      requests.push_back(r.mode);
      return std::make_unique<CScriptedSession>(script, nullptr, r.site, 0, r.packet.release(), connected,
                                                "Can't call.");
    };
    if (!realVideo) {
      factories.videoDecoder = [fill](int type, int w, int h, int,
                                      Shared::CErrorText&) -> std::unique_ptr<Codecs::CVideoDecoder> {
        // Type 7 stands for a format for which no decoder can be made.
        if (type == 7) return nullptr;
        return std::make_unique<FillDecoder>(w, h, fill);
      };
    }
    factories.audioDecoder = [this](int type, int videoMail) -> std::unique_ptr<Codecs::CAudioDecoder> {
      if (failAudio) return std::make_unique<FailingAudioDecoder>();
      return Codecs::MakeAudioDecoder(type, videoMail);
    };
    factories.waveOut = [this](void*) {
      // Each wave-out thread gets its own wrapper around the one shared recording, which the test
      // can still read once the loader is gone.
      return std::make_unique<CWaveOutThread>(std::make_unique<CSharedRecordingOutput>(output));
    };
    factories.timeFontPath = fontPath;
    loader = std::make_unique<CLoader>(&site, mode, std::move(factories));
    site.SetLoader(loader.get());
    // A failed ASSERT leaves only this helper; the calling test runs on. Start returns 0 without a
    // thread, so CreateThread goes first.
    ASSERT_EQ(loader->CreateThread(), 1);
    ASSERT_EQ(loader->Start(), 1);
  }

  // The connect packet is taken only by a forced SetSrc.
  void Connect(const char* source = "host:1", int force = 1) {
    ASSERT_EQ(loader->SetSrc(source, force, Packet({new CEmptyItem(kItemKeepAlive)}), 0), 1);
  }

  void TearDown() override {
    if (loader) {
      // The site lets go of its loader pointer before the loader is destroyed, so it is not left
      // dangling.
      site.SetLoader(nullptr);
      loader.reset();
    }
  }

  std::shared_ptr<CScriptedSession::Script> script = std::make_shared<CScriptedSession::Script>();
  std::shared_ptr<CRecordingAudioOutput> output = std::make_shared<CRecordingAudioOutput>();
  std::vector<int> requests;
  bool failAudio = false;  // set before Open
  CRecordingPlayerSite site;
  // Declared last and so destroyed first, since it holds a pointer to the site.
  std::unique_ptr<CLoader> loader;
};

}  // namespace Transport::Testing
