#pragma once
// The video codec tool: encodes a picture sequence with a video codec id at a bit rate, decodes
// every frame as a player would, and reports the rate reached, the quality (PSNR of the pictures
// a viewer sees against the originals) and the speed. Its encode and decode modes write the
// coded stream and the decoded pictures to files, so that an outside harness can measure them.
//
// The encoders run on media time: before each picture the tool sets the process clock to that
// picture's time in the stream, so every decision an encoder takes on time follows the stream and
// never the machine's speed; encoding a sequence twice gives the same bytes.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Common/VideoDecoder.h"
#include "codecs/Common/VideoEncoder.h"

namespace VideoCodecTool {

// A sequence of pictures of one size: width x height pixels of three bytes (red, green, blue),
// first row first.
struct PictureSequence {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> pictures;
};

// Reads a binary PPM (P6, maxval 255) picture; false with a reason when it cannot.
bool ReadPpm(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb,
             std::string& error);

// The most bytes of input pictures a mode holds at once (measure and encode keep them all);
// input past it is refused with the file named. Tests lower it.
inline size_t g_heldPictureBytes = size_t{1} << 30;

// Reads frames of width x height x 3 bytes back to back from a raw file (at most maxFrames, and
// no more bytes than g_heldPictureBytes).
bool ReadRawFrames(const std::string& path, uint32_t width, uint32_t height, uint32_t maxFrames,
                   PictureSequence& sequence, std::string& error);

// A moving test sequence: colour ramps with a square that moves and a band of fine detail.
PictureSequence SyntheticSequence(uint32_t width, uint32_t height, uint32_t frames);

// A still test sequence: a colour checkerboard over ramps, with fresh noise of +-8 in every
// sample of every picture, as a still camera picture has.
PictureSequence NoisySequence(uint32_t width, uint32_t height, uint32_t frames);

// The byte order in which the encoder gets its pixels. The capture side hands the encoders
// blue-green-red pixels, as its bitmaps hold them; red-green-blue is the order whose first byte
// the difference and wavelet codecs weigh as red.
enum class PixelOrder : uint8_t { Rgb = 0, Bgr = 1 };

// One coded picture: its media time, whether it is a key frame, and its bytes (none when the
// encoder dropped the picture).
struct CodedRecord {
  uint32_t timeMs = 0;
  bool key = false;
  std::vector<uint8_t> bytes;
};

// A coded stream with what a decoder needs to know besides the frames.
struct CodedStream {
  int codecId = 0;
  PixelOrder order = PixelOrder::Bgr;
  bool colour = true;
  uint32_t width = 0, height = 0;
  float frameRate = 10;
  std::vector<CodedRecord> records;  // one per picture given to the encoder
};

// The stream file: a 16-byte header, "ZVID", version 1, codec id, pixel order (0 red-green-blue,
// 1 blue-green-red), colour flag, width and height (16-bit), frame rate x 1000 (32-bit); then per
// picture its time in milliseconds (32-bit), a key flag byte and the frame's length (32-bit)
// followed by its bytes; a length of 0 is a dropped picture. Numbers are big-endian.
bool WriteStreamFile(const std::string& path, const CodedStream& stream, std::string& error);
bool ReadStreamFile(const std::string& path, CodedStream& stream, std::string& error);

struct EncodeSettings {
  int codecId = 0;
  int32_t bitRate = 0;
  float frameRate = 10;
  bool colour = true;
  PixelOrder order = PixelOrder::Bgr;
};

// The encoder and the decoder of a codec id for pictures of width x height, made by the codec
// table's makers as the capture side and the player make them (the decoder writing the wavelet
// decoder's words as a clip file holds them); nullptr with a reason for ids outside the table or
// sizes the codec refuses.
std::unique_ptr<Codecs::CVideoEncoder> MakeEncoder(const EncodeSettings& settings, uint32_t width, uint32_t height,
                                                   std::string& error);
std::unique_ptr<Codecs::CVideoDecoder> MakeDecoder(int codecId, uint32_t width, uint32_t height, std::string& error);

// Encodes the sequence on media time. encodeSeconds receives the time the encoder took.
bool EncodeSequence(const EncodeSettings& settings, const PictureSequence& sequence, CodedStream& stream,
                    double& encodeSeconds, std::string& error);

// Decodes a stream as a player does. For every record, shown receives what a viewer sees at that
// time (red-green-blue, first row first; black until the first decoded frame) and, when the record
// was decoded now, the decoder's own output as it wrote it (nullptr for a dropped picture).
using ShownPicture = std::function<void(const uint8_t* shown, const uint8_t* decoderOutput)>;
bool DecodeStream(const CodedStream& stream, const ShownPicture& shown, double& decodeSeconds,
                  std::string& error);

// The same, on records handed out one at a time (a stream file read as it is decoded), so that
// only the decoder's state and one frame are held. The source points `record` at the next record,
// valid until it is asked again, or says the stream ended or is damaged (with a reason); the sink
// gets each shown picture after its record and stops the decoding by returning false with a reason.
enum class RecordRead : uint8_t { kRecord, kEnd, kDamaged };
using RecordSource = std::function<RecordRead(const CodedRecord*& record, std::string& error)>;
using PictureSink = std::function<bool(const CodedRecord& record, const uint8_t* shown,
                                       const uint8_t* decoderOutput, std::string& error)>;
bool DecodeRecords(const CodedStream& header, const RecordSource& next, const PictureSink& shown,
                   double& decodeSeconds, std::string& error);

// Quality of shown pictures against originals, summed picture by picture.
class QualityMeter {
 public:
  void Add(const uint8_t* original, const uint8_t* shown, size_t bytes);
  double PooledPsnr() const;  // over the squared errors of every sample of every picture
  double MeanPsnr() const;    // the mean of the per-picture figures (identical pictures: 99 dB)
  double WorstPsnr() const;
  double LumaPsnr() const;    // pooled, of the BT.601 luma of each pixel
  double ChromaPsnr() const;  // pooled, of its two colour differences
  uint32_t Pictures() const { return pictures_; }

