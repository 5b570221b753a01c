/*
 * Fits the shared wavelet frame decoder to the viewer's calls: the constructor makes it for one
 * picture size, and Decode checks its arguments before passing a frame on.
 */
#include "deskviewer/Engine/WaveletDecoder.h"

#include <cstdlib>

namespace DeskViewer {

// Signs are dropped, so a height of -240 means 240 rows.
CWaveletDecoder::CWaveletDecoder(int width, int height, int byteOrder)
    : m_nWidth(std::abs(width)), m_nHeight(std::abs(height)) {
  if (m_nWidth > 0 && m_nHeight > 0) {
    m_pCore = Codecs::WaveletFrameDecoder::Create(
        static_cast<uint32_t>(m_nWidth), static_cast<uint32_t>(m_nHeight), byteOrder == kWordsBigEndian);
  }
}

int CWaveletDecoder::Decode(const uint8_t* frame, uint8_t* picture, int length, int key) {
  if (!m_pCore || frame == nullptr || picture == nullptr || length <= 0) return 0;
  return m_pCore->Decode(frame, static_cast<size_t>(length), key != 0, picture) ? 1 : 0;
}

}  // namespace DeskViewer
