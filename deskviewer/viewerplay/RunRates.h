#pragma once
// The rates viewerplay reports when it stops: pictures a second and kilobits a second over the
// whole run, from its start to the report, and the meters' last measurement, named as such (the
// meters measure over their last kFrameRateFrames pictures and kBitRateFrames frames, which says
// little about a run that stalled before). Locked: the receiving threads count bytes while the
// drawing thread counts pictures.
#include <cstdint>
#include <mutex>
#include <string>

#include "deskviewer/Engine/StreamMeters.h"

namespace DeskViewer {

class CRunRates {
 public:
  // The run starts now (platform::NowMs()).
  void Begin();
  // Bytes of a frame received, as the meters count them.
  void CountBytes(int bytes);
  // A picture drawn.
  void CountPicture();
  // "7.1 fps, 67.6 kbps over the run (763.0 s); meters: 9.9 fps over the last 10 pictures,
  // 70.1 kbps over the last 40 frames", the meters' part saying "not measured yet" until they
  // have measured.
  std::string Text();

 private:
  std::mutex m_lock;
  CStreamMeters m_meters;
  uint64_t m_startMs = 0;
  uint64_t m_pictures = 0;
  uint64_t m_bytes = 0;
};

}  // namespace DeskViewer