 private:
  double sumSquares_ = 0, lumaSquares_ = 0, chromaSquares_ = 0, psnrSum_ = 0, worst_ = 99;
  uint64_t samples_ = 0, pixels_ = 0;
  uint32_t pictures_ = 0;
};

struct CodecReport {
  int codecId = 0;
  uint32_t frames = 0;         // pictures given to the encoder
  uint32_t codedFrames = 0;    // frames with output
  uint32_t droppedFrames = 0;  // pictures the encoder dropped
  uint32_t keyFrames = 0;
  uint64_t bytes = 0;  // all coded bytes
  double bitRate = 0;  // bytes x 8 over the sequence's media time
  double pooledPsnr = 0, meanPsnr = 0, worstPsnr = 0, lumaPsnr = 0, chromaPsnr = 0;
  double encodeFps = 0;  // pictures encoded per second of encoder time
  double decodeFps = 0;  // frames decoded per second of decoder time
  // Which figures were measured: a mode that decodes without the original pictures has no
  // quality, and one that only encodes or only decodes has one speed.
  bool qualityMeasured = false, encodeTimed = false, decodeTimed = false;
};

// Encodes and decodes the sequence and measures what a viewer sees. Returns false with a reason
// for ids outside the codec table, sizes the codec refuses, or a codec failure.
bool RunCodec(const EncodeSettings& settings, const PictureSequence& sequence, CodecReport& report,
              std::string& error, CodedStream* stream = nullptr);

// The command line; see --help. Writes the report to out and reasons to err; returns the
// process exit code (0 done, 1 codec or file failure, 2 bad arguments).
int RunVideoCodecTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace VideoCodecTool
