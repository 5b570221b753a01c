#pragma once
// Turns frames of the wavelet video format into 24-bit pictures. Both the player's wavelet video
// decoder and the desktop viewer's decoder run this one core.
//
// Frame: a 32-bit header word (bit 31 key frame, bit 30 colour, bits 0-29 the encoder's frame
// counter; a receiver reads the flags as bits 7 and 6 of byte 0), then the coded words of
// CWaveletCoder. A key frame replaces the picture; a delta frame is added to it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/Video/Wavelet/WaveletCoder.h"

namespace Codecs {

class WaveletFrameDecoder {
 public:
  // The most words a frame may carry after its header; longer frames are refused.
  static constexpr uint32_t kLargestFrameWords = 16383;

  // A decoder for pictures of width x height (even, 2..CWaveletCoder::kLargestSide).
  // bigEndianWords: the frame's words are stored most significant byte first (the encoder's
  // form); otherwise least significant byte first (a modem camera station's form). nullptr for
  // other sizes or short memory.
  static std::unique_ptr<WaveletFrameDecoder> Create(uint32_t width, uint32_t height, bool bigEndianWords);

  // Decodes one frame of `length` bytes into picture (width x height pixels of three bytes, the
  // bottom picture row first). Returns false, leaving the picture untouched, when the frame is
  // shorter than its header, longer than kLargestFrameWords words, or the coder cannot be made.
  // A frame whose counts do not fit its length still yields a picture: the planes it could not
  // decode keep their earlier values. A delta frame before any key frame yields black.
  bool Decode(const uint8_t* data, size_t length, bool keyFrame, uint8_t* picture);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

 private:
  WaveletFrameDecoder() = default;
  bool UseCoderFor(bool colour);
  void LoadWords(const uint8_t* data, uint32_t count);
  // Adds the decoded planes to the picture's samples (a key frame replaces them) and writes the
  // picture, in one pass from the bottom row up.
  void ShowPicture(bool keyFrame, bool colour, uint8_t* picture);
  // One chroma row brought up to date, and its three colour terms for the two rows sharing it.
  void UpdateChromaRow(bool keyFrame, uint32_t chromaRow);

  uint32_t width_ = 0, height_ = 0;
  bool bigEndianWords_ = true;
  bool keySeen_ = false;
  std::unique_ptr<CWaveletCoder> coder_;
  std::unique_ptr<uint32_t[]> words_;       // kLargestFrameWords
  std::unique_ptr<int32_t[]> planes_;       // the decoded planes, width x height x 3 / 2
  std::unique_ptr<uint8_t[]> accumulator_;  // the current picture's samples, 0..255, same layout
  std::unique_ptr<int16_t[]> terms_;        // the colour terms of one chroma row, 3 x width / 2
};

// Writes Y/Cb/Cr planes (Y width x height, then the quarter Cb and Cr planes) as 24-bit pixels,
// bottom row first: byte 0 = Y + 1.402 Cr', byte 1 = Y - 0.344 Cb' - 0.714 Cr', byte 2 =
// Y + 1.772 Cb' in 14-bit fixed point, each clamped to 0..255. Grey pictures repeat Y.
void PlanesToPicture(const int32_t* planes, uint32_t width, uint32_t height, bool colour, uint8_t* picture);

}  // namespace Codecs
