/*
 * Encodes picture sequences with a chosen video codec, decodes the result as a viewer would see
 * it, and reports rate, quality and speed. RunVideoCodecTool parses the arguments into Options and
 * picks a mode. Input comes through OpenPictures, EncodeSequence turns pictures into a CodedStream
 * with one record for each picture, and DecodeRecords turns records back into red-green-blue
 * pictures that a QualityMeter compares with the originals. The pairing of record i with picture i
 * holds it together, so a dropped picture still gets an empty record. Failures travel as false
 * plus a reason in a string, and the mode turns them into an exit code.
 */
#include "tools/videocodec/VideoCodecRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

#include "codecs/Choice/CodecChoice.h"
#include "codecs/Common/CodecTable.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"
#include "platform/core/Clock.h"
#include "platform/shell/WholeFile.h"

namespace VideoCodecTool {

namespace CodecId = Codecs::CodecId;
using Codecs::CallerSizeIsValid;
using Codecs::CMpeg4VideoEncoder;
using Codecs::CodedDimension;
using Codecs::CVideoDecoder;
using Codecs::CVideoEncoder;
using Codecs::CWaveletCoder;
using Codecs::CZPREncoder;
using Codecs::kDiffMinCodedSide;
using Codecs::MakeVideoDecoder;
using Codecs::MakeVideoEncoder;
using Codecs::VideoCodecForId;
using Codecs::VideoCodecInfo;
using Codecs::VideoCodecKind;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sizes up to this side are accepted from files; the codecs refuse what they cannot hold.
constexpr uint32_t kLargestInputSide = 4096;

// Raw files hold no count of their own: a run reads at most this many frames from one.
constexpr size_t kMostRawFrames = 100000;

// Adds a picture to what a mode holds at once (measure and encode keep every input picture to
// compare or pace them); false with the reason once the total would pass the bound, so an
// endless input such as /dev/zero ends the run instead of taking all memory.
bool HoldPicture(const std::string& name, size_t bytes, size_t& held, std::string& error) {
  // The first test keeps the subtraction in the second from wrapping below zero. Writing it as
  // held + bytes > bound could overflow size_t and let a huge picture through.
  if (bytes > g_heldPictureBytes || held > g_heldPictureBytes - bytes) {
    error = name + ": its pictures take more than " + std::to_string(g_heldPictureBytes >> 20) +
            " MB, the most this mode holds at once; give fewer (--frames N)";
    return false;
  }
  // The total grows only for a picture that was accepted, so the caller must start it at 0 and
  // keep one total for one sequence.
  held += bytes;
  return true;
}

// Reads the next header word of a PPM file, skipping blanks and # comments up to the end of their
// line. The one whitespace byte that ends a word is consumed with it. ReadPpm depends on that:
// after the last header word the stream stands exactly on the first sample byte. A word ended by
// the end of the file still counts.
bool ReadPpmToken(std::istream& in, std::string& token) {
  token.clear();
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {
      }
      continue;
    }
    if (std::isspace(c)) {
      if (!token.empty()) return true;
      continue;
    }
    token.push_back(static_cast<char>(c));
  }
  return !token.empty();
}

bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
  unsigned w = 0, h = 0;
  char x = 0, extra = 0;
  // The trailing %c catches leftovers: "320x240" fills three fields and passes, while "320x240p"
  // fills four and is refused. The outputs are written only on success.
  if (std::sscanf(text.c_str(), "%u%c%u%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  // Because a side of 0 is refused here, the modes can read a width of 0 in Options as "no --size
  // was given".
  if (w == 0 || h == 0 || w > kLargestInputSide || h > kLargestInputSide) return false;
  width = w;
  height = h;
  return true;
}

// Peak signal-to-noise ratio for 8-bit samples, from a sum of squared differences and the number
// of samples behind it. A mean square error of 1 gives 10 x log10(65025), about 48.13 dB.
// Identical pictures would divide by zero, so they get the fixed figure 99, and no samples at all
// gives 0.
double PsnrOf(double sumSquares, uint64_t samples) {
  if (samples == 0) return 0;
  if (sumSquares == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(samples) / sumSquares);
}

// Works in both directions, since swapping twice restores the input: EncodeSequence uses it to
// feed a blue-first encoder and ToShown to undo that after decoding. The three samples are read
// before any is written, so in and out may be the same buffer.
void SwapRedAndBlue(const uint8_t* in, uint8_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t r = in[3 * i], g = in[3 * i + 1], b = in[3 * i + 2];
    out[3 * i] = b;
    out[3 * i + 1] = g;
    out[3 * i + 2] = r;
  }
}

// What a decoder wrote (its own row order, the encoder's byte order) as a viewer sees it: red,
// green, blue, first row first.
void ToShown(const uint8_t* decoded, uint32_t width, uint32_t height, bool topDown, PixelOrder order,
             uint8_t* shown) {
  const size_t row = size_t(width) * 3;
  for (uint32_t y = 0; y < height; ++y) {
    // For a bottom-up decoder the rows are taken from the end: with height 240, shown row 0 comes
    // from decoded row 239. Rows are packed at width x 3 bytes with no padding between them.
    const uint8_t* from = decoded + (topDown ? y : height - 1 - y) * row;
    if (order == PixelOrder::Bgr)
      SwapRedAndBlue(from, shown + y * row, width);
    else
      std::copy_n(from, row, shown + y * row);
  }
}

}  // namespace

// Builds the encoder and turns each way it can be refused into a reason; null means the reason is
// set. Some wrappers come back as objects even when the coder inside them could not be set up, so
// a non-null pointer from MakeVideoEncoder is not enough and the concrete types are asked below.
std::unique_ptr<CVideoEncoder> MakeEncoder(const EncodeSettings& e, uint32_t width, uint32_t height,
                                           std::string& error) {
  const int w = int(width), h = int(height);
  const VideoCodecInfo info = VideoCodecForId(e.codecId);
  // The difference codecs are checked before construction, and on the coded dimension as well as
  // the caller's size, because the mode may code a different size from the one given. Checking
  // first also keeps a bad size from being reported as an unknown id.
  if ((info.kind == VideoCodecKind::DifferenceWave || info.kind == VideoCodecKind::DifferenceObmc) &&
      (!CallerSizeIsValid(width, height) || CodedDimension(width, info.mode) < kDiffMinCodedSide ||
       CodedDimension(height, info.mode) < kDiffMinCodedSide)) {
    error = "the difference codec takes sizes from " + std::to_string(kDiffMinCodedSide) + "x" +
            std::to_string(kDiffMinCodedSide);
    return nullptr;
  }
  std::unique_ptr<CVideoEncoder> encoder = MakeVideoEncoder(e.codecId, w, h, e.frameRate, e.bitRate, e.colour ? 1 : 0);
  if (!encoder) {
    error = "unknown video codec id " + std::to_string(e.codecId);
    return nullptr;
  }
  // The cast yields null for the other codecs, so the test applies to this wrapper alone. The same
  // pattern follows for the wavelet encoder, whose missing frame coder means a refused size.
  if (const auto* mpeg4 = dynamic_cast<const CMpeg4VideoEncoder*>(encoder.get()); mpeg4 && !mpeg4->IsCreated()) {
    error = "the MPEG-4 library refused the size " + std::to_string(w) + "x" + std::to_string(h);
    return nullptr;
  }
  if (const auto* zpr = dynamic_cast<const CZPREncoder*>(encoder.get()); zpr && !zpr->FrameCoder()) {
    error = "the wavelet coder takes only even sizes up to " + std::to_string(CWaveletCoder::kLargestSide);
    return nullptr;
  }
  return encoder;
}

