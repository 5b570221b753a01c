#include "deskviewer/viewerplay/RunRates.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Clock.h"

namespace DeskViewer {
namespace {

// "whole.tenth" of count x scale / ms, rounded to the nearest tenth.
std::string Tenths(uint64_t count, uint64_t scale, uint64_t ms) {
  const uint64_t tenths = (count * scale * 10 + ms / 2) / ms;
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%llu", static_cast<unsigned long long>(tenths / 10),
                static_cast<unsigned long long>(tenths % 10));
  return text;
}

}  // namespace

void CRunRates::Begin() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_startMs = platform::NowMs();
  m_pictures = 0;
  m_bytes = 0;
}

void CRunRates::CountBytes(int bytes) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_meters.CountBytes(bytes);
  m_bytes += static_cast<uint64_t>(std::max(bytes, 0));
}

void CRunRates::CountPicture() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_meters.CountPicture();
  ++m_pictures;
}

std::string CRunRates::Text() {
  std::lock_guard<std::mutex> hold(m_lock);
  const uint64_t runMs = std::max<uint64_t>(platform::NowMs() - m_startMs, 1);
  // Pictures x 1000 / ms is pictures a second; bytes x 8 / ms is kilobits a second.
  std::string text = Tenths(m_pictures, 1000, runMs) + " fps, " + Tenths(m_bytes, 8, runMs) +
                     " kbps over the run (" + Tenths(runMs, 1, 1000) + " s); meters: ";
  // The meters give a figure once their first measurement is complete; until then they read 0,
  // which would look like a stall.
  const CStreamMeters::Rates last = m_meters.Get();
  char part[96];
  if (last.frameRate > 0)
    std::snprintf(part, sizeof part, "%u.%u fps over the last %d pictures", last.frameRate / 1000,
                  last.frameRate % 1000 / 100, kFrameRateFrames);
  else
    std::snprintf(part, sizeof part, "fps not measured yet (%d pictures needed)", kFrameRateFrames);
  text += part;
  if (last.bitRate > 0)
    std::snprintf(part, sizeof part, ", %u.%u kbps over the last %d frames", last.bitRate / 1000,
                  last.bitRate % 1000 / 100, kBitRateFrames);
  else
    std::snprintf(part, sizeof part, ", kbps not measured yet (%d frames needed)", kBitRateFrames);
  return text + part;
}

}  // namespace DeskViewer
