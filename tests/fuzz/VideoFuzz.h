#pragma once
// The input layout of the video decoder harnesses and the seeds they start from:
//   options (1: bit 7 gives a negative height, the other bits are the harness's own),
//   width (2) and height (2), big-endian, each taken modulo 4097: every side the player's loader
//   takes from a stream, 1 to 4096, and 0, a size the decoders must refuse. A picture of more
//   than 256 x 192 pixels has its shorter side cut down to fit that many (4096 x 4096 becomes
//   4096 x 1); then the frames as records: a flag byte (bit 0: the key flag a frame travels
//   with) and the coded bytes.
// The first frames are decoded, each into a picture buffer of width x height x 4 bytes, the size
// the player hands its decoders. The decoders are to write only the picture, its first
// width x height x 3 bytes: the rest of the buffer and bytes on both sides of it hold a canary
// that each decode must leave alone. The canary sees what the sanitizers cannot, a write by a
// library built without their checks. And a decode that reports a picture writes all of it: two
// decoders decode the same frames into pictures filled with different bytes before each decode,
// and the pictures must come back equal.
#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/Common/VideoDecoder.h"
#include "codecs/Common/VideoEncoder.h"
#include "tests/fuzz/FuzzSupport.h"

namespace Testing {

inline constexpr uint8_t kNegativeHeight = 0x80;

using VideoDecoderMaker =
    std::function<std::unique_ptr<Codecs::CVideoDecoder>(uint8_t options, int width, int height)>;

// What a reported picture is checked for beyond the canaries around it.
enum class PictureCheck {
  // Every byte is one the decoder wrote: two decoders decoding into pictures filled differently
  // before each frame give equal pictures (the MPEG-4 wrapper writes the whole picture).
  kEveryByteWritten,
  // Only the canaries: the difference decoder takes an empty frame as "show the last picture
  // again", leaving the caller's picture as it was, so a filled picture stays filled; it and the
  // wavelet decoder are our own code, which the sanitizers check directly.
  kCanariesOnly,
};

// Decodes the input's frames with a decoder the maker makes (none: nothing to do).
void DecodeVideoInput(const uint8_t* data, size_t size, const VideoDecoderMaker& make,
                      PictureCheck check = PictureCheck::kCanariesOnly);

// A seed of `frames` frames that `encoder` makes of the synthetic camera's pictures (frames the
// encoder drops are left out); `adjust`, when given, rewrites each coded frame first.
std::string VideoSeed(Codecs::CVideoEncoder& encoder, uint8_t options, int frames,
                      const std::function<void(std::string& frame)>& adjust = nullptr);

// The seed with the picture size it announces replaced by width x height.
std::string WithAnnouncedSize(const std::string& seed, int width, int height);

}  // namespace Testing
