#pragma once
// Base of the capture-side video encoders: packed 24-bit pictures in, coded frames out.
#include <cstdint>
#include <memory>

namespace Codecs {

class CVideoEncoder {
 public:
  CVideoEncoder(int width, int height, float frameRate, int bitRate);
  CVideoEncoder(const CVideoEncoder&) = delete;
  CVideoEncoder& operator=(const CVideoEncoder&) = delete;
  virtual ~CVideoEncoder();

  // picture: width x height pixels of 3 bytes, rows packed back to back. True on success; a
  // success with GetOutputLength() == 0 means the frame was dropped.
  virtual bool Encode(const uint8_t* picture, int option) = 0;

  // Allocates the output buffer (GetOutputCapacity() bytes) once; it never grows, an encoder is
  // re-created when its size changes. True when the buffer exists, false when it could not be made.
  bool EnsureOutput();
  uint8_t* GetOutput() { return output_.get(); }
  // Bytes of the last output; 0 while there is no output buffer.
  int GetOutputLength() const { return output_ ? outputLength_ : 0; }
  int IsKeyFrame() const { return keyFlag_; }
  // width x height x 4 + 256 bytes unless the encoder chose its own bound; 0 for sizes that are
  // not positive or do not fit an int.
  int GetOutputCapacity() const { return outputCapacity_; }

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBitRate() const { return bitRate_; }
  float GetFrameRate() const { return frameRate_; }
  int GetFramesEncoded() const { return framesEncoded_; }

 protected:
  // Replaces the output capacity before the buffer is made: an encoder over a library that does
  // not honour the length it is given sets the most the library can write. Bounds that do not fit
  // an int leave no capacity.
  void SetOutputCapacity(int64_t bytes);

  int width_;
  int height_;
  int bitRate_;
  float frameRate_;
  std::unique_ptr<uint8_t[]> output_;
  int keyFlag_ = 0;
  int outputLength_ = 0;
  int framesEncoded_ = 0;

 private:
  int outputCapacity_ = 0;
};

}  // namespace Codecs
