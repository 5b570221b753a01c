#pragma once
// Base of the player's video decoders.
#include <cstdint>

namespace Codecs {

class CVideoDecoder {
 public:
  // height is positive. topDown is 1 for decoders whose output starts with the top row, so that the
  // player lays its bitmap out the same way.
  CVideoDecoder(int width, int height, int topDown) : width_(width), height_(height), topDown_(topDown) {}
  CVideoDecoder(const CVideoDecoder&) = delete;
  CVideoDecoder& operator=(const CVideoDecoder&) = delete;
  virtual ~CVideoDecoder() = default;

  // Writes width x height pixels of 3 bytes, rows packed back to back, into picture (caller-owned,
  // width x height x 4 bytes). keyFlag is 1 when the frame was marked as a key frame. True on
  // success.
  virtual bool Decode(const uint8_t* data, uint8_t* picture, int length, int colourSpace,
                      uint8_t keyFlag) = 0;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int IsTopDown() const { return topDown_; }

 protected:
  int width_;
  int height_;
  int topDown_;
};

}  // namespace Codecs