// The decoder counterpart of MakeEncoder. Here a refused size and an unknown id both arrive as
// null, so the codec kind is looked up afterwards to choose the message.
std::unique_ptr<CVideoDecoder> MakeDecoder(int codecId, uint32_t width, uint32_t height, std::string& error) {
  const int w = int(width), h = int(height);
  constexpr int kWordSwap = 1;
  std::unique_ptr<CVideoDecoder> decoder = MakeVideoDecoder(codecId, w, h, kWordSwap);
  if (decoder) return decoder;
  if (VideoCodecForId(codecId).kind == VideoCodecKind::Mpeg4)
    error = "the MPEG-4 library refused the size " + std::to_string(w) + "x" + std::to_string(h);
  else
    error = "unknown video codec id " + std::to_string(codecId);
  return nullptr;
}

namespace {

// Installs a clock that the tool sets to each picture's media time, and puts the process clock
// back when it ends.
class MediaClock {
 public:
  // Far from 0, so that nothing mistakes the start of the stream for an unset time.
  static constexpr uint64_t kOriginMs = 1000000;
  // The installed function holds a pointer to this object, so the object must stay where it is
  // until the destructor removes the function. The atomic member already makes the class
  // impossible to copy or move. Two of these alive at once would replace each other's clock.
  MediaClock() {
    platform::SetClockForTesting([this] { return now_.load(); });
  }
  ~MediaClock() { platform::SetClockForTesting(nullptr); }
  // A picture at 100 ms makes the process clock read 1000100.
  void Set(uint32_t mediaMs) { now_.store(kOriginMs + mediaMs); }

 private:
  // Atomic, so the clock function may read the time from a thread other than the one that sets it.
  std::atomic<uint64_t> now_{kOriginMs};
};

// Appends the lowest `bytes` bytes of v, most significant first: 320 in two bytes becomes 0x01
// 0x40. Higher bits are dropped, so the caller must pick a width that holds the value.
void PutBig(std::string& s, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(char(uint8_t(v >> (8 * i))));
}

// The inverse of PutBig, for up to four bytes: 0x01 0x40 gives 1 x 256 + 64 = 320.
uint32_t GetBig(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The array also holds a terminating zero, which is why the writer and the reader both name a
// length of 4 and do not use its size.
constexpr char kStreamMagic[] = "ZVID";
constexpr uint8_t kStreamVersion = 1;
// Four bytes of magic, one each for version, codec id, pixel order and colour flag, two each for
// width and height, and four for the frame rate. WriteStreamFile and StreamFileReader::Open must
// change together with this.
constexpr size_t kStreamHeaderBytes = 16;
// Four bytes of time, one key flag and four bytes of length.
constexpr size_t kRecordHeaderBytes = 9;
// Longer frames than any codec writes for the largest accepted picture are refused as damage.
constexpr uint32_t kLargestRecordBytes = 64u << 20;

// Indexed by codec id, so the order matters and the empty first entry fills the place of id 0.
// Help walks it up to CodecId::kLastVideo, so a new id needs a new entry here. Neighbouring
// literals without a comma between them are one entry.
const char* const kIdDescriptions[] = {
    "",
    "difference codec, WAVE mode (wavelet of the whole picture; delta frames code the coefficient change), "
    "coarse precision, scene test skips pictures to save for a key frame",
    "difference codec, OBMC mode (8x8 block motion vectors and a wavelet-coded residual), coarse precision, "
    "scene test skips pictures",
    "MPEG-4 through the xvidcore library",
    "difference codec, WAVE mode, full precision, scene test skips pictures",
    "difference codec, OBMC mode, full precision, scene test skips pictures",
    "difference codec, WAVE mode, full precision, every frame a key frame",
    "difference codec, WAVE mode, full precision, a scene change codes a key frame at once",
    "difference codec, OBMC mode, full precision, a scene change codes a key frame at once",
    "wavelet zero-tree codec (the capture server's ZPR encoder), drops pictures that differ too much",
};

// A requested rate the report does not know (a stream file does not carry it).
constexpr int32_t kRateNotKnown = 0;
// A figure a mode did not measure, in the tab-separated line.
constexpr const char* kNotMeasured = "-";

// The exit codes: a codec or file failure, and a usage error.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Opens an input file; false with why it could not be opened, as the system says it ("No such
// file or directory", "Is a directory").
bool OpenInput(const std::string& path, std::ifstream& in, std::string& error) {
  // A file stream does not say why it failed to open, so the path is first opened with the system
  // call to get errno. Opening a directory for reading succeeds there, hence the extra fstat test.
  // This descriptor is only a probe and is closed before the stream opens the path itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is kept at once, because the calls that follow may overwrite it.
  int why = fd < 0 ? errno : 0;
  struct stat about {};
  if (fd >= 0 && ::fstat(fd, &about) == 0 && S_ISDIR(about.st_mode)) why = EISDIR;
  if (fd >= 0) ::close(fd);
  if (why == 0) in.open(path, std::ios::binary);
  // The stream may fail without leaving an errno; a general input/output error then stands in, so
  // that the message still has a reason.
  if (why == 0 && !in) why = errno != 0 ? errno : EIO;
  if (why == 0) return true;
  error = path + ": cannot be opened: " + std::strerror(why);
  return false;
}

// Returns the usage exit code, so a mode can print its complaint and leave in one statement.
int Usage(std::ostream& err, const std::string& reason) {
  err << "videocodec: " << reason << "\n(videocodec --help lists the modes and options)\n";
  return kExitUsage;
}

void Help(std::ostream& out) {
  out << "videocodec: encode pictures with one of the system's video codecs, decode them as a player does,\n"
         "and measure rate, quality and speed.\n\n"
         "  videocodec [measure] CODING INPUT [--per-frame] [--tsv]\n"
         "  videocodec encode CODING INPUT --out STREAM\n"
         "  videocodec decode STREAM --out PICTURES.rgb [--reference INPUT] [--tsv]\n"
         "  videocodec compare --size WxH ORIGINAL.rgb DECODED.rgb [--tsv]\n"
         "  videocodec pictures INPUT --out PICTURES.rgb    (writes the input pictures, for other coders)\n\n"
         "CODING:  --codec ID --bitrate BIT/S [--fps F (10)] [--grey] [--order bgr|rgb]\n"
         "  --order: the byte order the encoder gets: bgr (default) as the capture side sends, or rgb\n"
         "  --grey: the wavelet codec codes luma only\n"
         "INPUT:   --synthetic N --size WxH   N pictures of a moving test pattern\n"
         "         --noisy N --size WxH       N pictures of a still pattern with noise\n"
         "         --raw FILE --size WxH [--frames N]   raw 24-bit pictures, red-green-blue, first row "
         "first\n"
         "         PICTURE.ppm...             binary PPM pictures\n\n"
         "Codec ids:\n";
  for (int id = 1; id <= CodecId::kLastVideo; ++id) out << "  " << id << "  " << kIdDescriptions[id] << "\n";
  out << "\nThe encoders run on media time: picture i is coded at i x 1000 / F ms, whatever the machine's "
         "speed.\n"
         "STREAM: 16-byte header \"ZVID\", version 1, codec id, pixel order (0 rgb, 1 bgr), colour flag,\n"
         "width, height (16-bit), frame rate x 1000 (32-bit); then per picture: time in ms (32-bit), key "
         "flag\n"
         "(byte), frame length (32-bit, 0 for a dropped picture) and the frame; numbers big-endian.\n"
         "PICTURES.rgb: what a viewer sees at each picture's time, 24-bit red-green-blue, first row first.\n"
         "PSNR: pooled over every sample of the sequence, the mean of the per-picture figures, and pooled\n"
         "over BT.601 luma and colour differences.\n"
         "--tsv prints one line of tab-separated fields: id width height fps requested_bps reached_bps\n"
         "reached/requested pictures coded dropped key pooled_psnr mean_psnr luma_psnr chroma_psnr\n"
         "encode_fps decode_fps; a figure the mode does not measure is \"-\" (decode knows no requested\n"
         "rate and measures quality only with --reference; encode measures no quality and no decode "
         "speed).\n";
}

}  // namespace

bool ReadPpm(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb,
             std::string& error) {
  std::ifstream in;
  if (!OpenInput(path, in, error)) return false;
  std::string magic, ws, hs, maxval;
  // The words must be read in this order, and the chain stops at the first that is missing or
  // wrong. Width and height are joined, such as "640" and "480" into "640x480", so that ParseSize
  // applies the same limits as it does to --size. A maximum of 255 means one byte for each sample.
  if (!ReadPpmToken(in, magic) || magic != "P6" || !ReadPpmToken(in, ws) || !ReadPpmToken(in, hs) ||
      !ReadPpmToken(in, maxval) || maxval != "255" || !ParseSize(ws + "x" + hs, width, height)) {
    error = path + ": not a binary PPM picture with 8-bit samples";
    return false;
  }
  rgb.resize(size_t(width) * height * 3);
  // The read succeeds only when the whole picture is there. Bytes after it are not looked at.
  if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) {
    error = path + ": picture data cut short";
    return false;
  }
  return true;
}

