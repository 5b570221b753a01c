#include "pocketlite/Session/MediaSession.h"

namespace PocketLite {

namespace {

// A clone of the given parameters; false when they were given and could not be cloned.
bool CloneInto(const CUdpParams* params, std::unique_ptr<CUdpParams>& clone) {
  clone.reset();
  if (params == nullptr) return true;
  clone = params->Clone();
  return clone != nullptr;
}

}  // namespace

CMediaSession::~CMediaSession() { DropGraph(); }

void CMediaSession::DropGraph() {
  if (m_pSink) m_pSink->Detach();
  // The graph stops every source (bounded) before it lets its chains go.
  m_pGraph.reset();
  m_pSink.reset();
}

bool CMediaSession::Start(MediaEventSink* observer, const MediaFormat* receive, const MediaFormat* send,
                          const CUdpParams* video, const CUdpParams* soundIn, const CUdpParams* soundOut) {
  if (!CloneInto(video, m_pVideo) || !CloneInto(soundIn, m_pSoundIn) || !CloneInto(soundOut, m_pSoundOut)) {
    DropGraph();
    return false;
  }
  if (receive == nullptr || receive->valid == 0) {
    DropGraph();
    return false;
  }
  m_Receive = *receive;
  m_Send = send != nullptr ? *send : MediaFormat{};
  DropGraph();
  m_pSink = std::make_shared<SessionSink>(observer);
  m_pGraph = std::make_unique<CHandheldGraph>(m_pVideo.get(), m_pSoundIn.get(), m_pSoundOut.get(), m_Receive,
                                              send, m_pSink);
  m_pGraph->Build();
  return true;
}

void CMediaSession::Run() {
  if (m_pGraph) m_pGraph->Run();
}

void CMediaSession::Stop() {
  if (m_pGraph) m_pGraph->Stop();
  DropGraph();
  m_pVideo.reset();
  m_pSoundIn.reset();
  m_pSoundOut.reset();
}

int CMediaSession::Enable(bool audioIn, bool audioOut) {
  if (!m_pGraph) return kSoundChainReady;
  m_pGraph->Enable(audioIn ? 1 : 0, audioOut ? 1 : 0);
  // Sound in wins when both are asked for; the capture source opens its input as it is made.
  const std::shared_ptr<DeskViewer::CAudioCaptureSource>& capture = m_pGraph->GetCaptureSource();
  if (!audioIn && audioOut && capture && !capture->HasInput()) return kSoundInputMissing;
  return kSoundChainReady;
}

}  // namespace PocketLite
