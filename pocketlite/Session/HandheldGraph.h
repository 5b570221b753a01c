#pragma once
// The viewer's media graph as the handheld client builds it: the same chains, threads and
// Enable, with datagram endpoints for the network, the difference codec for pictures, the speech
// libraries for sound, and a sound output that writes straight to the wave-out device.
//
//   video     datagram receive source -> difference decoder -> renderer (the window draws)
//   sound in  datagram receive source -> speech decoder -> wave-out device
//   sound out microphone -> speech encoder (fresh for every block) -> datagram sender
//
// Unlike the desktop graph, Enable builds at most one sound chain: sound in when asked for,
// otherwise sound out. Calls are therefore half-duplex: the windows' Audio In and Audio Out
// buttons choose the direction.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Image/FrameStats.h"
#include "codecs/Video/Wrappers/DiffVideoDecoder.h"
#include "deskviewer/Engine/MediaGraph.h"
#include "deskviewer/Engine/WaveOut.h"
#include "pocketlite/Media/MediaEventSink.h"
#include "pocketlite/Media/SpeechCodec.h"
#include "pocketlite/Media/UdpEndpoint.h"
#include "pocketlite/Media/UdpParams.h"

namespace PocketLite {

using DeskViewer::MediaFormat;

// The subtype of received difference-coded pictures.
inline constexpr int kSubtypeDiffVideo = 0;
// The speech library's rate: 2400 chooses the high-rate library, any other the low-rate one.
inline constexpr int32_t kHighRateSpeech = 2400;
// Capture blocks: 400 ms for the high-rate library, 500 ms for the low-rate one.
inline constexpr uint32_t kHighRateCaptureBytes = 6400;
inline constexpr uint32_t kLowRateCaptureBytes = 8000;
// The handheld's wave-out device: 8 buffers of 1000 bytes.
inline constexpr uint32_t kHandheldWaveOutBuffers = 8;
inline constexpr uint32_t kHandheldWaveOutBufferBytes = 1000;

// The speech subtype of a format's rate and version value (6 to 9).
int SpeechSubtypeOfFormat(const MediaFormat& format);
uint32_t CaptureBlockOfFormat(const MediaFormat& format);

// One chain's datagram parameters in the graph's parameter shape; its kind is 1, which the
// desktop's relay filters leave alone.
class CUdpChainParams : public DeskViewer::CConnectionParams {
 public:
  explicit CUdpChainParams(const CUdpParams& udp);
  std::unique_ptr<DeskViewer::CConnectionParams> Clone() const override;
  const CUdpParams& Udp() const { return m_Udp; }

 private:
  CUdpParams m_Udp;
};

// What the session hands the graph for the window: the viewer observer of the desktop chains and
// the transport's sink, both forwarding to the window until Detach, after which a chain thread
// that outlived its stop reaches nobody.
class SessionSink : public DeskViewer::CViewerObserver, public MediaEventSink {
 public:
  explicit SessionSink(MediaEventSink* window) : m_pWindow(window) {}
  void Detach();

  // The desktop observer's operations, in the window's terms.
  void OnDisconnected(uint32_t generation) override;
  int DrawPicture(DeskViewer::CMediaSample* sample) override;
  void OnSoundQueued() override;
  void CountBytes(int bytes) override;
  void OnCannotConnect(int, uint32_t) override {}

  // The transport's notices.
  void OnNothingReceived() override;
  void OnPortInUse(uint16_t port) override;

 private:
  std::shared_mutex m_Lock;
  MediaEventSink* m_pWindow;
};

class CHandheldGraph : public DeskViewer::CMediaGraph {
 public:
  // receive: the receive format (required); send: the send format or null. Build follows.
  CHandheldGraph(const CUdpParams* video, const CUdpParams* soundIn, const CUdpParams* soundOut,
                 const MediaFormat& receive, const MediaFormat* send, std::shared_ptr<SessionSink> sink);

  // At most one sound chain: sound in when audioIn is set, else sound out when audioOut is.
  void Enable(int audioIn, int audioOut) override;

 protected:
  int VideoSubtype() const override { return kSubtypeDiffVideo; }
  int AudioInSubtype() const override { return SpeechSubtypeOfFormat(m_Receive); }
  int AudioOutSubtype() const override { return SpeechSubtypeOfFormat(m_Send); }
  uint32_t CaptureBlockSize() const override { return CaptureBlockOfFormat(m_Send); }

  std::shared_ptr<DeskViewer::CNetworkReceiveSource> MakeReceiveSource(
      const DeskViewer::CMediaSample& descriptor, const DeskViewer::CConnectionParams* params) override;
  std::shared_ptr<DeskViewer::CMediaFilter> MakeVideoDecoder() override;
  std::shared_ptr<DeskViewer::CMediaFilter> MakeAudioDecoder() override;
  std::shared_ptr<DeskViewer::CMediaFilter> MakeAudioOutput() override;
  std::shared_ptr<DeskViewer::CAudioCompressorFilter> MakeCompressor(int targetType) override;
  std::shared_ptr<DeskViewer::CMediaFilter> MakeSender(const DeskViewer::CConnectionParams* params) override;

 private:
  MediaFormat m_Receive;
  MediaFormat m_Send;
  std::shared_ptr<SessionSink> m_pSink;
};

// The handheld's video decoder: the difference codec, made for the first picture with the
// picture's extra value as its mode and made anew when the extra value changes. Pictures go on
// as subtype 2 (rows bottom-up), with the frame statistics drawn in.
class CHandheldVideoDecoderFilter : public DeskViewer::CMediaFilter {
 public:
  explicit CHandheldVideoDecoderFilter(DeskViewer::ObserverRef observer);
  int Process(DeskViewer::CMediaSample* sample) override;
  // How many decoders were made so far (a test sees a change of mode make a new one).
  int DecodersMade() const { return m_nDecodersMade; }

 private:
  std::unique_ptr<Codecs::CDiffVideoDecoder> m_pDecoder;
  int32_t m_nMode = 0;
  int m_nDecodersMade = 0;
  DeskViewer::CVideoSample m_Output;
  std::vector<uint8_t> m_Decoded;  // the codec's picture, top row first
  std::vector<uint8_t> m_Picture;  // the picture handed on, bottom row first
  Codecs::CFrameStats m_Stats{1, 10};
};

// Writes each PCM block straight to a wave-out device of 8 buffers of 1000 bytes (no playback
// thread); the device's stop ends a write that waits for a free buffer.
class CHandheldAudioOutputFilter : public DeskViewer::CMediaFilter {
 public:
  explicit CHandheldAudioOutputFilter(DeskViewer::ObserverRef observer);
  ~CHandheldAudioOutputFilter() override;
  int Process(DeskViewer::CMediaSample* sample) override;
  bool HasDevice() const { return m_pDevice != nullptr; }

 private:
  std::shared_ptr<platform::Event> m_pStop;
  std::unique_ptr<DeskViewer::CWaveOutDevice> m_pDevice;
};

}  // namespace PocketLite