namespace {

// Frames of width x height x 3 bytes read back to back from a raw file, one at a time.
class RawFrameReader {
 public:
  // Fixes the frame size for the reader's whole life; Next relies on it having been set. An empty
  // file still opens and is reported by the first Next.
  bool Open(const std::string& path, uint32_t width, uint32_t height, std::string& error) {
    path_ = path;
    frameBytes_ = size_t(width) * height * 3;
    return OpenInput(path, in_, error);
  }
  // The next whole frame; false at the end (with a reason when the file held none at all).
  bool Next(std::vector<uint8_t>& frame, std::string& error) {
    // Sized again on each call because the caller may have moved the previous picture out of the
    // buffer, as LoadInput does.
    frame.resize(frameBytes_);
    // A part of a frame at the end of the file fails this read and counts as the end, not as an
    // error.
    if (in_.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
      ++frames_;
      return true;
    }
    // After at least one whole frame the error is left untouched, which is how callers tell a
    // normal end from a file that is too short for the size.
    if (frames_ == 0) error = path_ + ": holds no whole frame of that size";
    return false;
  }

 private:
  std::string path_;
  std::ifstream in_;
  size_t frameBytes_ = 0;
  uint32_t frames_ = 0;
};

// Draws picture f of the moving test pattern: colour ramps, thin stripes in the lowest quarter and
// a bright square that moves three pixels a picture. The result depends only on the size and f, so
// pictures can be made in any order.
void SyntheticPicture(uint32_t width, uint32_t height, uint32_t f, std::vector<uint8_t>& p) {
  p.assign(size_t(width) * height * 3, 0);
  const uint32_t side = std::max<uint32_t>(2, width / 5);
  // At width 320 the square is 64 wide and its left edge runs through 0, 3, 6 and so on, wrapping
  // at 256 so that it stays inside the picture. At width 2 the square is as wide as the picture,
  // and without the lower bound of 1 the remainder would divide by zero.
  const uint32_t left = (f * 3) % std::max<uint32_t>(1, width - side), top = height / 4;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = &p[(size_t(y) * width + x) * 3];
      px[0] = uint8_t(40 + 160 * x / width);
      px[1] = uint8_t(30 + 180 * y / height);
      px[2] = uint8_t(200 - 120 * (x + y) / (width + height));
      // Stripes two pixels wide that alternate between 200 and 60 and shift one pixel to the left
      // with each picture.
      if (y > height * 3 / 4) px[1] = uint8_t(((x + f) / 2 % 2) ? 200 : 60);  // fine detail
      // Drawn after the ramps and stripes so that the square covers them.
      if (x >= left && x < left + side && y >= top && y < top + side) {
        px[0] = 230;
        px[1] = 220;
        px[2] = 40;
      }
    }
}

// The noise runs on from picture to picture through `seed`.
constexpr uint32_t kNoiseSeed = 12345;
// Draws a fixed background, two ramps and a 16-pixel checkerboard in green, with fresh noise on
// each sample. The seed advances once a sample and is handed back to the caller, so the same
// starting seed gives the same sequence, but pictures must be made in order.
void NoisyPicture(uint32_t width, uint32_t height, uint32_t& seed, std::vector<uint8_t>& p) {
  p.assign(size_t(width) * height * 3, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top eight bits of the seed and maps them to -8..8: a top byte of 200 leaves 13
        // after dividing by 17, which gives 5.
        const int noise = int((seed >> 24) % 17) - 8;
        const int base = c == 0   ? int(60 + 150 * x / width)
                         : c == 1 ? (((x / 16 + y / 16) % 2) ? 180 : 70)
                                  : int(200 - 140 * y / height);
        // The clamp keeps the sum within a byte, so that noise cannot wrap a dark sample to a
        // bright one.
        p[(size_t(y) * width + x) * 3 + c] = uint8_t(std::clamp(base + noise, 0, 255));
      }
}

}  // namespace

// Loads up to maxFrames pictures into memory, under the bound that HoldPicture keeps. On false the
// sequence may already hold some pictures and should not be used.
bool ReadRawFrames(const std::string& path, uint32_t width, uint32_t height, uint32_t maxFrames,
                   PictureSequence& sequence, std::string& error) {
  RawFrameReader reader;
  if (!reader.Open(path, width, height, error)) return false;
  sequence.width = width;
  sequence.height = height;
  std::vector<uint8_t> frame;
  size_t held = 0;
  while (sequence.pictures.size() < maxFrames && reader.Next(frame, error)) {
    if (!HoldPicture(path, frame.size(), held, error)) return false;
    // Copied, not moved, so the reader can go on filling the same buffer.
    sequence.pictures.push_back(frame);
  }
  return !sequence.pictures.empty();
}

PictureSequence SyntheticSequence(uint32_t width, uint32_t height, uint32_t frames) {
  PictureSequence s;
  s.width = width;
  s.height = height;
  s.pictures.resize(frames);
  for (uint32_t f = 0; f < frames; ++f) SyntheticPicture(width, height, f, s.pictures[f]);
  return s;
}

PictureSequence NoisySequence(uint32_t width, uint32_t height, uint32_t frames) {
  PictureSequence s;
  s.width = width;
  s.height = height;
  s.pictures.resize(frames);
  // One seed runs through the whole sequence. Starting it again for each picture would make them
  // all identical and leave the codec nothing to code.
  uint32_t seed = kNoiseSeed;
  for (uint32_t f = 0; f < frames; ++f) NoisyPicture(width, height, seed, s.pictures[f]);
  return s;
}

