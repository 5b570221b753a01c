/*
 * Lets a push pin with media of known length be positioned. A seek stores the new position under
 * m_seekLock and passes it to SeekTo while the push thread is not delivering; on restart the
 * thread reads it back through Position and opens a segment there. The position reported is
 * therefore the last one sought, not how far delivery has got.
 */
#include "platform/media/SeekingSourceStream.h"

#include <cstdint>

namespace platform {

CSeekingSourceStream::CSeekingSourceStream(const char* objectName, HRESULT* hr, CSource* filter,
                                           const OLECHAR* pinName)
    : CSourceStream(objectName, hr, filter, pinName) {}

HRESULT CSeekingSourceStream::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  return CSourceStream::NonDelegatingQueryInterface(iid, out);
}

REFERENCE_TIME CSeekingSourceStream::Position() {
  std::lock_guard<std::mutex> hold(m_seekLock);
  return m_position;
}

// Runs on the push thread at the start of each delivery loop. INT64_MAX leaves the segment
// open-ended.
HRESULT CSeekingSourceStream::OnThreadStartPlay() { return DeliverNewSegment(Position(), INT64_MAX, 1.0); }

HRESULT CSeekingSourceStream::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                  AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
  return S_OK;
}
HRESULT CSeekingSourceStream::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = Duration();
  return S_OK;
}
HRESULT CSeekingSourceStream::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }
HRESULT CSeekingSourceStream::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  *current = Position();
  return S_OK;
}
HRESULT CSeekingSourceStream::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
  if ((currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning || current == nullptr)
    return S_OK;
  const bool streaming = ThreadExists();
  if (streaming) {
    // The flush begins before Stop, which waits for the thread's answer: a thread blocked in a
    // downstream delivery could not reach the command otherwise.
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
  }
  {
    std::lock_guard<std::mutex> hold(m_seekLock);
    m_position = *current;
  }
  SeekTo(*current);
  // Comes last because the restarted thread reads m_position at once. Without a thread, the next
  // activation picks the position up.
  if (streaming) Pause();
  return S_OK;
}

HRESULT CSeekingSourceStream::SetRate(double rate) {
  std::lock_guard<std::mutex> hold(m_seekLock);
  m_rate = rate;
  return S_OK;
}
HRESULT CSeekingSourceStream::GetRate(double* rate) {
  if (rate == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_seekLock);
  *rate = m_rate;
  return S_OK;
}

}  // namespace platform
