/*
 * Codes numbered synthetic pictures into frames: noise is added, the pixels become planes, and the
 * wavelet coder's words follow a header word, all big-endian. The coder and its buffers are
 * reused, so calls on one object must not overlap. The header's counter advances per coded frame,
 * whatever picture number is asked for.
 */
#include "deskviewer/Engine/tests/TestPictures.h"

#include <algorithm>

#include "codecs/Video/Wavelet/ZprFrameCoder.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace DeskViewer::Testing {

TestPictureCoder::TestPictureCoder(int width, int height, bool colour)
    : m_nWidth(width), m_nHeight(height), m_bColour(colour) {
  m_pCoder = Codecs::CWaveletCoder::Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 20000,
                                           20000, colour);
  if (m_pCoder) {
    m_Planes.resize(m_pCoder->PlaneValues());
    m_Words.resize(Codecs::CWaveletCoder::kLargestCodedWords);
  }
}

std::vector<uint8_t> TestPictureCoder::KeyFrame(uint32_t number, int64_t budget, int noise) {
  if (!m_pCoder) return {};
  Transport::Testing::SyntheticPictureSource camera(m_nWidth, m_nHeight);
  std::vector<uint8_t> picture = camera.Picture(number);
  // Deterministic noise over the whole picture, so every frame has detail to code; it averages
  // out over the bars that carry the number.
  uint32_t seed = 0x9E3779B9u * (number + 1);
  for (uint8_t& byte : picture) {
    seed = seed * 1664525u + 1013904223u;
    // Taken from the seed's high byte, since the low bits of such a generator repeat soon; noise
    // 24 gives offsets from -24 to 24.
    const int offset = static_cast<int>((seed >> 24) % static_cast<uint32_t>(2 * noise + 1)) - noise;
    byte = static_cast<uint8_t>(std::clamp(byte + offset, 0, 255));
  }
  Codecs::PictureToPlanes(picture.data(), static_cast<uint32_t>(m_nWidth), static_cast<uint32_t>(m_nHeight),
                          m_bColour, m_Planes.data());
  // Rounding favours luma: a colour budget of 20000 gives each chroma plane 6666 and luma 6668.
  const int64_t chroma = m_bColour ? budget / 3 : 0;
  const uint32_t words = m_pCoder->Encode(m_Planes.data(), m_Words.data(), budget - 2 * chroma, chroma);
  // Bit 31 marks a key frame and bit 30 colour; the mask keeps the counter out of both.
  const uint32_t header = (m_nCounter++ & 0x3FFFFFFFu) | (m_bColour ? 0x40000000u : 0) | 0x80000000u;
  std::vector<uint8_t> frame;
  frame.reserve((words + 1) * 4);
  for (uint32_t word : {header}) {
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(word >> shift));
  }
  for (uint32_t i = 0; i < words; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(m_Words[i] >> shift));
  }
  return frame;
}

std::vector<uint8_t> TestPictureCoder::AsDelta(std::vector<uint8_t> frame) {
  // Clears only bit 31 of the big-endian header.
  if (!frame.empty()) frame[0] &= 0x7F;
  return frame;
}

}  // namespace DeskViewer::Testing
