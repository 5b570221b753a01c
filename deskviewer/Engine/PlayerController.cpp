/*
 * Starts, stops and switches the viewer's one connection. Start clones the parameters and calls
 * Build, which makes a new stop event and observer link, then a relay source if the connection
 * kind asks for one, and last the graph; Run sets that graph going. DropConnection takes all this
 * down again and is shared by Start, Build and Stop.
 */
#include "deskviewer/Engine/PlayerController.h"

#include "shared/DebugPrint.h"

namespace DeskViewer {

using Shared::DebugPrint;

CPlayerController::CPlayerController()
    : m_pStopEvent(std::make_shared<platform::Event>(platform::EventKind::Manual)) {}

CPlayerController::~CPlayerController() { Stop(); }

int CPlayerController::Start(CViewerObserver* observer, const MediaFormat* format,
                             const MediaFormat* talkBackFormat, const CConnectionParams* video,
                             const CConnectionParams* soundIn, const CConnectionParams* soundOut, int listen,
                             int talk) {
  m_nTalk = talk;
  m_Format = MediaFormat{};
  // These values stand when Start fails below, since the caller's format replaces them only after
  // all clones have been made.
  m_Format.valid = -1;
  m_Format.width = 160;
  m_Format.height = 120;
  m_Format.videoType = kViewerMediaType;
  m_Format.audioType = kViewerMediaType;
  m_Format.rate = 1200;
  m_nListen = listen;
  // A connection still standing goes first: its threads must not meet the new clones.
  DropConnection();
  m_pVideoParams.reset();
  m_pSoundInParams.reset();
  m_pSoundOutParams.reset();
  // A failed clone ends Start at once; the copies already made stay until the next Start or Stop.
  if (video != nullptr && !(m_pVideoParams = video->Clone())) return 0;
  if (soundIn != nullptr && !(m_pSoundInParams = soundIn->Clone())) return 0;
  if (soundOut != nullptr && !(m_pSoundOutParams = soundOut->Clone())) return 0;
  if (format == nullptr || format->valid == 0) return 0;
  m_pObserver = observer;
  m_Format = *format;
  if (talkBackFormat != nullptr) m_TalkBackFormat = *talkBackFormat;
  return Build() >= 0 ? 1 : 0;
}

int CPlayerController::Build() {
  DropConnection();
  // A fresh stop event per connection: a thread of an earlier one that is still ending keeps
  // the event it was stopped with.
  m_pStopEvent = std::make_shared<platform::Event>(platform::EventKind::Manual);
  m_pLink = std::make_shared<ObserverLink>(m_pObserver, ++m_nGeneration);
  // The video parameters decide the connection kind, and the sound-in parameters do so only when
  // there is no video.
  const CConnectionParams* params = m_pVideoParams ? m_pVideoParams.get() : m_pSoundInParams.get();
  if (params != nullptr && params->kind == kConnectionKindRelay) {
    m_pRelaySource = std::make_shared<CZPRSource>(
        params->bufferTime, m_pVideoParams != nullptr, m_nListen && m_pSoundInParams != nullptr, params,
        m_pLink, params->notTcp == 0 ? kTransportTcp : kTransportNone, m_pStopEvent);
    SetRelaySource(m_pRelaySource);
  }
  m_pGraph =
      std::make_unique<CMediaGraph>(m_pVideoParams.get(), m_pSoundInParams.get(), m_pSoundOutParams.get(),
                                    m_nListen, m_nTalk, &m_Format, &m_TalkBackFormat, m_pLink);
  m_pGraph->Build();
  return 0;
}

void CPlayerController::Run() {
  if (m_pGraph) m_pGraph->Run();
}

void CPlayerController::DropConnection() {
  if (m_pLink) m_pLink->Detach();
  if (m_pGraph) {
    // The event is set before the graph is stopped, so that waits on it can end first.
    m_pStopEvent->Set();
    m_pGraph->Stop();
    DebugPrint("Receive stopped...\n");
  }
  m_pGraph.reset();
  if (m_pRelaySource) {
    // The process-wide relay source is ours only while no newer one replaced it.
    if (DeskViewer::GetRelaySource() == m_pRelaySource) SetRelaySource(nullptr);
    // The event is manual and stays set, so setting it a second time changes nothing.
    m_pStopEvent->Set();
    m_pRelaySource.reset();
    DebugPrint("Receive empty...\n");
  }
}

void CPlayerController::Stop() {
  DropConnection();
  // The graph and the relay source were built with raw pointers to the parameters, so these are
  // freed only after the connection is dropped.
  m_pVideoParams.reset();
  m_pSoundInParams.reset();
  m_pSoundOutParams.reset();
}

void CPlayerController::Talk(int listen, int talk) {
  m_nListen = listen;
  m_nTalk = talk;
  // Without a connection only the two flags above change, and the next Start overwrites them.
  if (m_pRelaySource) m_pRelaySource->SetAudioEnabled(listen);
  if (m_pGraph) m_pGraph->Enable(listen, talk);
}

void CPlayerController::SelectInput(int input) {
  if (!m_pGraph || !m_pGraph->GetVideoSource()) return;
  m_pGraph->GetVideoSource()->SelectInput(input);
}

}  // namespace DeskViewer
