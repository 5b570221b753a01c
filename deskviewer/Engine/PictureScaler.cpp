/*
 * Fits 24-bit pictures to a view size and keeps the latest result in m_Picture. Fit checks the
 * sample, makes the resampler and the buffer on first use or after a size change, and then copies
 * or scales into that buffer.
 */
#include "deskviewer/Engine/PictureScaler.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace DeskViewer {

namespace {
constexpr int kPixelKindRgb24 = 3;
constexpr int kNearestFilter = 1;
}  // namespace

void CPictureScaler::Reset() {
  m_pResampler.reset();
  m_Picture.clear();
  m_nTargetWidth = m_nTargetHeight = m_nSourceWidth = m_nSourceHeight = 0;
}

bool CPictureScaler::Fit(const CMediaSample& sample, int targetWidth, int targetHeight) {
  const auto* video = dynamic_cast<const CVideoSample*>(&sample);
  if (video == nullptr || sample.majorType != kMajorVideo || (sample.subtype != 2 && sample.subtype != 3))
    return false;
  // A negative width or height counts by its magnitude; the rows are not reordered.
  const int sourceWidth = std::abs(video->width);
  const int sourceHeight = std::abs(video->height);
  // A 160 x 120 source needs at least 57600 bytes, so neither the copy nor the scaler starts on a
  // short sample.
  if (sourceWidth == 0 || sourceHeight == 0 || targetWidth <= 0 || targetHeight <= 0 ||
      sample.data == nullptr || sample.length < sourceWidth * sourceHeight * 3) {
    return false;
  }
  if (m_pResampler && (targetWidth != m_nTargetWidth || targetHeight != m_nTargetHeight ||
                       sourceWidth != m_nSourceWidth || sourceHeight != m_nSourceHeight)) {
    Reset();
  }
  if (!m_pResampler) {
    m_pResampler.reset(new (std::nothrow) Codecs::CFrameResampler(kPixelKindRgb24, sourceWidth, sourceHeight,
                                                                  targetWidth, targetHeight, kNearestFilter));
    if (!m_pResampler || !m_pResampler->IsReady()) {
      Reset();
      return false;
    }
    m_Picture.assign(static_cast<size_t>(targetWidth) * targetHeight * 3, 0);
    // The sizes are recorded only once the resampler is ready, so a failed attempt leaves them at
    // 0.
    m_nTargetWidth = targetWidth;
    m_nTargetHeight = targetHeight;
    m_nSourceWidth = sourceWidth;
    m_nSourceHeight = sourceHeight;
  }
  if (sourceWidth == targetWidth && sourceHeight == targetHeight) {
    std::memcpy(m_Picture.data(), sample.data, m_Picture.size());
    return true;
  }
  return m_pResampler->Resample(sample.data, m_Picture.data());
}

}  // namespace DeskViewer
