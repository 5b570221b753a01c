#include "tools/videocodec/VideoCodecRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>

#include "codecs/Common/CodecIds.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wrappers/DiffVideoDecoder.h"
#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"
#include "codecs/Video/Wrappers/WaveletVideoDecoder.h"

namespace Codecs::Tools {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sizes up to this side are accepted from files; the codecs refuse what they cannot hold.
constexpr uint32_t kLargestInputSide = 4096;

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
  if (std::sscanf(text.c_str(), "%u%c%u%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  if (w == 0 || h == 0 || w > kLargestInputSide || h > kLargestInputSide) return false;
  width = w;
  height = h;
  return true;
}

// Peak signal-to-noise ratio of b against a, in dB (99 for identical pictures).
double Psnr(const std::vector<uint8_t>& a, const uint8_t* b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// Decoders without the top-down flag write the bottom row first; the originals are first row
// first.
std::vector<uint8_t> Upright(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, bool topDown) {
  if (topDown) return {picture.begin(), picture.begin() + std::ptrdiff_t(size_t(width) * height * 3)};
  const size_t row = size_t(width) * 3;
  std::vector<uint8_t> out(row * height);
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(picture.begin() + std::ptrdiff_t((height - 1 - y) * row), row, out.begin() + std::ptrdiff_t(y * row));
  return out;
}

struct CodecPair {
  std::unique_ptr<CVideoEncoder> encoder;
  std::unique_ptr<CVideoDecoder> decoder;
};

bool MakeCodecs(int codecId, const PictureSequence& s, float frameRate, int32_t bitRate, bool colour,
                CodecPair& pair, std::string& error) {
  const int w = int(s.width), h = int(s.height);
  const VideoCodecInfo info = VideoCodecForId(codecId);
  switch (info.kind) {
    case VideoCodecKind::Mpeg4: {
      auto encoder = std::make_unique<CMpeg4VideoEncoder>(w, h, frameRate, bitRate);
      auto decoder = std::make_unique<CMpeg4VideoDecoder>(w, h);
      if (!encoder->IsCreated() || !decoder->IsCreated()) {
        error = "the MPEG-4 library refused the size " + std::to_string(w) + "x" + std::to_string(h);
        return false;
      }
      pair.encoder = std::move(encoder);
      pair.decoder = std::move(decoder);
      return true;
    }
    case VideoCodecKind::Wavelet: {
      auto encoder = std::make_unique<CZPREncoder>(w, h, frameRate, bitRate, colour ? 1 : 0);
      if (!encoder->FrameCoder()) {
        error = "the wavelet coder takes only even sizes up to " + std::to_string(CWaveletCoder::kLargestSide);
        return false;
      }
      pair.encoder = std::move(encoder);
      pair.decoder = std::make_unique<CWaveletVideoDecoder>(w, h, 1);
      return true;
    }
    case VideoCodecKind::DifferenceWave:
    case VideoCodecKind::DifferenceObmc: {
      if (!CallerSizeIsValid(s.width, s.height) || CodedDimension(s.width, info.mode) < kDiffMinCodedSide ||
          CodedDimension(s.height, info.mode) < kDiffMinCodedSide) {
        error = "the difference codec takes sizes from " + std::to_string(kDiffMinCodedSide) + "x" +
                std::to_string(kDiffMinCodedSide);
        return false;
      }
      pair.encoder = std::make_unique<CDiffVideoEncoder>(w, h, frameRate, bitRate, info.mode, info.precisionFlag,
                                                         info.keyRateFlag, uint8_t(info.sceneFlag));
      pair.decoder = std::make_unique<CDiffVideoDecoder>(w, h, info.mode, info.precisionFlag);
      return true;
    }
    case VideoCodecKind::None:
      break;
  }
  error = "unknown video codec id " + std::to_string(codecId);
  return false;
}

int Usage(std::ostream& err, const std::string& reason) {
  err << "videocodec: " << reason << "\n"
      << "usage: videocodec --codec ID --bitrate BPS [--fps F] [--grey]\n"
      << "         (--synthetic N --size WxH | --raw FILE --size WxH [--frames N] | PICTURE.ppm...)\n";
  return 2;
}

}  // namespace

bool ReadPpm(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb,
             std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  std::string magic, ws, hs, maxval;
  if (!ReadPpmToken(in, magic) || magic != "P6" || !ReadPpmToken(in, ws) || !ReadPpmToken(in, hs) ||
      !ReadPpmToken(in, maxval) || maxval != "255" || !ParseSize(ws + "x" + hs, width, height)) {
    error = path + ": not a binary PPM picture with 8-bit samples";
    return false;
  }
  rgb.resize(size_t(width) * height * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) {
    error = path + ": picture data cut short";
    return false;
  }
  return true;
}

bool ReadRawFrames(const std::string& path, uint32_t width, uint32_t height, uint32_t maxFrames,
                   PictureSequence& sequence, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  sequence.width = width;
  sequence.height = height;
  std::vector<uint8_t> frame(size_t(width) * height * 3);
  while (sequence.pictures.size() < maxFrames && in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size())))
    sequence.pictures.push_back(frame);
  if (sequence.pictures.empty()) error = path + ": holds no whole frame of that size";
  return !sequence.pictures.empty();
}

