#pragma once
// The viewer's graph of media filters: up to three chains, each run by its source's thread.
//   video     network receive source -> video decoder -> video renderer (the observer draws)
//   sound in  network receive source -> audio decoder -> audio output (the speaker)
//   sound out audio capture source -> audio compressor -> network sender (talk-back)
// The graph's own operations run on the controller's thread.
#include <cstdint>
#include <memory>

#include "deskviewer/Engine/ConnectionParams.h"
#include "deskviewer/Engine/MediaFilters.h"
#include "deskviewer/Engine/MediaFormat.h"
#include "deskviewer/Engine/MediaSample.h"
#include "deskviewer/Engine/ViewerObserver.h"
#include "platform/sync/Event.h"

namespace DeskViewer {

// The picture size the graph gives its video chain.
inline constexpr int16_t kGraphPictureWidth = 160;
inline constexpr int16_t kGraphPictureHeight = 120;

class CMediaGraph {
 public:
  // Keeps what Build needs. The parameters are each chain's (null: the chain is not wanted); the
  // audio format (the talk-back format) must be given for the sound-out chain.
  CMediaGraph(const CConnectionParams* videoParams, const CConnectionParams* audioInParams,
              const CConnectionParams* audioOutParams, int audioInOn, int audioOutOn,
              const MediaFormat* format, const MediaFormat* audioFormat, ObserverRef observer);
  // Stops every source (bounded) and lets the chains go.
  virtual ~CMediaGraph();
  CMediaGraph(const CMediaGraph&) = delete;
  CMediaGraph& operator=(const CMediaGraph&) = delete;

  // Makes the chains. Without a format the graph stays empty; a part that cannot be made leaves
  // its chain shorter.
  void Build();
  void Run();
  void Pause();
  void Stop();
  // Rebuilds the two sound chains; the video chain is not touched.
  virtual void Enable(int audioIn, int audioOut);

  bool IsRunning() const { return m_bRunning; }
  const std::shared_ptr<CNetworkReceiveSource>& GetVideoSource() const { return m_pVideoSource; }
  const std::shared_ptr<CNetworkReceiveSource>& GetAudioInSource() const { return m_pAudioInSource; }
  const std::shared_ptr<CAudioCaptureSource>& GetCaptureSource() const { return m_pCaptureSource; }
  const std::shared_ptr<CMediaFilter>& GetAudioOutput() const { return m_pAudioOutput; }
  const std::shared_ptr<CAudioCompressorFilter>& GetCompressor() const { return m_pCompressor; }

 protected:
  // The filters, one maker each, so that a graph with other codecs or transports can differ.
  virtual std::shared_ptr<CNetworkReceiveSource> MakeReceiveSource(const CMediaSample& descriptor,
                                                                   const CConnectionParams* params);
  virtual std::shared_ptr<CMediaFilter> MakeVideoDecoder();
  virtual std::shared_ptr<CMediaFilter> MakeAudioDecoder();
  virtual std::shared_ptr<CMediaFilter> MakeAudioOutput();
  virtual std::shared_ptr<CAudioCaptureSource> MakeCaptureSource(uint32_t blockSize,
                                                                 const CMediaSample& descriptor);
  virtual std::shared_ptr<CAudioCompressorFilter> MakeCompressor(int targetType);
  virtual std::shared_ptr<CMediaFilter> MakeSender(const CConnectionParams* params);

  // The kinds Build gives the chains: the video descriptor's subtype, the sound-in descriptor's
  // subtype, and the sound-out chain's target subtype and capture block size (0: no sound-out
  // chain). The handheld graph chooses other codecs from its formats.
  virtual int VideoSubtype() const { return kSubtypeWavelet; }
  virtual int AudioInSubtype() const { return kSubtypeOggVorbis; }
  virtual int AudioOutSubtype() const { return kSubtypeTalkBack; }
  virtual uint32_t CaptureBlockSize() const { return kCaptureBlockBytes; }

  const ObserverRef& Observer() const { return m_pObserver; }
  const MediaFormat& Format() const { return m_Format; }
  const std::shared_ptr<platform::Event>& GraphEvent() const { return m_pGraphEvent; }

 private:
  void DropAudioChains();
  void SetSourcesRunning(bool run);

  std::shared_ptr<CMediaFilter> m_pAudioOutput;
  std::shared_ptr<CMediaFilter> m_pRenderer;
  std::shared_ptr<CMediaFilter> m_pAudioDecoder;
  std::shared_ptr<CMediaFilter> m_pVideoDecoder;
  std::shared_ptr<CNetworkReceiveSource> m_pVideoSource;
  std::shared_ptr<CNetworkReceiveSource> m_pAudioInSource;
  std::shared_ptr<CAudioCaptureSource> m_pCaptureSource;
  std::shared_ptr<CAudioCompressorFilter> m_pCompressor;
  std::shared_ptr<CMediaFilter> m_pSender;
  ObserverRef m_pObserver;
  CMediaSample m_AudioInDescriptor;
  CMediaSample m_AudioOutDescriptor;
  std::unique_ptr<CConnectionParams> m_pAudioInParams;
  std::unique_ptr<CConnectionParams> m_pAudioOutParams;
  uint32_t m_nCaptureBlockSize = 0;
  bool m_bRunning = false;
  // Set means stopped; the sender's provider waits on it.
  std::shared_ptr<platform::Event> m_pGraphEvent;

  // What Build uses.
  std::unique_ptr<CConnectionParams> m_pVideoParams;
  bool m_bHasFormat = false;
  bool m_bHasAudioFormat = false;
  MediaFormat m_Format;
  int m_bAudioInOn;
  int m_bAudioOutOn;
};

}  // namespace DeskViewer
