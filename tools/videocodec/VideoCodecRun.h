#pragma once
// The video codec comparison tool: encodes a picture sequence with a video codec id at a bit
// rate, decodes every frame as a player would, and reports the coded bytes, the quality (PSNR of
// the pictures a viewer sees against the originals) and the encoding and decoding speed.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Codecs::Tools {

// A sequence of pictures of one size: width x height pixels of three bytes, first row first.
struct PictureSequence {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> pictures;
};

// Reads a binary PPM (P6, maxval 255) picture; false with a reason when it cannot.
bool ReadPpm(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb,
             std::string& error);

// Reads frames of width x height x 3 bytes back to back from a raw file (at most maxFrames).
bool ReadRawFrames(const std::string& path, uint32_t width, uint32_t height, uint32_t maxFrames,
                   PictureSequence& sequence, std::string& error);

// A moving test sequence: colour ramps with a square that moves and a band of fine detail.
PictureSequence SyntheticSequence(uint32_t width, uint32_t height, uint32_t frames);

struct CodecReport {
  int codecId = 0;
  uint32_t frames = 0;         // pictures given to the encoder
  uint32_t codedFrames = 0;    // frames with output
  uint32_t keyFrames = 0;
  uint64_t bytes = 0;          // all coded bytes
  double meanPsnr = 0;         // over every picture, against what a viewer shows at that time
  double worstPsnr = 0;
  double encodeFps = 0;        // pictures encoded per second of encoder time
  double decodeFps = 0;        // frames decoded per second of decoder time
};

// Encodes and decodes the sequence. Returns false with a reason for ids outside the codec table,
// sizes the codec refuses, or a codec failure.
bool RunCodec(int codecId, int32_t bitRate, float frameRate, bool colour, const PictureSequence& sequence,
              CodecReport& report, std::string& error);

// The command line: videocodec --codec ID --bitrate BPS [--fps F] [--grey]
//   (--synthetic N --size WxH | --raw FILE --size WxH [--frames N] | PPM files...)
// Writes the report to out and reasons to err; returns the process exit code.
int RunVideoCodecTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace Codecs::Tools