// Writes the 16-byte header and then the records, in the layout that StreamFileReader reads back.
// The result is true only once Commit has succeeded, so an earlier return leaves the file
// uncommitted.
bool WriteStreamFile(const std::string& path, const CodedStream& stream, std::string& error) {
  std::string head(kStreamMagic, 4);
  head.push_back(char(kStreamVersion));
  head.push_back(char(uint8_t(stream.codecId)));
  head.push_back(char(uint8_t(stream.order)));
  head.push_back(char(stream.colour ? 1 : 0));
  // Two bytes hold a side up to 65535, above the 4096 that ParseSize lets in.
  PutBig(head, stream.width, 2);
  PutBig(head, stream.height, 2);
  // Stored in thousandths to keep fractional rates: 29.97 becomes 29970. Rounding matters, since
  // the float product can lie just below the whole number.
  PutBig(head, uint32_t(std::lround(double(stream.frameRate) * 1000)), 4);
  platform::WholeFileWriter file;
  if (!file.Open(path, &error) || !file.Write(head, &error)) return false;
  for (const CodedRecord& r : stream.records) {
    std::string record;
    PutBig(record, r.timeMs, 4);
    record.push_back(char(r.key ? 1 : 0));
    // A dropped picture writes length 0 and no frame, so its record is just these nine bytes. Its
    // place in the file keeps the timing and the numbering intact.
    PutBig(record, uint32_t(r.bytes.size()), 4);
    if (!file.Write(record, &error) ||
        !file.Write(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()), &error))
      return false;
  }
  return file.Commit(&error);
}

namespace {

// A stream file read one record at a time, so that a decoder holds one frame of it.
class StreamFileReader {
 public:
  // Reads the header into `stream` (its records left empty); false with a reason.
  bool Open(const std::string& path, CodedStream& stream, std::string& error) {
    path_ = path;
    if (!OpenInput(path, in_, error)) return false;
    uint8_t head[kStreamHeaderBytes];
    // The order byte is checked before it is cast to PixelOrder, so no value outside the two known
    // ones gets into the stream.
    if (!in_.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, kStreamMagic, 4) != 0 ||
        head[4] != kStreamVersion || head[6] > 1) {
      error = path + ": not a coded stream of this tool";
      return false;
    }
    stream = CodedStream{};
    stream.codecId = head[5];
    stream.order = PixelOrder(head[6]);
    stream.colour = head[7] != 0;
    stream.width = GetBig(head + 8, 2);
    stream.height = GetBig(head + 10, 2);
    stream.frameRate = float(GetBig(head + 12, 4)) / 1000.0f;
    // The rate is a divisor when the bit rate is worked out, and the size sets the decoder's
    // buffers, so neither may be 0 past this point.
    if (stream.width == 0 || stream.height == 0 || !(stream.frameRate > 0)) {
      error = path + ": the stream's size or frame rate is 0";
      return false;
    }
    return true;
  }

  // The next record, held until the next call: kRecord, kEnd, or kDamaged with a reason.
  RecordRead Next(const CodedRecord*& record, std::string& error) {
    // The same record object is reused for each frame, which keeps its buffer from being allocated
    // anew. A caller that wants to keep a record must copy it.
    CodedRecord& r = record_;
    record = &record_;
    uint8_t rec[kRecordHeaderBytes];
    if (!in_.read(reinterpret_cast<char*>(rec), sizeof rec)) {
      // No byte at all means the file ended between two records, the normal end. One to eight
      // bytes mean it was cut inside a record header.
      if (in_.gcount() == 0) return RecordRead::kEnd;
      error = path_ + ": the last frame is cut short";
      return RecordRead::kDamaged;
    }
    r.timeMs = GetBig(rec, 4);
    r.key = rec[4] != 0;
    const uint32_t length = GetBig(rec + 5, 4);
    // Checked before the buffer is sized, so a damaged length cannot ask for up to 4 GB of memory.
    if (length > kLargestRecordBytes) {
      error = path_ + ": a frame is longer than any codec writes";
      return RecordRead::kDamaged;
    }
    r.bytes.resize(length);
    // For a dropped picture this reads zero bytes and succeeds, even when it is the last record in
    // the file.
    if (!in_.read(reinterpret_cast<char*>(r.bytes.data()), std::streamsize(length))) {
      error = path_ + ": the last frame is cut short";
      return RecordRead::kDamaged;
    }
    return RecordRead::kRecord;
  }

 private:
  std::string path_;
  std::ifstream in_;
  CodedRecord record_;
};

}  // namespace

// Loads a whole stream at once, copying each record because the reader overwrites its own. On
// damage it returns false, with the records before it already in the stream.
bool ReadStreamFile(const std::string& path, CodedStream& stream, std::string& error) {
  StreamFileReader reader;
  if (!reader.Open(path, stream, error)) return false;
  for (;;) {
    const CodedRecord* r = nullptr;
    const RecordRead read = reader.Next(r, error);
    if (read == RecordRead::kEnd) return true;
    if (read == RecordRead::kDamaged) return false;
    stream.records.push_back(*r);
  }
}

// Runs each picture through one encoder, in order, and gathers one record for each. Only the time
// inside Encode is counted, so preparing and copying pictures does not lower the reported speed.
bool EncodeSequence(const EncodeSettings& settings, const PictureSequence& s, CodedStream& stream,
                    double& encodeSeconds, std::string& error) {
  encodeSeconds = 0;
  // Written as a negated comparison so that a rate that is not a number is refused too.
  if (!(settings.frameRate > 0)) {
    error = "the frame rate must be above 0";
    return false;
  }
  stream = CodedStream{};
  stream.codecId = settings.codecId;
  stream.order = settings.order;
  stream.colour = settings.colour;
  stream.width = s.width;
  stream.height = s.height;
  stream.frameRate = settings.frameRate;
  // Made before the encoder, so that the encoder sees media time from its construction on. Locals
  // end in reverse order, so the encoder is also gone before the process clock comes back.
  MediaClock clock;
  std::unique_ptr<CVideoEncoder> encoder = MakeEncoder(settings, s.width, s.height, error);
  if (!encoder) return false;
  std::vector<uint8_t> ordered(size_t(s.width) * s.height * 3);
  Clock::duration spent{};
  for (size_t i = 0; i < s.pictures.size(); ++i) {
    // Worked out from the index and not by adding up steps, so rounding does not build up: at 30
    // pictures a second the times are 0, 33, 67, 100.
    const uint32_t timeMs = uint32_t(std::llround(double(i) * 1000.0 / double(settings.frameRate)));
    // Must come before Encode, so that an encoder that paces itself by the clock sees the time of
    // this picture and not of the last one.
    clock.Set(timeMs);
    const uint8_t* picture = s.pictures[i].data();
    if (settings.order == PixelOrder::Bgr) {
      SwapRedAndBlue(picture, ordered.data(), size_t(s.width) * s.height);
      picture = ordered.data();
    }
    // Measured on the steady clock, which the media clock installed above does not change.
    const Clock::time_point start = Clock::now();
    const int ok = encoder->Encode(picture, 0);
    spent += Clock::now() - start;
    if (!ok) {
      error = "the encoder failed at picture " + std::to_string(i);
      return false;
    }
    CodedRecord r;
    r.timeMs = timeMs;
    const int length = encoder->GetOutputLength();
    // A successful call with no output means the encoder dropped the picture. The record is still
    // stored, with its time and no bytes, so record i goes on matching picture i.
    if (length > 0) {
      r.key = encoder->IsKeyFrame() != 0;
      r.bytes.assign(encoder->GetOutput(), encoder->GetOutput() + length);
    }
    stream.records.push_back(std::move(r));
  }
  encodeSeconds = Seconds(spent);
  return true;
}

