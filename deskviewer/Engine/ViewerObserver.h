#pragma once
// What the playing engine tells its owner (the viewer object of the program, or any other
// player): pictures to draw, bytes received, sound queued, and the end of a connection. The
// network worker and the graph's source threads call it; it must not wait for the thread that
// starts and stops the player.
//
// The connection signals carry the generation of the connection that sent them, so an owner
// that has already started a newer connection can tell a late signal of an old one and ignore it.
#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "deskviewer/Engine/MediaSample.h"

namespace DeskViewer {

class CViewerObserver {
 public:
  virtual void Idle() {}
  // The connection broke after it was open.
  virtual void OnDisconnected(uint32_t generation) = 0;
  // A decoded picture (subtype 2); the result is the renderer's.
  virtual int DrawPicture(CMediaSample* sample) = 0;
  // A decoded sound block was queued for playback.
  virtual void OnSoundQueued() {}
  // A frame of this many bytes was received (from the video and the sound source threads).
  virtual void CountBytes(int bytes) = 0;
  // The connection could not be opened; `result` is the transport's.
  virtual void OnCannotConnect(int result, uint32_t generation) = 0;
  virtual ~CViewerObserver() = default;
};

// How the threads of one connection reach the observer. The owner detaches the link when it
// stops the connection; a thread that outlived its stop then calls nobody, and the owner may go.
class ObserverLink {
 public:
  ObserverLink(CViewerObserver* observer, uint32_t generation)
      : m_pObserver(observer), m_nGeneration(generation) {}

  // After it returns no call reaches the observer; it waits for calls in progress.
  void Detach() {
    std::unique_lock<std::shared_mutex> hold(m_Lock);
    m_pObserver = nullptr;
  }
  uint32_t Generation() const { return m_nGeneration; }

  void OnDisconnected() {
    std::shared_lock<std::shared_mutex> hold(m_Lock);
    if (m_pObserver) m_pObserver->OnDisconnected(m_nGeneration);
  }
  int DrawPicture(CMediaSample* sample) {
    std::shared_lock<std::shared_mutex> hold(m_Lock);
    return m_pObserver ? m_pObserver->DrawPicture(sample) : 0;
  }
  void OnSoundQueued() {
    std::shared_lock<std::shared_mutex> hold(m_Lock);
    if (m_pObserver) m_pObserver->OnSoundQueued();
  }
  void CountBytes(int bytes) {
    std::shared_lock<std::shared_mutex> hold(m_Lock);
    if (m_pObserver) m_pObserver->CountBytes(bytes);
  }
  void OnCannotConnect(int result) {
    std::shared_lock<std::shared_mutex> hold(m_Lock);
    if (m_pObserver) m_pObserver->OnCannotConnect(result, m_nGeneration);
  }

 private:
  std::shared_mutex m_Lock;
  CViewerObserver* m_pObserver;
  const uint32_t m_nGeneration;
};

using ObserverRef = std::shared_ptr<ObserverLink>;

}  // namespace DeskViewer
