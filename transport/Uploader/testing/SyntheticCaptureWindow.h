#pragma once
// The capture side without devices or a window: a synthetic camera and microphone feed media
// streams made from a channel profile, whose frames go through a frame uploader. It plays the
// capture window's two roles: the frame sink of the streams and the uploader's site.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Capture/Interfaces/CaptureFrameSink.h"
#include "Capture/Interfaces/ChannelSetup.h"
#include "Capture/Interfaces/UploaderSite.h"
#include "codecs/MediaStreams/MediaStreams.h"
#include "codecs/MediaStreams/testing/SyntheticSource.h"
#include "transport/Uploader/Uploader.h"
#include "transport/Utils/IntervalThread.h"

namespace Transport {

class CSyntheticCaptureWindow : public Capture::ICaptureFrameSink, public Capture::IUploaderSite {
 public:
  static constexpr uint32_t kSoundPeriodMs = 250;
  static constexpr int kSampleRate = 8000;

  struct Settings {
    Capture::ChannelSetup profile;
    std::string options;  // the capture control's parameter string ("b", "color")
    int uploaderKind = kUploadZprSource;
    bool useVideo = true;
    bool useAudio = true;
    int bitRate = 0;
    float frameRate = 0.0f;
    // Size of the pictures the camera delivers (scaled to each stream's size).
    int cameraWidth = 160;
    int cameraHeight = 120;

    // One wavelet stream (video type 9) of the given size, rate and bit rate with sound of the
    // given audio type; the parameter string carries the same bit rate.
    static Settings Wavelet(int width, int height, float framesPerSecond, int bitsPerSecond, int audioType,
                            int uploader) {
      Settings settings;
      Capture::MediaTypeEntry type;
      type.FrameRate = framesPerSecond;
      type.BitRate = bitsPerSecond;
      type.SizeX = width;
      type.SizeY = height;
      type.VCT = 9;
      type.ACT = audioType;
      settings.profile.MediaTypes.push_back(type);
      settings.options = "b=\"" + std::to_string(bitsPerSecond) + "\"";
      settings.uploaderKind = uploader;
      return settings;
    }
  };

  explicit CSyntheticCaptureWindow(Settings settings);
  // Stops the sound thread and the streams before the uploader goes.
  ~CSyntheticCaptureWindow() override;

  // Sends to address: the connect packet holds the streams protocol item with one format item
  // per stream. The capture starts once the server accepts the session.
  int Connect(const char* address, const char* user, const char* password, const char* channel);

  // ICaptureFrameSink
  int VideoTick(int* lastFrameId, Codecs::CMediaStreamVideo* stream) override;
  int PreviewTick(int* lastFrameId, Codecs::CMediaStreamVideo* stream) override;
  int AudioTick(CIntervalThread* thread) override;
  // IUploaderSite
  int StartCapture() override;
  void OnUploaded(int code) override;
  CDatagramTransport* GetDatagramTransport() override { return nullptr; }
  void OnServerPacket(CFramePacket* packet) override;

  Codecs::CMediaStreams& Streams() { return *m_streams; }
  CUploader& Uploader() { return *m_uploader; }
  int PicturesTaken() const { return m_picture.load(); }
  int SoundsQueued() const { return m_sounds.load(); }
  std::vector<int> UploadedCodes() const;

 private:
  Settings m_settings;
  Codecs::SyntheticPictureSource m_camera;
  Codecs::SyntheticSoundSource m_microphone;
  std::unique_ptr<CStreamsProtocolItem> m_streamsItem;
  std::unique_ptr<CUploader> m_uploader;
  std::unique_ptr<Codecs::CMediaStreams> m_streams;
  std::mutex m_startLock;
  std::unique_ptr<CIntervalThread> m_soundThread;
  bool m_started = false;
  std::atomic<int> m_picture{0};
  std::atomic<int> m_sounds{0};
  mutable std::mutex m_lock;
  std::vector<int> m_uploaded;
};

}  // namespace Transport