// Pulls records from `next` and hands `shown` one picture for each record, dropped ones included,
// so the callers may count calls to find the matching original. Only one record and one picture
// are held here, which lets long streams pass through without filling memory. Decoder time alone
// goes into decodeSeconds, and it is set only when the run succeeds.
bool DecodeRecords(const CodedStream& stream, const RecordSource& next, const PictureSink& shown,
                   double& decodeSeconds, std::string& error) {
  decodeSeconds = 0;
  std::unique_ptr<CVideoDecoder> decoder = MakeDecoder(stream.codecId, stream.width, stream.height, error);
  if (!decoder) return false;
  const size_t pictureBytes = size_t(stream.width) * stream.height * 3;
  // Until the first frame is decoded the viewer shows black.
  std::vector<uint8_t> output(pictureBytes / 3 * 4, 0), upright(pictureBytes, 0);
  Clock::duration spent{};
  for (size_t i = 0;; ++i) {
    const CodedRecord* record = nullptr;
    const RecordRead read = next(record, error);
    if (read == RecordRead::kEnd) break;
    if (read == RecordRead::kDamaged) return false;
    const CodedRecord& r = *record;
    // Stays null for a dropped picture, which tells the sink that the decoder produced nothing new
    // for this record.
    const uint8_t* fresh = nullptr;
    if (!r.bytes.empty()) {
      const Clock::time_point start = Clock::now();
      const int ok =
          decoder->Decode(r.bytes.data(), output.data(), int(r.bytes.size()), 0, uint8_t(r.key ? 1 : 0));
      spent += Clock::now() - start;
      if (!ok) {
        error = "the decoder failed at picture " + std::to_string(i);
        return false;
      }
      // The upright copy is rewritten only after a successful decode, which is what makes it the
      // last shown picture when records are dropped.
      ToShown(output.data(), stream.width, stream.height, decoder->IsTopDown() != 0, stream.order,
              upright.data());
      fresh = output.data();
    }
    // A dropped picture leaves the viewer showing the last decoded one.
    if (shown && !shown(r, upright.data(), fresh, error)) return false;
  }
  decodeSeconds = Seconds(spent);
  return true;
}

// Feeds DecodeRecords from a stream already in memory. The source walks the records by index and
// cannot fail, and the sink drops the arguments that ShownPicture does not take. An empty `shown`
// still decodes, which is enough to time the decoder.
bool DecodeStream(const CodedStream& stream, const ShownPicture& shown, double& decodeSeconds,
                  std::string& error) {
  size_t index = 0;
  return DecodeRecords(
      stream,
      [&](const CodedRecord*& r, std::string&) {
        if (index == stream.records.size()) return RecordRead::kEnd;
        r = &stream.records[index++];
        return RecordRead::kRecord;
      },
      [&](const CodedRecord&, const uint8_t* picture, const uint8_t* fresh, std::string&) {
        if (shown) shown(picture, fresh);
        return true;
      },
      decodeSeconds, error);
}

// Compares one pair of pictures, given as packed red-green-blue of the same length. The sums are
// built for the picture first, since its own PSNR is needed for the mean and the worst figure, and
// then added to the running totals for the pooled ones.
void QualityMeter::Add(const uint8_t* original, const uint8_t* shown, size_t bytes) {
  double sum = 0, luma = 0, chroma = 0;
  for (size_t i = 0; i + 2 < bytes; i += 3) {
    double d[3];
    for (int c = 0; c < 3; ++c) {
      d[c] = double(original[i + size_t(c)]) - double(shown[i + size_t(c)]);
      sum += d[c] * d[c];
    }
    // The BT.601 conversion is linear, so it may be applied to the differences instead of to both
    // pictures, and the constant offset of the colour signals cancels out. A grey error of 10 in
    // all three samples gives y = 10 and cb = cr = 0, so it counts as luma only.
    const double y = 0.299 * d[0] + 0.587 * d[1] + 0.114 * d[2];
    const double cb = -0.168736 * d[0] - 0.331264 * d[1] + 0.5 * d[2];
    const double cr = 0.5 * d[0] - 0.418688 * d[1] - 0.081312 * d[2];
    luma += y * y;
    chroma += cb * cb + cr * cr;
  }
  sumSquares_ += sum;
  lumaSquares_ += luma;
  chromaSquares_ += chroma;
  samples_ += bytes;
  pixels_ += bytes / 3;
  const double psnr = PsnrOf(sum, bytes);
  psnrSum_ += psnr;
  worst_ = std::min(worst_, psnr);
  ++pictures_;
}

// Pooling takes the mean of the errors before the logarithm, so bad pictures weigh more than in
// MeanPsnr. Two pictures with mean square errors of 1 and 100 give 48.13 and 28.13 dB, a mean of
// 38.13, but about 31.10 pooled.
double QualityMeter::PooledPsnr() const { return PsnrOf(sumSquares_, samples_); }
double QualityMeter::MeanPsnr() const { return pictures_ ? psnrSum_ / pictures_ : 0; }
// With no pictures the running minimum means nothing, so 0 is given instead.
double QualityMeter::WorstPsnr() const { return pictures_ ? worst_ : 0; }
double QualityMeter::LumaPsnr() const { return PsnrOf(lumaSquares_, pixels_); }
// Each pixel adds two colour differences, cb and cr, to the sum, hence twice the pixels as the
// sample count.
double QualityMeter::ChromaPsnr() const { return PsnrOf(chromaSquares_, 2 * pixels_); }

namespace {

void FillQuality(const QualityMeter& q, CodecReport& r) {
  r.qualityMeasured = true;
  r.pooledPsnr = q.PooledPsnr();
  r.meanPsnr = q.MeanPsnr();
  r.worstPsnr = q.WorstPsnr();
  r.lumaPsnr = q.LumaPsnr();
  r.chromaPsnr = q.ChromaPsnr();
}

// The speeds, once the coder's time is known; a run too short to time leaves its speed unmeasured.
void SetEncodeSpeed(double seconds, CodecReport& r) {
  if (seconds <= 0) return;
  // Dropped pictures count here, because the encoder was called for them as well.
  r.encodeFps = r.frames / seconds;
  r.encodeTimed = true;
}
void SetDecodeSpeed(double seconds, CodecReport& r) {
  if (seconds <= 0) return;
  // Only coded pictures count, because a dropped one never reaches the decoder.
  r.decodeFps = r.codedFrames / seconds;
  r.decodeTimed = true;
}

// Counts one record of a stream into the report; FinishCounts then gives the rate.
void CountRecord(const CodedRecord& rec, CodecReport& r) {
  ++r.frames;
  if (rec.bytes.empty()) {
    ++r.droppedFrames;
    return;
  }
  ++r.codedFrames;
  r.keyFrames += rec.key ? 1 : 0;
  // Counts the frame bytes alone; the nine-byte record headers are left out of the rate.
  r.bytes += rec.bytes.size();
}

// Needs the counts to be complete. The duration is taken from all pictures, dropped ones too: 50
// pictures at 10 a second last 5 seconds, so 125000 bytes make 200000 bit/s.
void FinishCounts(const CodedStream& stream, CodecReport& r) {
  r.codecId = stream.codecId;
  const double seconds = r.frames / double(stream.frameRate);
  r.bitRate = seconds > 0 ? double(r.bytes) * 8 / seconds : 0;
}

void FillCounts(const CodedStream& stream, CodecReport& r) {
  for (const CodedRecord& rec : stream.records) CountRecord(rec, r);
  FinishCounts(stream, r);
}

}  // namespace