PictureSequence SyntheticSequence(uint32_t width, uint32_t height, uint32_t frames) {
  PictureSequence s;
  s.width = width;
  s.height = height;
  const uint32_t side = std::max<uint32_t>(2, width / 5);
  for (uint32_t f = 0; f < frames; ++f) {
    std::vector<uint8_t> p(size_t(width) * height * 3);
    const uint32_t left = (f * 3) % std::max<uint32_t>(1, width - side), top = height / 4;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* px = &p[(size_t(y) * width + x) * 3];
        px[0] = uint8_t(40 + 160 * x / width);
        px[1] = uint8_t(30 + 180 * y / height);
        px[2] = uint8_t(200 - 120 * (x + y) / (width + height));
        if (y > height * 3 / 4) px[1] = uint8_t(((x + f) / 2 % 2) ? 200 : 60);  // fine detail
        if (x >= left && x < left + side && y >= top && y < top + side) {
          px[0] = 230;
          px[1] = 220;
          px[2] = 40;
        }
      }
    s.pictures.push_back(std::move(p));
  }
  return s;
}

bool RunCodec(int codecId, int32_t bitRate, float frameRate, bool colour, const PictureSequence& s,
              CodecReport& report, std::string& error) {
  report = CodecReport{};
  report.codecId = codecId;
  CodecPair codecs;
  if (!MakeCodecs(codecId, s, frameRate, bitRate, colour, codecs, error)) return false;
  // Until the first frame is decoded the viewer shows black.
  std::vector<uint8_t> shown(size_t(s.width) * s.height * 4, 0), upright(size_t(s.width) * s.height * 3, 0);
  Clock::duration encodeTime{}, decodeTime{};
  double psnrSum = 0;
  report.worstPsnr = 99.0;
  for (const std::vector<uint8_t>& picture : s.pictures) {
    Clock::time_point start = Clock::now();
    const int ok = codecs.encoder->Encode(picture.data(), 0);
    encodeTime += Clock::now() - start;
    if (!ok) {
      error = "the encoder failed at picture " + std::to_string(report.frames);
      return false;
    }
    ++report.frames;
    const int length = codecs.encoder->GetOutputLength();
    if (length > 0) {
      const int key = codecs.encoder->IsKeyFrame();
      ++report.codedFrames;
      report.keyFrames += uint32_t(key);
      report.bytes += uint64_t(length);
      start = Clock::now();
      const int decoded = codecs.decoder->Decode(codecs.encoder->GetOutput(), shown.data(), length, 0, uint8_t(key));
      decodeTime += Clock::now() - start;
      if (!decoded) {
        error = "the decoder failed at picture " + std::to_string(report.frames - 1);
        return false;
      }
      upright = Upright(shown, s.width, s.height, codecs.decoder->IsTopDown() != 0);
    }
    // A dropped picture leaves the viewer showing the last decoded one.
    const double psnr = Psnr(picture, upright.data());
    psnrSum += psnr;
    report.worstPsnr = std::min(report.worstPsnr, psnr);
  }
  if (report.frames > 0) report.meanPsnr = psnrSum / report.frames;
  if (Seconds(encodeTime) > 0) report.encodeFps = report.frames / Seconds(encodeTime);
  if (Seconds(decodeTime) > 0) report.decodeFps = report.codedFrames / Seconds(decodeTime);
  return true;
}

int RunVideoCodecTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int codecId = -1;
  long bitRate = -1;
  float frameRate = 10;
  bool colour = true;
  uint32_t width = 0, height = 0, frames = 0, synthetic = 0;
  std::string raw;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    auto number = [&](long& v) {
      char* end = nullptr;
      v = std::strtol(args[++i].c_str(), &end, 10);
      return *end == '\0';
    };
    long v = 0;
    if (a == "--codec" && hasValue && number(v)) {
      codecId = int(v);
    } else if (a == "--bitrate" && hasValue && number(v) && v > 0 && v <= 100000000) {
      bitRate = v;
    } else if (a == "--fps" && hasValue) {
      frameRate = std::strtof(args[++i].c_str(), nullptr);
    } else if (a == "--grey") {
      colour = false;
    } else if (a == "--size" && hasValue) {
      if (!ParseSize(args[++i], width, height)) return Usage(err, "bad size " + args[i]);
    } else if (a == "--frames" && hasValue && number(v) && v > 0) {
      frames = uint32_t(std::min<long>(v, 100000));
    } else if (a == "--synthetic" && hasValue && number(v) && v > 0) {
      synthetic = uint32_t(std::min<long>(v, 100000));
    } else if (a == "--raw" && hasValue) {
      raw = args[++i];
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return Usage(err, "bad argument " + a);
    }
  }
  if (codecId < 0 || bitRate <= 0) return Usage(err, "--codec and --bitrate are needed");
  if (!(frameRate > 0)) return Usage(err, "--fps must be above 0");

  PictureSequence sequence;
  std::string error;
  if (synthetic > 0) {
    if (width == 0) return Usage(err, "--synthetic needs --size");
    sequence = SyntheticSequence(width, height, synthetic);
  } else if (!raw.empty()) {
    if (width == 0) return Usage(err, "--raw needs --size");
    if (!ReadRawFrames(raw, width, height, frames ? frames : 100000, sequence, error)) return Usage(err, error);
  } else if (!files.empty()) {
    for (const std::string& file : files) {
      uint32_t w = 0, h = 0;
      std::vector<uint8_t> rgb;
      if (!ReadPpm(file, w, h, rgb, error)) return Usage(err, error);
      if (!sequence.pictures.empty() && (w != sequence.width || h != sequence.height))
        return Usage(err, file + ": the pictures differ in size");
      sequence.width = w;
      sequence.height = h;
      sequence.pictures.push_back(std::move(rgb));
    }
  } else {
    return Usage(err, "no pictures given");
  }

  CodecReport r;
  if (!RunCodec(codecId, int32_t(bitRate), frameRate, colour, sequence, r, error)) {
    err << "videocodec: " << error << "\n";
    return 1;
  }
  const double seconds = r.frames / double(frameRate);
  out << std::fixed << std::setprecision(2) << "codec " << r.codecId << " " << sequence.width << "x"
      << sequence.height << " " << (colour ? "colour" : "grey") << " at " << bitRate << " bit/s, " << frameRate
      << " frames/s\n"
      << "frames " << r.frames << " coded " << r.codedFrames << " key " << r.keyFrames << "\n"
      << "bytes " << r.bytes << " (" << (seconds > 0 ? double(r.bytes) * 8 / seconds : 0) << " bit/s)\n"
      << "psnr " << r.meanPsnr << " dB (worst " << r.worstPsnr << " dB)\n"
      << "encode " << r.encodeFps << " frames/s, decode " << r.decodeFps << " frames/s\n";
  return 0;
}

}  // namespace Codecs::Tools
