#pragma once
// The viewer's single player. It holds the three media chains' connection parameters, builds the
// relay source (which builds the network layer) and the media graph, runs, stops and
// re-plumbs them, and forwards talk-back switching and input selection. All its operations run on
// one thread (the user interface's); every one of them is safe in any state, also after Stop.
//
// Each start is a connection of its own, numbered by a generation: the observer's connection
// signals carry it, and Stop cuts the old connection off from the observer before it waits for
// its threads, so nothing of a stopped connection reaches the observer any more.
#include <cstdint>
#include <memory>

#include "deskviewer/Engine/ConnectionParams.h"
#include "deskviewer/Engine/MediaFormat.h"
#include "deskviewer/Engine/MediaGraph.h"
#include "deskviewer/Engine/ViewerObserver.h"
#include "deskviewer/Engine/ZprSource.h"

namespace DeskViewer {

class CPlayerController {
 public:
  CPlayerController();
  virtual ~CPlayerController();
  CPlayerController(const CPlayerController&) = delete;
  CPlayerController& operator=(const CPlayerController&) = delete;

  // Builds the relay source and the graph: 1, or 0 when a parameter object cannot be cloned or
  // the format is missing or not valid. Parameters are cloned; null ones mean no such chain.
  int Start(CViewerObserver* observer, const MediaFormat* format, const MediaFormat* talkBackFormat,
            const CConnectionParams* video, const CConnectionParams* soundIn,
            const CConnectionParams* soundOut, int listen, int talk);
  // Runs the graph, when there is one.
  void Run();
  // Stops and lets go of everything; the parameters are forgotten.
  void Stop();
  // Received sound on or off in the layer; the graph's sound chains rebuilt for listen and talk.
  void Talk(int listen, int talk);
  // Asks the server to switch to another input; nothing before the video source has its provider.
  void SelectInput(int input);

  // The generation of the connection last started (0 before the first).
  uint32_t GetGeneration() const { return m_nGeneration; }
  // Whether a signal of this generation is about the connection now running.
  bool IsCurrent(uint32_t generation) const { return m_pGraph != nullptr && generation == m_nGeneration; }
  CMediaGraph* GetGraph() const { return m_pGraph.get(); }
  std::shared_ptr<CZPRSource> GetRelaySource() const { return m_pRelaySource; }

 private:
  int Build();
  void DropConnection();

  MediaFormat m_Format;
  MediaFormat m_TalkBackFormat;
  std::shared_ptr<platform::Event> m_pStopEvent;
  CViewerObserver* m_pObserver = nullptr;
  ObserverRef m_pLink;
  uint32_t m_nGeneration = 0;
  std::unique_ptr<CConnectionParams> m_pVideoParams;
  std::unique_ptr<CConnectionParams> m_pSoundInParams;
  std::unique_ptr<CConnectionParams> m_pSoundOutParams;
  int m_nListen = 0;
  int m_nTalk = 0;
  std::unique_ptr<CMediaGraph> m_pGraph;
  std::shared_ptr<CZPRSource> m_pRelaySource;
};

}  // namespace DeskViewer
