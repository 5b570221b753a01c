/*
 * Carries media samples along chains of filters, each calling the next directly on the source's
 * thread. Received frames come from a provider, are decoded to pictures or PCM, and end at the
 * observer or the wave output; recorded blocks go through a compressor to a provider that sends
 * them. Samples point into buffers owned by the filter that made them, so a sample's data holds
 * good just for the call. A source is started with StartThread, let run or paused with SetRunning,
 * and ended with StopThread. Codecs and providers are made when the first sample needs them.
 */
#include "deskviewer/Engine/MediaFilters.h"

#include <cstdlib>
#include <new>

#include "kernel/base/Log.h"
#include "shared/DebugPrint.h"
#include "transport/Utils/EndWorker.h"

namespace DeskViewer {

using Shared::DebugPrint;

// --- sources ---

CMediaSourceFilter::CMediaSourceFilter(ObserverRef observer)
    : CMediaFilter(std::move(observer)),
      m_pStop(std::make_shared<platform::Event>(platform::EventKind::Manual)) {}

// The thread holds the source while it runs, so it has ended (or never ran) by now; the last
// reference may be the thread's own, so nothing here waits for it.
CMediaSourceFilter::~CMediaSourceFilter() = default;

// The thread's function holds a shared pointer to the source, which keeps it alive while the
// thread runs. shared_from_this needs an existing shared owner, so this cannot be called from a
// constructor.
bool CMediaSourceFilter::StartThread() {
  std::shared_ptr<CMediaSourceFilter> self = shared_from_this();
  if (!m_Thread.Start([self](platform::RequestQueue&) { self->ThreadBody(); })) return false;
  // The wait is bounded: true says that the thread was started, not that its signal came in time.
  m_Started.Wait(kSourceStopWaitMs);
  return true;
}

// Waits for stop (index 0) or run (index 1) before each pass, so a paused source sleeps here. The
// result of Process is not looked at; a failed pass is simply followed by the next.
void CMediaSourceFilter::ThreadBody() {
  m_Started.Set();
  while (platform::WaitAny({m_pStop.get(), &m_Run}, platform::kInfinite) == 1) Process(nullptr);
  m_Exited.Set();
}

void CMediaSourceFilter::SetRunning(bool run) {
  if (run) {
    // The event is manual-reset and stays set from pass to pass until a pause resets it.
    m_Run.Set();
  } else {
    m_Run.Reset();
  }
}

void CAudioCaptureSource::SetRunning(bool run) {
  // The run event must be reset before the lock is taken; the other way round, the thread could
  // start a new pass just after the wait.
  CMediaSourceFilter::SetRunning(run);
  // A pause waits for a block that is on its way down the chain.
  if (!run) platform::ScopedLock hold(m_Lock);
}

// Sets the stop event, which also ends the retry pauses and is handed to the provider or recorder,
// then waits for ThreadBody to signal its end. A thread that was never started is not waited for.
void CMediaSourceFilter::StopThread() {
  OnStopping();
  m_pStop->Set();
  if (m_Thread.Started() && !m_Exited.Wait(kSourceStopWaitMs)) {
    OnStopForced();
    // The full wait has already been spent, so the worker is given no further time.
    Transport::EndWorker(m_Thread, nullptr, 0, "media source");
    return;
  }
  Transport::EndWorker(m_Thread, nullptr, kSourceStopWaitMs, "media source");
  OnStopped();
}

CNetworkReceiveSource::CNetworkReceiveSource(uint32_t capacity, const CMediaSample& descriptor,
                                             const CConnectionParams* params, ObserverRef observer)
    : CMediaSourceFilter(std::move(observer)),
      m_pFactory(descriptor.Clone()),
      m_pParams(params != nullptr ? params->Clone() : nullptr) {
  // The capacity is the longest frame that can be received. With a capacity of 0, Process reads
  // nothing.
  m_Buffer.assign(capacity, 0);
}

std::unique_ptr<CMediaProvider> CNetworkReceiveSource::MakeProvider() {
  if (!m_pParams || m_pParams->kind != kConnectionKindRelay) return nullptr;
  return std::make_unique<CZPRProvider>(m_pParams.get(), StopEvent(), SharedObserver());
}

// Uses its own lock because m_Lock is held by the source's thread through the whole of Receive; a
// switch would otherwise have to wait for the next frame.
void CNetworkReceiveSource::SelectInput(int input) {
  std::lock_guard<std::mutex> hold(m_ProviderLock);
  if (m_pProvider) m_pProvider->SelectInput(input);
}

// One pass of the source's thread: make the provider if there is none, receive a frame into
// m_Buffer, wrap it in a fresh sample and send it down the chain.
int CNetworkReceiveSource::Process(CMediaSample*) {
  platform::ScopedLock hold(m_Lock);
  {
    std::lock_guard<std::mutex> providerHold(m_ProviderLock);
    // Made on the source's thread at the first pass. If none could be made, each later pass tries
    // again after the pause below.
    if (!m_pProvider) m_pProvider = MakeProvider();
  }
  if (!m_pProvider || !m_pFactory || m_Buffer.empty()) {
    platform::WaitAny({StopEvent().get()}, kReceiveRetryPauseMs);
    return kNothingRead;
  }
  // Goes in as the room in the buffer and comes back as the size of the frame.
  uint32_t length = static_cast<uint32_t>(m_Buffer.size());
  int key = 0;
  if (m_pProvider->Receive(m_Buffer.data(), &length, &key, StopEvent().get()) != kProviderDone) {
    platform::WaitAny({StopEvent().get()}, kReceiveRetryPauseMs);
    return kNothingRead;
  }
  std::unique_ptr<CMediaSample> sample = m_pFactory->Clone();
  if (!sample) return kNothingRead;
  // The sample borrows m_Buffer, which the next pass overwrites; a filter below that needs the
  // bytes later must copy them.
  sample->data = m_Buffer.data();
  sample->length = static_cast<int>(length);
  sample->flag = key;
  // Counts the bytes as received, before any decoding.
  Observer()->CountBytes(static_cast<int>(length));
  PassDownstream(sample.get());
  return kPassedOn;
}

CAudioCaptureSource::CAudioCaptureSource(uint32_t blockSize, const CMediaSample& descriptor,
                                         ObserverRef observer)
    : CMediaSourceFilter(std::move(observer)) {
  // A plain sample of the descriptor's kind.
  m_pFactory = std::make_unique<CMediaSample>();
  m_pFactory->majorType = descriptor.majorType;
  m_pFactory->subtype = descriptor.subtype;
  m_Buffer.assign(blockSize, 0);
  // The recorder shares the stop event, so it can be told of a stop while a read is waiting.
  m_pRecorder = std::make_unique<CWaveInRecorder>(blockSize, StopEvent(), SharedObserver());
}

int CAudioCaptureSource::Process(CMediaSample*) {
  if (!m_pRecorder) return kNothingRead;
  // The wait for a recorded block is no pass down the chain: a pause does not wait for it.
  int length = static_cast<int>(m_Buffer.size());
  if (m_pRecorder->Read(m_Buffer.data(), &length) != kRecorderRead || length <= 0) {
    // A recorder without a device gives nothing at once; do not spin on it.
    platform::WaitAny({StopEvent().get()}, kReceiveRetryPauseMs);
    return kNothingRead;
  }
  // From here to the return a pausing caller is held up in SetRunning, until the chain below has
  // finished with the block.
  platform::ScopedLock hold(m_Lock);
  std::unique_ptr<CMediaSample> sample = m_pFactory->Clone();
  sample->data = m_Buffer.data();
  sample->length = length;
  sample->flag = 1;
  PassDownstream(sample.get());
  return kPassedOn;
}

void CAudioCaptureSource::OnStopping() { DebugPrint("Audio capture stopping...\n"); }
void CAudioCaptureSource::OnStopForced() { DebugPrint("Audio capture termination...\n"); }
void CAudioCaptureSource::OnStopped() { DebugPrint("Audio capture stopped...\n"); }

// --- video ---

CVideoDecoderFilter::CVideoDecoderFilter(ObserverRef observer) : CMediaFilter(std::move(observer)) {}

// Decodes one compressed frame into a 24-bit picture and passes that on. The output sample, the
// picture buffer and the decoder are kept between frames and remade when the size changes.
int CVideoDecoderFilter::Process(CMediaSample* sample) {
  if (sample == nullptr || sample->majorType != kMajorVideo || sample->data == nullptr ||
      sample->length <= 0) {
    return 0;
  }
  // The major type alone does not prove that the sample carries a width and height; the cast does.
  auto* video = dynamic_cast<CVideoSample*>(sample);
  if (video == nullptr) return 0;
  m_Stats.BeginFrame();
  // Either dimension may be negative. Buffers and decoder use the absolute values, while the
  // output sample keeps the signs.
  const int width = std::abs(video->width);
  const int height = std::abs(video->height);
  // Compares with the signs: a change from 120 to -120 makes a new output sample but keeps the
  // decoder, which is compared by absolute size.
  if (m_pOutput && (m_pOutput->width != video->width || m_pOutput->height != video->height)) {
    m_pOutput.reset();
    m_Picture.clear();
  }
  if (!m_pOutput) {
    std::unique_ptr<CMediaSample> clone = video->Clone();
    // Clone returns the base type; the cast relies on a video sample cloning to a video sample.
    // Ownership moves to m_pOutput.
    m_pOutput.reset(static_cast<CVideoSample*>(clone.release()));
    // Three bytes a pixel: 160 by 120 gives 57600 bytes. The sample's data pointer stays good
    // because the buffer is resized just here, together with the sample.
    m_Picture.assign(static_cast<size_t>(width) * height * 3, 0);
    m_pOutput->length = width * height * 3;
    m_pOutput->data = m_Picture.data();
    m_pOutput->flag = 1;
    m_pOutput->majorType = kMajorVideo;
    m_pOutput->subtype = kSubtypePicture24;
  }
  // One decoder per picture size: a new size makes a new decoder.
  if (m_pDecoder && (m_pDecoder->GetWidth() != width || m_pDecoder->GetHeight() != height))
    m_pDecoder.reset();
  if (!m_pDecoder) {
    m_pDecoder = std::make_unique<CWaveletDecoder>(width, height, kWordsBigEndian);
    if (!m_pDecoder->IsReady()) {
      // A decoder that is not ready is not kept, so the next frame tries to make one again.
      m_pDecoder.reset();
      return 0;
    }
  }
  // A result of 0 means no picture: nothing is passed on and the frame's statistics are not
  // closed.
  if (m_pDecoder->Decode(sample->data, m_Picture.data(), sample->length, sample->flag == 1 ? 1 : 0) == 0)
    return 0;
  m_Stats.EndFrame(sample->length, m_Picture.data(), width, height, 3);
  return PassDownstream(m_pOutput.get());
}

// The end of the picture chain: the observer draws during this call, and its result goes back up
// to the source.
int CVideoRendererFilter::Process(CMediaSample* sample) { return Observer()->DrawPicture(sample); }

// --- sound in ---

CAudioDecoderFilter::CAudioDecoderFilter(ObserverRef observer) : CMediaFilter(std::move(observer)) {
  m_OutputBuffer.assign(kCodecOutputBytes, 0);
  m_Output.majorType = kMajorAudio;
  m_Output.subtype = kSubtypePcm;
  m_Output.flag = 1;
  // The buffer is never resized after this, so the pointer stays valid for the filter's life.
  m_Output.data = m_OutputBuffer.data();
}

std::unique_ptr<CAudioDecompressor> CAudioDecoderFilter::MakeCodec(int subtype) {
  if (subtype == kSubtypePcm) return std::make_unique<CPcmDecompressor>();
  if (subtype == kSubtypeOggVorbis) return std::make_unique<COGGAudioDecompressor>();
  return nullptr;
}

int CAudioDecoderFilter::Process(CMediaSample* sample) {
  if (sample == nullptr || sample->majorType != kMajorAudio || sample->data == nullptr ||
      sample->length <= 0) {
    return 0;
  }
  int outLength = kCodecOutputBytes;
  // The codec is kept while the subtype stays the same, since a decoder may carry state from frame
  // to frame. Another subtype gets a new one.
  if (m_pCodec && m_pCodec->GetSubtype() != sample->subtype) m_pCodec.reset();
  if (!m_pCodec) m_pCodec = MakeCodec(sample->subtype);
  if (!m_pCodec) {
    // No codec for this subtype: the frame is dropped.
    sample->length = 0;
    return 0;
  }
  m_pCodec->Decompress(sample->data, sample->length, m_OutputBuffer.data(), outLength);
  if (outLength <= 0) return 0;
  m_Output.length = outLength;
  return PassDownstream(&m_Output);
}

CAudioOutputFilter::CAudioOutputFilter(ObserverRef observer) : CMediaFilter(std::move(observer)) {
  // The wave output's thread is started along with the filter, before any sound arrives.
  m_WaveOut.Start();
}

int CAudioOutputFilter::Process(CMediaSample* sample) {
  // Takes nothing but PCM, so compressed sound has to pass a decoder filter first.
  if (sample == nullptr || sample->majorType != kMajorAudio || sample->subtype != kSubtypePcm) return 0;
  // A negative length must become 0 before the cast: -1 would turn into 4294967295.
  m_WaveOut.Write(sample->data, sample->length > 0 ? static_cast<uint32_t>(sample->length) : 0);
  Observer()->OnSoundQueued();
  return 0;
}

// --- sound out ---

CAudioCompressorFilter::CAudioCompressorFilter(int targetType, ObserverRef observer)
    : CMediaFilter(std::move(observer)), m_nTargetType(targetType) {
  m_OutputBuffer.assign(kCodecOutputBytes, 0);
  m_Output.majorType = kMajorAudio;
  // The output is labelled with the target type, whatever subtype the input has.
  m_Output.subtype = targetType;
  m_Output.flag = 1;
  m_Output.data = m_OutputBuffer.data();
}

std::unique_ptr<CAudioCompressor> CAudioCompressorFilter::MakeCodec(int targetType) {
  if (targetType == kSubtypePcm) return std::make_unique<CPcmCompressor>();
  // The talk-back target has no codec on the desktop: the chain records but sends nothing.
  return nullptr;
}

int CAudioCompressorFilter::Process(CMediaSample* sample) {
  if (sample == nullptr || sample->majorType != kMajorAudio || sample->data == nullptr ||
      sample->length <= 0) {
    return 0;
  }
  int outLength = kCodecOutputBytes;
  // Made here and not in the constructor, where a call to the virtual MakeCodec would not reach an
  // override. The target type is fixed, so the codec is never exchanged.
  if (!m_pCodec) m_pCodec = MakeCodec(m_nTargetType);
  if (!m_pCodec) {
    sample->length = 0;
    return 0;
  }
  m_pCodec->Compress(sample->data, sample->length, m_OutputBuffer.data(), outLength);
  // A codec that coded nothing (a quiet block) sends nothing.
  if (outLength <= 0) return 0;
  m_Output.length = outLength;
  return PassDownstream(&m_Output);
}

CNetworkSenderFilter::CNetworkSenderFilter(const CConnectionParams* params,
                                           std::shared_ptr<platform::Event> graphEvent, ObserverRef observer)
    : CMediaFilter(std::move(observer)),
      m_pParams(params != nullptr ? params->Clone() : nullptr),
      m_pGraphEvent(std::move(graphEvent)) {}

// The provider gets the graph's event, as this filter has no thread or stop event of its own.
std::unique_ptr<CMediaProvider> CNetworkSenderFilter::MakeProvider() {
  if (!m_pParams || m_pParams->kind != kConnectionKindRelay) return nullptr;
  return std::make_unique<CZPRProvider>(m_pParams.get(), m_pGraphEvent, SharedObserver());
}

// The end of the sending chain. The lock covers both making the provider and sending, so calls
// from several threads go one after another.
int CNetworkSenderFilter::Process(CMediaSample* sample) {
  platform::ScopedLock hold(m_Lock);
  if (!m_pProvider) m_pProvider = MakeProvider();
  if (m_pProvider && sample != nullptr && sample->data != nullptr) {
    // A failed send is not looked at: talk-back goes on with the next block.
    m_pProvider->Send(sample->data, sample->length > 0 ? static_cast<uint32_t>(sample->length) : 0,
                      sample->flag);
  }
  return 0;
}

// --- providers ---

CZPRProvider::CZPRProvider(const CConnectionParams* params, std::shared_ptr<platform::Event> event,
                           ObserverRef observer)
    : CMediaProvider(params, std::move(event), std::move(observer)),
      m_nMediaType(params != nullptr && params->sound != 0 ? kMediaSound : kMediaVideo),
      m_pRelaySource(GetRelaySource()) {}

// Receives one frame of this provider's media type. length goes in as the buffer's capacity and
// comes back as the frame's size. The relay's different failures all become
// kProviderReceiveFailed; the exact code is just logged.
int CZPRProvider::Receive(uint8_t* buffer, uint32_t* length, int* key, platform::Event* stop) {
  ZPRKernel::LogScope log("CZPRProvider::Receive");
  if (buffer == nullptr) return kProviderNoBuffer;
  if (length == nullptr || key == nullptr) return kProviderNoLength;
  const int result =
      m_pRelaySource ? m_pRelaySource->Receive(m_nMediaType, buffer, *length, *key, stop) : kRelayNoLayer;
  const char* kind = m_nMediaType == kMediaSound ? "Audio" : "Video";
  if (result != kRelayDone) {
    log.Printf("MediaType = %s. iRet = %i.\n", kind, result);
    return kProviderReceiveFailed;
  }
  // A second scope with the same name, so that successes are logged at the per-frame level and
  // failures at the outer scope's level.
  ZPRKernel::LogScope frames(log.GetName(), ZPRKernel::kLogLevelFrame);
  frames.Printf("Type = %s. Size = %i. Key = %s.\n", kind, static_cast<int>(*length),
                *key ? "TRUE" : "FALSE");
  return kProviderDone;
}

int CZPRProvider::Send(const uint8_t* data, uint32_t length, int flag) {
  if (data == nullptr) return kProviderNoBuffer;
  // A missing relay source and a refused send give the same result.
  if (!m_pRelaySource || m_pRelaySource->Send(m_nMediaType, data, length, flag) != kRelayDone) {
    return kProviderSendFailed;
  }
  return kProviderDone;
}

void CZPRProvider::SelectInput(int input) {
  // Without a relay source the request is dropped.
  if (m_pRelaySource) m_pRelaySource->SelectInput(input);
}

}  // namespace DeskViewer
