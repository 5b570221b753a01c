#pragma once
// One call's or one watched camera's media: the handheld graph built from the windows' formats
// and datagram parameters, started, run and stopped on the user-interface thread. The window is
// the observer: the chains' threads reach it only until Stop (or the session's end), after which
// a thread that outlived its bounded stop reaches nobody.
#include <memory>

#include "pocketlite/Session/HandheldGraph.h"

namespace PocketLite {

class CMediaSession {
 public:
  CMediaSession() = default;
  virtual ~CMediaSession();
  CMediaSession(const CMediaSession&) = delete;
  CMediaSession& operator=(const CMediaSession&) = delete;

  // Builds a new graph (the old one goes first): false, with no graph, when the receive format
  // is missing or not valid or a parameter object cannot be cloned. Null parameters leave their
  // chain out; the send format is needed for the sound-out chain.
  bool Start(MediaEventSink* observer, const MediaFormat* receive, const MediaFormat* send,
             const CUdpParams* video, const CUdpParams* soundIn, const CUdpParams* soundOut);
  void Run();
  // Stops and deletes the graph and lets the parameter clones go; the observer hears no more.
  void Stop();
  // Rebuilds the sound chain for the Audio In and Audio Out buttons (at most one chain):
  // kSoundChainReady, or kSoundInputMissing when the sound-out chain was asked for and the sound
  // input (the microphone) could not be opened, so that nothing would be sent.
  static constexpr int kSoundChainReady = 0;
  static constexpr int kSoundInputMissing = 1;
  int Enable(bool audioIn, bool audioOut);

  bool HasGraph() const { return m_pGraph != nullptr; }
  CHandheldGraph* Graph() { return m_pGraph.get(); }
  // Packed records: read their fields by value.
  const MediaFormat& ReceiveFormat() const { return m_Receive; }
  const MediaFormat& SendFormat() const { return m_Send; }

 private:
  void DropGraph();

  MediaFormat m_Receive;
  MediaFormat m_Send;
  std::shared_ptr<SessionSink> m_pSink;
  std::unique_ptr<CUdpParams> m_pVideo;
  std::unique_ptr<CUdpParams> m_pSoundIn;
  std::unique_ptr<CUdpParams> m_pSoundOut;
  std::unique_ptr<CHandheldGraph> m_pGraph;
};

}  // namespace PocketLite
