#pragma once
// Media graph filters. Each filter processes a sample and passes its output straight on to the
// next filter, on the caller's thread; sources own the thread that makes samples and so drive the
// chain below them. Filters are shared: a source's thread holds its source, and through it the chain
// below, until it ends, so a source left running after its bounded stop still has every filter it
// calls.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/Image/FrameStats.h"
#include "deskviewer/Engine/AudioCodecs.h"
#include "deskviewer/Engine/ConnectionParams.h"
#include "deskviewer/Engine/MediaProvider.h"
#include "deskviewer/Engine/MediaSample.h"
#include "deskviewer/Engine/ViewerObserver.h"
#include "deskviewer/Engine/WaveIn.h"
#include "deskviewer/Engine/WaveOut.h"
#include "deskviewer/Engine/WaveletDecoder.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"

namespace DeskViewer {

// Buffer sizes. A receive buffer holds the largest frame the relay carries (colour pictures come
// close to 60 KB), a capture block 400 ms of sound.
inline constexpr uint32_t kReceiveBufferBytes = 64000;
inline constexpr uint32_t kCaptureBlockBytes = 6400;
inline constexpr int kCodecOutputBytes = 64000;
// How long a source's destruction waits for its thread.
inline constexpr uint32_t kSourceStopWaitMs = 5000;
// After a failed receive (no layer, a closed or stopped layer) the source waits this long before
// it tries again, instead of spinning.
inline constexpr uint32_t kReceiveRetryPauseMs = 10;

class CMediaFilter {
 public:
  virtual int Process(CMediaSample* sample) = 0;
  virtual ~CMediaFilter() = default;

  void SetNext(std::shared_ptr<CMediaFilter> next) { m_pNext = std::move(next); }
  const std::shared_ptr<CMediaFilter>& GetNext() const { return m_pNext; }

 protected:
  explicit CMediaFilter(ObserverRef observer) : m_pObserver(std::move(observer)) {}
  // Lends the sample to the next filter for the call.
  int PassDownstream(CMediaSample* sample) { return m_pNext ? m_pNext->Process(sample) : 0; }
  ObserverLink* Observer() const { return m_pObserver.get(); }
  const ObserverRef& SharedObserver() const { return m_pObserver; }

 private:
  std::shared_ptr<CMediaFilter> m_pNext;
  ObserverRef m_pObserver;
};

// A source: its thread calls Process while the run event is set, until the stop event is set.
// Made paused; StartThread must follow the construction.
class CMediaSourceFilter : public CMediaFilter, public std::enable_shared_from_this<CMediaSourceFilter> {
 public:
  // Results of a source's Process (its thread calls it again either way).
  static constexpr int kPassedOn = 0;
  static constexpr int kNothingRead = -1;  // no provider or recorder, or no frame or block came

  ~CMediaSourceFilter() override;
  // Starts the thread and waits until it runs: false when it could not start.
  bool StartThread();
  // Sets or resets the run event.
  virtual void SetRunning(bool run);
  // Sets the stop event and waits up to kSourceStopWaitMs for the thread; a thread that did not
  // end is logged and keeps the source and its chain until it does.
  void StopThread();

 protected:
  explicit CMediaSourceFilter(ObserverRef observer);
  const std::shared_ptr<platform::Event>& StopEvent() const { return m_pStop; }
  // Logged around the stop by the capture source.
  virtual void OnStopping() {}
  virtual void OnStopForced() {}
  virtual void OnStopped() {}

  platform::CriticalSection m_Lock;  // held while a sample goes down the chain

 private:
  void ThreadBody();

  std::shared_ptr<platform::Event> m_pStop;
  platform::Event m_Exited{platform::EventKind::Auto};
  platform::Event m_Run{platform::EventKind::Manual};
  platform::Event m_Started{platform::EventKind::Auto};
  platform::Worker m_Thread;
};

class CNetworkReceiveSource : public CMediaSourceFilter {
 public:
  CNetworkReceiveSource(uint32_t capacity, const CMediaSample& descriptor, const CConnectionParams* params,
                        ObserverRef observer);
  // Reads one frame from the provider and passes it on (the argument is not used): kPassedOn or
  // kNothingRead.
  int Process(CMediaSample* sample) override;
  // Asks the server through the provider to switch inputs; nothing before the provider exists.
  void SelectInput(int input);

