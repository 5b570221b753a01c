/*
 * Assembles filter chains by linking each filter to the next with SetNext, and controls the source
 * threads that feed them. The constructor only stores copies of its arguments; Build must follow,
 * making the video chain and leaving both sound chains to Enable, which can be called again later
 * to swap them. Chains are made from the source onward, so once one part is missing nothing after
 * it is made. Run, Stop and Enable keep m_bRunning and m_pGraphEvent opposite: the event is set
 * while the graph is stopped.
 */
#include "deskviewer/Engine/MediaGraph.h"

#include "shared/DebugPrint.h"

namespace DeskViewer {

using Shared::DebugPrint;

namespace {

// Stops a source's thread before the graph lets it go.
template <class Source>
void DropSource(std::shared_ptr<Source>& source) {
  // The getters hand out shared references, so the reset alone may not destroy the source; its
  // thread has to be stopped explicitly.
  if (source) source->StopThread();
  source.reset();
}

// Starts a new source's thread; a source whose thread cannot start is no source.
template <class Source>
std::shared_ptr<Source> Started(std::shared_ptr<Source> source) {
  if (source && !source->StartThread()) return nullptr;
  return source;
}

}  // namespace

CMediaGraph::CMediaGraph(const CConnectionParams* videoParams, const CConnectionParams* audioInParams,
                         const CConnectionParams* audioOutParams, int audioInOn, int audioOutOn,
                         const MediaFormat* format, const MediaFormat* audioFormat, ObserverRef observer)
    : m_pObserver(observer ? std::move(observer) : std::make_shared<ObserverLink>(nullptr, 0)),
      m_pGraphEvent(std::make_shared<platform::Event>(platform::EventKind::Manual, true)),
      m_bAudioInOn(audioInOn),
      m_bAudioOutOn(audioOutOn) {
  if (videoParams != nullptr) m_pVideoParams = videoParams->Clone();
  if (audioInParams != nullptr) m_pAudioInParams = audioInParams->Clone();
  // Talk-back parameters without an audio format are not kept, and without them Enable makes no
  // sound-out chain.
  if (audioOutParams != nullptr && audioFormat != nullptr) m_pAudioOutParams = audioOutParams->Clone();
  if (format != nullptr) {
    m_bHasFormat = true;
    m_Format = *format;
  }
  m_bHasAudioFormat = audioFormat != nullptr;
}

CMediaGraph::~CMediaGraph() {
  // The source goes first because its thread runs the filters released below.
  DropSource(m_pVideoSource);
  m_pRenderer.reset();
  m_pVideoDecoder.reset();
  DropAudioChains();
}

// Cannot move into the constructor: the makers and subtype functions are virtual, and during
// construction a derived graph's overrides would not be reached.
void CMediaGraph::Build() {
  // Both sound descriptors start as the default sample.
  if (!m_bHasFormat) {
    // Enable tests these pointers, so clearing them keeps a later Enable(1, 1) from building sound
    // chains without a format.
    m_pAudioInParams.reset();
    m_pAudioOutParams.reset();
    return;
  }
  if (m_pVideoParams) {
    CVideoSample descriptor;
    descriptor.majorType = kMajorVideo;
    descriptor.subtype = VideoSubtype();
    descriptor.width = kGraphPictureWidth;
    descriptor.height = kGraphPictureHeight;
    descriptor.extra = m_Format.extra;
    m_pVideoSource = Started(MakeReceiveSource(descriptor, m_pVideoParams.get()));
    if (m_pVideoSource) m_pVideoDecoder = MakeVideoDecoder();
    if (m_pVideoDecoder) m_pRenderer = std::make_shared<CVideoRendererFilter>(m_pObserver);
    if (m_pVideoSource) m_pVideoSource->SetNext(m_pVideoDecoder);
    if (m_pVideoDecoder) m_pVideoDecoder->SetNext(m_pRenderer);
  }
  if (m_pAudioInParams) {
    m_AudioInDescriptor.majorType = kMajorAudio;
    m_AudioInDescriptor.subtype = AudioInSubtype();
  }
  if (m_pAudioOutParams && m_bHasAudioFormat) {
    m_AudioOutDescriptor.majorType = kMajorAudio;
    m_AudioOutDescriptor.subtype = AudioOutSubtype();
    m_nCaptureBlockSize = CaptureBlockSize();
  }
  // Before Run, m_bRunning is false, so this makes the chains but does not set their sources
  // running.
  Enable(m_pAudioInParams && m_bAudioInOn, m_pAudioOutParams && m_bAudioOutOn);
}

void CMediaGraph::SetSourcesRunning(bool run) {
  if (m_pVideoSource) m_pVideoSource->SetRunning(run);
  if (m_pAudioInSource) m_pAudioInSource->SetRunning(run);
  if (m_pCaptureSource) m_pCaptureSource->SetRunning(run);
}

void CMediaGraph::Run() {
  m_pGraphEvent->Reset();
  SetSourcesRunning(true);
  m_bRunning = true;
}

// Leaves m_bRunning and the event alone: IsRunning stays true, and an Enable after Pause sets the
// sources running again.
void CMediaGraph::Pause() { SetSourcesRunning(false); }

void CMediaGraph::Stop() {
  m_pGraphEvent->Set();
  m_bRunning = false;
  SetSourcesRunning(false);
}

void CMediaGraph::DropAudioChains() {
  DropSource(m_pAudioInSource);
  m_pAudioDecoder.reset();
  m_pAudioOutput.reset();
  DropSource(m_pCaptureSource);
  m_pCompressor.reset();
  m_pSender.reset();
}

void CMediaGraph::Enable(int audioIn, int audioOut) {
  const bool wasRunning = m_bRunning;
  // Setting the event first ends a wait in the sender's provider before the capture thread is
  // stopped.
  m_pGraphEvent->Set();
  m_bRunning = false;
  // This halts the video source too, although its chain is kept; the restart at the end resumes
  // it.
  SetSourcesRunning(false);
  DropAudioChains();

  // A chain is only made for parameters that were given.
  if (audioIn && m_pAudioInParams) {
    DebugPrint("Enable audio in.\n");
    m_pAudioInSource = Started(MakeReceiveSource(m_AudioInDescriptor, m_pAudioInParams.get()));
    if (m_pAudioInSource) m_pAudioDecoder = MakeAudioDecoder();
    if (m_pAudioDecoder) m_pAudioOutput = MakeAudioOutput();
    if (m_pAudioInSource) m_pAudioInSource->SetNext(m_pAudioDecoder);
    if (m_pAudioDecoder) m_pAudioDecoder->SetNext(m_pAudioOutput);
  }
  if (audioOut && m_pAudioOutParams && m_nCaptureBlockSize > 0) {
    DebugPrint("Enable audio out.\n");
    m_pCaptureSource = Started(MakeCaptureSource(m_nCaptureBlockSize, m_AudioOutDescriptor));
    if (m_pCaptureSource) m_pCompressor = MakeCompressor(m_AudioOutDescriptor.subtype);
    if (m_pCompressor) m_pSender = MakeSender(m_pAudioOutParams.get());
    if (m_pCaptureSource) m_pCaptureSource->SetNext(m_pCompressor);
    if (m_pCompressor) m_pCompressor->SetNext(m_pSender);
  }
  // Enable(1, 0) on a running graph with both parameter sets drops both sound chains, makes only
  // sound in, then restarts the video and sound-in sources; the null capture source is skipped. On
  // a stopped graph, new sources wait for Run.
  if (wasRunning) {
    m_pGraphEvent->Reset();
    SetSourcesRunning(true);
    m_bRunning = true;
  }
}

std::shared_ptr<CNetworkReceiveSource> CMediaGraph::MakeReceiveSource(const CMediaSample& descriptor,
                                                                      const CConnectionParams* params) {
  return std::make_shared<CNetworkReceiveSource>(kReceiveBufferBytes, descriptor, params, m_pObserver);
}

std::shared_ptr<CMediaFilter> CMediaGraph::MakeVideoDecoder() {
  return std::make_shared<CVideoDecoderFilter>(m_pObserver);
}

std::shared_ptr<CMediaFilter> CMediaGraph::MakeAudioDecoder() {
  return std::make_shared<CAudioDecoderFilter>(m_pObserver);
}

std::shared_ptr<CMediaFilter> CMediaGraph::MakeAudioOutput() {
  return std::make_shared<CAudioOutputFilter>(m_pObserver);
}

std::shared_ptr<CAudioCaptureSource> CMediaGraph::MakeCaptureSource(uint32_t blockSize,
                                                                    const CMediaSample& descriptor) {
  return std::make_shared<CAudioCaptureSource>(blockSize, descriptor, m_pObserver);
}

std::shared_ptr<CAudioCompressorFilter> CMediaGraph::MakeCompressor(int targetType) {
  return std::make_shared<CAudioCompressorFilter>(targetType, m_pObserver);
}

std::shared_ptr<CMediaFilter> CMediaGraph::MakeSender(const CConnectionParams* params) {
  return std::make_shared<CNetworkSenderFilter>(params, m_pGraphEvent, m_pObserver);
}

}  // namespace DeskViewer
