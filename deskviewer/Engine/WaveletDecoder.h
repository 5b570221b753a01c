#pragma once
// The viewer's wavelet picture decoder: one frame of the system's wavelet format (a 4-byte
// header whose first byte carries the colour flag in bit 6, then big-endian 32-bit words) into a
// 24-bit picture, bottom row first. The decoding itself is the shared wavelet frame decoder.
#include <cstdint>
#include <memory>

#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"

namespace DeskViewer {

// The byte order of the payload's words: 1 most significant byte first (what the graph uses).
inline constexpr int kWordsBigEndian = 1;

class CWaveletDecoder {
 public:
  // width x |height| pictures; IsReady() is false for sizes the decoder cannot take.
  CWaveletDecoder(int width, int height, int byteOrder);
  virtual ~CWaveletDecoder() = default;

  // Decodes one frame of `length` bytes into picture (width x height x 3 bytes): 1, or 0 when an
  // argument is missing or the frame cannot be decoded. A delta frame before any key frame
  // yields black.
  virtual int Decode(const uint8_t* frame, uint8_t* picture, int length, int key);

  bool IsReady() const { return m_pCore != nullptr; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }

 private:
  std::unique_ptr<Codecs::WaveletFrameDecoder> m_pCore;
  int m_nWidth;
  int m_nHeight;
};

}  // namespace DeskViewer
