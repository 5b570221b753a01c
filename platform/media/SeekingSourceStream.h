#pragma once
// A push-source pin over stored media that answers IMediaSeeking in media time: a seek while the
// pin streams flushes downstream, stops the push thread, moves to the new position (SeekTo) and
// starts the thread again; every pass of the thread begins with a new segment from the position,
// so sample times are relative to it. Other positioning (relative, none) is ignored.
#include <mutex>

#include "platform/media/MediaTimeSeeking.h"
#include "platform/media/Source.h"

namespace platform {

class CSeekingSourceStream : public CSourceStream, public CMediaTimeSeeking {
 public:
  CSeekingSourceStream(const char* objectName, HRESULT* hr, CSource* filter, const OLECHAR* pinName);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;

 protected:
  // The length of the media, in 100-ns units.
  virtual LONGLONG Duration() = 0;
  // Moves to position (the thread is not delivering); the next sample should be marked as a
  // discontinuity.
  virtual void SeekTo(REFERENCE_TIME position) = 0;
  // The segment's start.
  REFERENCE_TIME Position();
  HRESULT OnThreadStartPlay() override;

 private:
  std::mutex m_seekLock;
  REFERENCE_TIME m_position = 0;
  double m_rate = 1.0;
};

}  // namespace platform