// The whole measurement: encode everything, decode the result, compare each shown picture with its
// original, then fill the report. The report is cleared first and stays empty on failure. `keep`
// may be null; otherwise it receives the stream, but only on success.
bool RunCodec(const EncodeSettings& settings, const PictureSequence& s, CodecReport& report,
              std::string& error, CodedStream* keep) {
  report = CodecReport{};
  CodedStream stream;
  double encodeSeconds = 0, decodeSeconds = 0;
  if (!EncodeSequence(settings, s, stream, encodeSeconds, error)) return false;
  QualityMeter quality;
  size_t index = 0;
  const size_t bytes = size_t(s.width) * s.height * 3;
  if (!DecodeStream(
          stream,
          [&](const uint8_t* shown, const uint8_t*) {
            // Safe to count on, as the encoder stored one record for each picture and the decoder
            // shows one picture for each record.
            quality.Add(s.pictures[index++].data(), shown, bytes);
          },
          decodeSeconds, error))
    return false;
  FillCounts(stream, report);
  FillQuality(quality, report);
  SetEncodeSpeed(encodeSeconds, report);
  SetDecodeSpeed(decodeSeconds, report);
  // Moved out last, because FillCounts above still reads the records.
  if (keep) *keep = std::move(stream);
  return true;
}

namespace {

// Zero or empty stands for "not given" in the sizes, counts and paths. The codec id and the bit
// rate have flags of their own because the settings carry them elsewhere.
struct Options {
  std::string mode = "measure";
  EncodeSettings coding;
  bool codecGiven = false, rateGiven = false, perFrame = false, tsv = false;
  uint32_t width = 0, height = 0, frames = 0, synthetic = 0, noisy = 0;
  std::string raw, out, reference;
  std::vector<std::string> files;
};

// Parses the arguments; an empty result means success.
std::string Parse(const std::vector<std::string>& args, Options& o) {
  size_t i = 0;
  // A mode name counts only as the first argument; without one the mode stays "measure", and the
  // same word later on is taken as a file name.
  if (!args.empty() && (args[0] == "measure" || args[0] == "encode" || args[0] == "decode" ||
                        args[0] == "compare" || args[0] == "pictures"))
    o.mode = args[i++];
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // Consumes the next argument and accepts it only if the number runs to its end. When it does
    // not, or when the range test after it fails, the chain falls through to the last branch and
    // reports the option itself: "--bitrate 5x" ends as "bad argument --bitrate".
    auto number = [&](long& v) {
      char* end = nullptr;
      v = std::strtol(args[++i].c_str(), &end, 10);
      return *end == '\0';
    };
    long v = 0;
    if (a == "--codec" && hasValue && number(v)) {
      o.coding.codecId = int(v);
      o.codecGiven = true;
    } else if (a == "--bitrate" && hasValue && number(v) && v > 0 && v <= 100000000) {
      o.coding.bitRate = int32_t(v);
      o.rateGiven = true;
    } else if (a == "--fps" && hasValue) {
      o.coding.frameRate = std::strtof(args[++i].c_str(), nullptr);
      if (!(o.coding.frameRate > 0 && o.coding.frameRate <= 1000))
        return "--fps must be above 0 and at most 1000";
    } else if (a == "--grey") {
      o.coding.colour = false;
    } else if (a == "--order" && hasValue) {
      const std::string& order = args[++i];
      if (order != "bgr" && order != "rgb") return "--order takes bgr or rgb";
      o.coding.order = order == "rgb" ? PixelOrder::Rgb : PixelOrder::Bgr;
    } else if (a == "--size" && hasValue) {
      if (!ParseSize(args[++i], o.width, o.height)) return "bad size " + args[i];
    } else if (a == "--frames" && hasValue && number(v) && v > 0) {
      // Limited while still a long, so that a very large count does not wrap when it is narrowed
      // to 32 bits.
      o.frames = uint32_t(std::min<long>(v, 100000));
    } else if (a == "--synthetic" && hasValue && number(v) && v > 0) {
      o.synthetic = uint32_t(std::min<long>(v, 100000));
    } else if (a == "--noisy" && hasValue && number(v) && v > 0) {
      o.noisy = uint32_t(std::min<long>(v, 100000));
    } else if (a == "--raw" && hasValue) {
      o.raw = args[++i];
    } else if (a == "--out" && hasValue) {
      o.out = args[++i];
    } else if (a == "--reference" && hasValue) {
      o.reference = args[++i];
    } else if (a == "--per-frame") {
      o.perFrame = true;
    } else if (a == "--tsv") {
      o.tsv = true;
    } else if (!a.empty() && a[0] != '-') {
      o.files.push_back(a);
    } else {
      return "bad argument " + a;
    }
  }
  return {};
}

// What LoadInput found: the pictures, options that name none (a usage error), or a file that
// cannot be read as pictures.
enum class InputResult : uint8_t { kLoaded, kBadOptions, kUnreadable };

// The input pictures of the options, one at a time: a mode that passes them on holds one.
struct PictureInput {
  // Set by OpenPictures before the first call of `next`, so a mode can size its buffers without
  // reading a picture.
  uint32_t width = 0, height = 0;
  // The next picture into `picture`; false at the end, or with `error` set when a file failed.
  std::function<bool(std::vector<uint8_t>& picture, std::string& error)> next;
};

// Chooses one source in a fixed order: test pattern, noise, raw file, then PPM files. The
// functions it stores keep their position in their own captures, and two of them refer to the
// options by reference, so the Options object must outlive the input.
InputResult OpenPictures(const Options& o, PictureInput& input, std::string& reason) {
  if (o.synthetic > 0 || o.noisy > 0) {
    if (o.width == 0) {
      reason = "--synthetic and --noisy need --size";
      return InputResult::kBadOptions;
    }
    input.width = o.width;
    input.height = o.height;
    const bool synthetic = o.synthetic > 0;
    const uint32_t count = synthetic ? o.synthetic : o.noisy;
    input.next = [&o, synthetic, count, f = uint32_t(0), seed = kNoiseSeed](std::vector<uint8_t>& picture,
                                                                            std::string&) mutable {
      if (f == count) return false;
      if (synthetic)
        SyntheticPicture(o.width, o.height, f, picture);
      else
        NoisyPicture(o.width, o.height, seed, picture);
      ++f;
      return true;
    };
    return InputResult::kLoaded;
  }
  if (!o.raw.empty()) {
    if (o.width == 0) {
      reason = "--raw needs --size";
      return InputResult::kBadOptions;
    }
    // Shared because std::function needs something it can copy, and a reader that owns a file
    // stream cannot be copied.
    auto reader = std::make_shared<RawFrameReader>();
    if (!reader->Open(o.raw, o.width, o.height, reason)) return InputResult::kUnreadable;
    input.width = o.width;
    input.height = o.height;
    // Without --frames the limit is kMostRawFrames, so even an endless file comes to an end.
    input.next = [reader, left = o.frames ? o.frames : uint32_t(kMostRawFrames)](std::vector<uint8_t>& picture,
                                                                std::string& error) mutable {
      if (left == 0 || !reader->Next(picture, error)) return false;
      --left;
      return true;
    };
    return InputResult::kLoaded;
  }
  if (o.files.empty()) {
    reason = "no pictures given";
    return InputResult::kBadOptions;
  }
  // The first picture gives the size; it is handed out first.
  auto first = std::make_shared<std::vector<uint8_t>>();
  // Read now and not on the first call, since the size must be known when this function returns.
  if (!ReadPpm(o.files[0], input.width, input.height, *first, reason)) return InputResult::kUnreadable;
  input.next = [&o, first, index = size_t(0), width = input.width, height = input.height](
                   std::vector<uint8_t>& picture, std::string& error) mutable {
    if (index == o.files.size()) return false;
    const std::string& file = o.files[index++];
    // The index has already moved on, so 1 means the first file. Its picture was loaded above and
    // is swapped out, not read a second time.
    if (index == 1) {
      picture.swap(*first);
      first->clear();
      return true;
    }
    uint32_t w = 0, h = 0;
    if (!ReadPpm(file, w, h, picture, error)) return false;
    // One encoder serves the whole sequence with a fixed size, so a picture of another size stops
    // the run.
    if (w != width || h != height) {
      error = file + ": the pictures differ in size";
      return false;
    }
    return true;
  };
  return InputResult::kLoaded;
}

