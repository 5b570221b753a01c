/*
 * Feeds received bytes and drawn pictures to two separate meters and returns both rates, read
 * under the same lock.
 */
#include "deskviewer/Engine/StreamMeters.h"

namespace DeskViewer {

CStreamMeters::Rates CStreamMeters::CountBytes(int bytes) {
  std::lock_guard<std::mutex> hold(m_Lock);
  // The bytes have already arrived, so the frame begins and ends at once.
  m_BitRate.BeginFrame();
  m_BitRate.EndFrame(bytes);
  return Rates{m_BitRate.GetBitRate(), m_FrameRate.GetFrameRate()};
}

CStreamMeters::Rates CStreamMeters::CountPicture() {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_FrameRate.BeginFrame();
  // Any positive count makes the meter count a frame.
  m_FrameRate.EndFrame(100);
  return Rates{m_BitRate.GetBitRate(), m_FrameRate.GetFrameRate()};
}

CStreamMeters::Rates CStreamMeters::Get() {
  std::lock_guard<std::mutex> hold(m_Lock);
  return Rates{m_BitRate.GetBitRate(), m_FrameRate.GetFrameRate()};
}

}  // namespace DeskViewer
