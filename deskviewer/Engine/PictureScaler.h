#pragma once
// Fits decoded pictures to a view: a straight copy when the sizes match, nearest-sample scaling
// when they do not. One scaler serves every picture for a given pair of source and view sizes.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Image/FrameResampler.h"
#include "deskviewer/Engine/MediaSample.h"

namespace DeskViewer {

class CPictureScaler {
 public:
  // Fits a decoded picture (major type video, subtype 2 or 3, 3 bytes a pixel, rows bottom-up)
  // to targetWidth x targetHeight: false, with nothing drawn, for any other sample or when the
  // scaler cannot be made.
  bool Fit(const CMediaSample& sample, int targetWidth, int targetHeight);
  // Forgets the scaler (a new view size or source follows).
  void Reset();

  // The fitted picture: target width x height x 3 bytes, rows bottom-up.
  const std::vector<uint8_t>& Picture() const { return m_Picture; }
  int GetWidth() const { return m_nTargetWidth; }
  int GetHeight() const { return m_nTargetHeight; }

 private:
  std::unique_ptr<Codecs::CFrameResampler> m_pResampler;
  std::vector<uint8_t> m_Picture;
  int m_nTargetWidth = 0, m_nTargetHeight = 0;
  int m_nSourceWidth = 0, m_nSourceHeight = 0;
};

}  // namespace DeskViewer