// The input pictures of the options, all of them; the reason when they could not be loaded.
InputResult LoadInput(const Options& o, PictureSequence& sequence, std::string& reason) {
  // An empty reason is what marks success after the loop, so old text in it would turn a good load
  // into a failure.
  reason.clear();
  PictureInput input;
  if (const InputResult opened = OpenPictures(o, input, reason); opened != InputResult::kLoaded) return opened;
  sequence.width = input.width;
  sequence.height = input.height;
  std::vector<uint8_t> picture;
  size_t held = 0;
  const std::string name = !o.raw.empty() ? o.raw : !o.files.empty() ? o.files[0] : std::string("the input");
  while (input.next(picture, reason)) {
    if (!HoldPicture(name, picture.size(), held, reason)) return InputResult::kUnreadable;
    // The buffer is given away; the source sizes it again on the next call.
    sequence.pictures.push_back(std::move(picture));
  }
  return reason.empty() ? InputResult::kLoaded : InputResult::kUnreadable;
}

// The exit code for input that did not load: a usage error for options that name no pictures,
// a file failure for pictures that cannot be read.
int InputFailed(std::ostream& err, InputResult result, const std::string& reason) {
  // Bad options also point the user to the help and give exit code 2, while an unreadable file
  // gives 1.
  if (result == InputResult::kBadOptions) return Usage(err, reason);
  err << "videocodec: " << reason << "\n";
  return kExitFailed;
}

// Prints what was measured; a figure that was not (the requested rate a stream file does not
// carry, quality without the original pictures, the speed of a coder that did not run) is left
// out of the text and is "-" in the tab-separated line.
void PrintReport(std::ostream& out, const CodecReport& r, const CodedStream& s, int32_t requested, bool tsv) {
  // A requested rate of 0 is kRateNotKnown, which the decode mode passes.
  const bool rateKnown = requested > 0;
  // Formats in a stream of its own, so the precision of one figure does not carry over to the next
  // or to `out`.
  auto figure = [](bool measured, double value, int decimals) {
    if (!measured) return std::string(kNotMeasured);
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
  };
  if (tsv) {
    // The ratio is guarded a second time inside the call, because arguments are evaluated before
    // figure looks at its flag and the division would run even for an unknown rate. The order of
    // the fields must match the one that Help lists.
    out << r.codecId << '\t' << s.width << '\t' << s.height << '\t' << figure(true, s.frameRate, 2) << '\t'
        << figure(rateKnown, requested, 0) << '\t' << figure(true, r.bitRate, 0) << '\t'
        << figure(rateKnown, rateKnown ? r.bitRate / requested : 0, 3) << '\t' << r.frames << '\t'
        << r.codedFrames << '\t' << r.droppedFrames << '\t' << r.keyFrames << '\t'
        << figure(r.qualityMeasured, r.pooledPsnr, 2) << '\t' << figure(r.qualityMeasured, r.meanPsnr, 2)
        << '\t' << figure(r.qualityMeasured, r.lumaPsnr, 2) << '\t'
        << figure(r.qualityMeasured, r.chromaPsnr, 2) << '\t' << figure(r.encodeTimed, r.encodeFps, 1) << '\t'
        << figure(r.decodeTimed, r.decodeFps, 1) << '\n';
    return;
  }
  out << std::fixed << std::setprecision(2) << "codec " << r.codecId << " " << s.width << "x" << s.height
      << " " << (s.colour ? "colour" : "grey");
  if (rateKnown) out << " at " << requested << " bit/s";
  out << ", " << s.frameRate << " frames/s, "
      << (s.order == PixelOrder::Bgr ? "blue-green-red" : "red-green-blue") << " pixels\n"
      << "frames " << r.frames << " coded " << r.codedFrames << " dropped " << r.droppedFrames << " key "
      << r.keyFrames << "\n"
      << "bytes " << r.bytes << " (" << r.bitRate << " bit/s";
  // Three decimals for the ratio alone: 190000 of 200000 bit/s prints 0.950. The setting stays on
  // the stream, so the next statement puts it back to two.
  if (rateKnown) out << ", " << std::setprecision(3) << r.bitRate / requested << " of the requested rate";
  out << ")\n" << std::setprecision(2);
  if (r.qualityMeasured)
    out << "psnr " << r.pooledPsnr << " dB pooled, " << r.meanPsnr << " dB per-frame mean (worst "
        << r.worstPsnr << " dB); luma " << r.lumaPsnr << " dB, chroma " << r.chromaPsnr << " dB\n";
  else
    out << "psnr not measured\n";
  out << "encode " << (r.encodeTimed ? figure(true, r.encodeFps, 2) + " frames/s" : "not measured")
      << ", decode " << (r.decodeTimed ? figure(true, r.decodeFps, 2) + " frames/s" : "not measured") << "\n";
}

// The figures are matched to the records by index. A dropped picture has a PSNR as well, that of
// the older picture still on show; a record without a figure prints 0.00.
void PrintPerFrame(std::ostream& out, const CodedStream& s, const std::vector<double>& psnr) {
  out << "picture\ttime_ms\tkind\tbytes\tpsnr\n";
  for (size_t i = 0; i < s.records.size(); ++i) {
    const CodedRecord& r = s.records[i];
    out << i << '\t' << r.timeMs << '\t'
        << (r.bytes.empty() ? "dropped"
            : r.key         ? "key"
                            : "delta")
        << '\t' << r.bytes.size() << '\t' << std::fixed << std::setprecision(2)
        << (i < psnr.size() ? psnr[i] : 0.0) << '\n';
  }
}

}  // namespace