 protected:
  // The provider of this source's connection kind; null for kinds without one.
  virtual std::unique_ptr<CMediaProvider> MakeProvider();
  const CConnectionParams* Params() const { return m_pParams.get(); }

 private:
  std::mutex m_ProviderLock;  // the provider's creation against SelectInput
  std::unique_ptr<CMediaProvider> m_pProvider;
  std::unique_ptr<CMediaSample> m_pFactory;
  std::vector<uint8_t> m_Buffer;
  std::unique_ptr<CConnectionParams> m_pParams;
};

class CAudioCaptureSource : public CMediaSourceFilter {
 public:
  CAudioCaptureSource(uint32_t blockSize, const CMediaSample& descriptor, ObserverRef observer);
  // Reads one recorded block and passes it on: kPassedOn or kNothingRead.
  int Process(CMediaSample* sample) override;
  // Pausing also waits for a block on its way down the chain.
  void SetRunning(bool run) override;
  // Whether the sound input was opened (known once the source is made).
  bool HasInput() const { return m_pRecorder && m_pRecorder->Ready(); }

 protected:
  void OnStopping() override;
  void OnStopForced() override;
  void OnStopped() override;

 private:
  std::unique_ptr<CAudioRecorder> m_pRecorder;
  std::unique_ptr<CMediaSample> m_pFactory;
  std::vector<uint8_t> m_Buffer;
};

class CVideoDecoderFilter : public CMediaFilter {
 public:
  explicit CVideoDecoderFilter(ObserverRef observer);
  int Process(CMediaSample* sample) override;

 private:
  std::unique_ptr<CVideoSample> m_pOutput;
  std::vector<uint8_t> m_Picture;
  std::unique_ptr<CWaveletDecoder> m_pDecoder;
  Codecs::CFrameStats m_Stats{1, 10};
};

class CVideoRendererFilter : public CMediaFilter {
 public:
  explicit CVideoRendererFilter(ObserverRef observer) : CMediaFilter(std::move(observer)) {}
  int Process(CMediaSample* sample) override;
};

class CAudioDecoderFilter : public CMediaFilter {
 public:
  explicit CAudioDecoderFilter(ObserverRef observer);
  int Process(CMediaSample* sample) override;

 protected:
  // The codec of a subtype, or null for subtypes without one.
  virtual std::unique_ptr<CAudioDecompressor> MakeCodec(int subtype);

 private:
  std::unique_ptr<CAudioDecompressor> m_pCodec;
  CMediaSample m_Output;
  std::vector<uint8_t> m_OutputBuffer;
};

class CAudioOutputFilter : public CMediaFilter {
 public:
  explicit CAudioOutputFilter(ObserverRef observer);
  int Process(CMediaSample* sample) override;
  CWaveOutThread& WaveOut() { return m_WaveOut; }

 private:
  CWaveOutThread m_WaveOut;
};

class CAudioCompressorFilter : public CMediaFilter {
 public:
  CAudioCompressorFilter(int targetType, ObserverRef observer);
  int Process(CMediaSample* sample) override;

 protected:
  virtual std::unique_ptr<CAudioCompressor> MakeCodec(int targetType);

 private:
  int m_nTargetType;
  std::unique_ptr<CAudioCompressor> m_pCodec;
  CMediaSample m_Output;
  std::vector<uint8_t> m_OutputBuffer;
};

class CNetworkSenderFilter : public CMediaFilter {
 public:
  CNetworkSenderFilter(const CConnectionParams* params, std::shared_ptr<platform::Event> graphEvent,
                       ObserverRef observer);
  int Process(CMediaSample* sample) override;

 protected:
  virtual std::unique_ptr<CMediaProvider> MakeProvider();

 private:
  platform::CriticalSection m_Lock;
  std::unique_ptr<CConnectionParams> m_pParams;
  std::shared_ptr<platform::Event> m_pGraphEvent;
  std::unique_ptr<CMediaProvider> m_pProvider;
};

}  // namespace DeskViewer