// Returns 0 on success, 1 when a file or codec failed and 2 for a usage error. Results go to `out`
// and complaints to `err`. The modes that run no encoder are dealt with first, so that only encode
// and measure ask for --codec and --bitrate.
int RunVideoCodecTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // "--help" is answered wherever it stands; "-h" and "help" as the first argument.
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      (!args.empty() && (args[0] == "-h" || args[0] == "help"))) {
    Help(out);
    return 0;
  }
  Options o;
  if (std::string reason = Parse(args, o); !reason.empty()) return Usage(err, reason);
  std::string error;

  if (o.mode == "compare") {
    if (o.files.size() != 2 || o.width == 0)
      return Usage(err, "compare needs --size and two raw picture files");
    // The two files are compared a picture at a time, so their length costs no memory.
    RawFrameReader readerA, readerB;
    if (!readerA.Open(o.files[0], o.width, o.height, error) || !readerB.Open(o.files[1], o.width, o.height, error)) {
      err << "videocodec: " << error << "\n";
      return 1;
    }
    QualityMeter q;
    std::vector<uint8_t> a, b;
    size_t n = 0;
    for (; n < kMostRawFrames; ++n) {
      const bool gotA = readerA.Next(a, error);
      // The second file is read only if the first gave a picture. The comparison ends with the
      // shorter file, and a reader sets an error only when its file held no whole picture at all.
      const bool gotB = gotA && readerB.Next(b, error);
      if (!error.empty()) {
        err << "videocodec: " << error << "\n";
        return 1;
      }
      if (!gotA || !gotB) break;
      q.Add(a.data(), b.data(), a.size());
    }
    out << std::fixed << std::setprecision(2);
    if (o.tsv)
      out << n << '\t' << q.PooledPsnr() << '\t' << q.MeanPsnr() << '\t' << q.LumaPsnr() << '\t'
          << q.ChromaPsnr() << '\n';
    else
      out << "pictures " << n << "\npsnr " << q.PooledPsnr() << " dB pooled, " << q.MeanPsnr()
          << " dB per-frame mean (worst " << q.WorstPsnr() << " dB); luma " << q.LumaPsnr() << " dB, chroma "
          << q.ChromaPsnr() << " dB\n";
    return 0;
  }

  // decode and pictures stream their pictures to the output as they are made, holding one.
  if (o.mode == "decode") {
    if (o.files.size() != 1 || o.out.empty()) return Usage(err, "decode needs one stream file and --out");
    CodedStream stream;
    StreamFileReader reader;
    // Reads the header alone, which gives the size for the reference and the decoder. The records
    // follow one by one during decoding.
    if (!reader.Open(o.files[0], stream, error)) {
      err << "videocodec: " << error << "\n";
      return kExitFailed;
    }
    // A copy of the options that names the reference as raw input with the stream's size. It is
    // declared beside `reference` because the input may refer to it for as long as it is read.
    Options ref = o;
    PictureInput reference;
    std::vector<uint8_t> original;
    bool haveOriginal = false;
    if (!o.reference.empty()) {
      ref.files.clear();
      ref.raw = o.reference;
      ref.width = stream.width;
      ref.height = stream.height;
      if (const InputResult opened = OpenPictures(ref, reference, error); opened != InputResult::kLoaded)
        return InputFailed(err, opened, error);
      // A reference without a whole picture is refused before anything is decoded.
      if (!(haveOriginal = reference.next(original, error))) return InputFailed(err, InputResult::kUnreadable, error);
    }
    // Opened only after the stream header and the reference have been accepted, so a refused input
    // does not get as far as the output.
    platform::WholeFileWriter pictures;
    if (!pictures.Open(o.out, &error)) {
      err << "videocodec: " << error << "\n";
      return kExitFailed;
    }
    CodecReport r;
    QualityMeter quality;
    const size_t bytes = size_t(stream.width) * stream.height * 3;
    double decodeSeconds = 0;
    const bool ok = DecodeRecords(
        stream, [&](const CodedRecord*& record, std::string& why) { return reader.Next(record, why); },
        [&](const CodedRecord& record, const uint8_t* shown, const uint8_t*, std::string& why) {
          // The records are not kept, so the counts must be taken as they pass; FinishCounts works
          // out the rate afterwards.
          CountRecord(record, r);
          if (haveOriginal) {
            quality.Add(original.data(), shown, bytes);
            std::string ended;
            // One original is held ahead of the decoder. When the reference runs out, the
            // remaining pictures are still written but no longer measured, and its reason is
            // dropped because a shorter reference is not an error.
            haveOriginal = reference.next(original, ended);
          }
          return pictures.Write(std::string_view(reinterpret_cast<const char*>(shown), bytes), &why);
        },
        decodeSeconds, error);
    // Commit is reached only when all records were decoded and written.
    if (!ok || !pictures.Commit(&error)) {
      err << "videocodec: " << error << "\n";
      return kExitFailed;
    }
    FinishCounts(stream, r);
    SetDecodeSpeed(decodeSeconds, r);
    if (quality.Pictures() > 0) FillQuality(quality, r);
    PrintReport(out, r, stream, kRateNotKnown, o.tsv);
    return 0;
  }

  if (o.mode == "pictures") {
    if (o.out.empty()) return Usage(err, "pictures needs --out");
    PictureInput input;
    if (const InputResult opened = OpenPictures(o, input, error); opened != InputResult::kLoaded)
      return InputFailed(err, opened, error);
    platform::WholeFileWriter pictures;
    bool ok = pictures.Open(o.out, &error);
    std::vector<uint8_t> picture;
    // The loop ends the same way at the end of the input and on a failed file, so the error text
    // must be looked at before the output is committed.
    while (ok && input.next(picture, error))
      ok = pictures.Write(std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()), &error);
    if (!ok || !error.empty() || !pictures.Commit(&error)) {
      err << "videocodec: " << error << "\n";
      return kExitFailed;
    }
    return 0;
  }

  PictureSequence sequence;
  // Asked for before the pictures are loaded, so a forgotten option is reported without reading
  // large files.
  if (!o.codecGiven || !o.rateGiven) return Usage(err, "--codec and --bitrate are needed");
  if (const InputResult loaded = LoadInput(o, sequence, error); loaded != InputResult::kLoaded)
    return InputFailed(err, loaded, error);

  if (o.mode == "encode") {
    if (o.out.empty()) return Usage(err, "encode needs --out");
    CodedStream stream;
    double encodeSeconds = 0;
    // The file is written only if the whole sequence was encoded.
    if (!EncodeSequence(o.coding, sequence, stream, encodeSeconds, error) ||
        !WriteStreamFile(o.out, stream, error)) {
      err << "videocodec: " << error << "\n";
      return 1;
    }
    CodecReport r;
    FillCounts(stream, r);
    SetEncodeSpeed(encodeSeconds, r);
    PrintReport(out, r, stream, o.coding.bitRate, o.tsv);
    return 0;
  }

  CodecReport r;
  CodedStream stream;
  if (!RunCodec(o.coding, sequence, r, error, &stream)) {
    err << "videocodec: " << error << "\n";
    return 1;
  }
  // The report holds only the mean and the worst figure, so the kept stream is decoded once more
  // to get one for each picture. The time of this second pass is thrown away and the reported
  // speed stays that of the first.
  if (o.perFrame) {
    std::vector<double> psnr;
    size_t index = 0;
    double unused = 0;
    DecodeStream(
        stream,
        [&](const uint8_t* shown, const uint8_t*) {
          // A new meter for each picture makes the pooled figure that picture's own.
          QualityMeter one;
          one.Add(sequence.pictures[index].data(), shown, sequence.pictures[index].size());
          psnr.push_back(one.PooledPsnr());
          ++index;
        },
        unused, error);
    PrintPerFrame(out, stream, psnr);
  }
  PrintReport(out, r, stream, o.coding.bitRate, o.tsv);
  return 0;
}

}  // namespace VideoCodecTool
