#include <gtest/gtest.h>
#include <stdlib.h>
#include <xvid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tools/videocodec/VideoCodecRun.h"

namespace VideoCodecTool {
namespace {

// Every video codec id, on the same sequence and rate: the tool's comparison numbers.
TEST(VideoCodecTool, ComparesTheCodecsOnOneSequence) {
  PictureSequence s = SyntheticSequence(160, 120, 20);
  // Floors below what each codec reaches here, and well above the 12 dB of a picture shown upside
  // down or with its colours swapped. The sequence's detail band changes so much between pictures
  // that the difference codec's scene test fires: with the scene flag set it skips pictures to
  // save for bigger key frames (ids 1, 2, 4, 5), without it every picture is a key frame (7, 8).
  const std::pair<int, double> floors[] = {{1, 17.0}, {2, 17.0}, {3, 25.0}, {4, 17.0}, {5, 17.0},
                                           {6, 19.0}, {7, 20.0}, {8, 20.0}, {9, 17.0}};
  for (auto [id, floor] : floors) {
    CodecReport r;
    std::string error;
    EncodeSettings e;
    e.codecId = id;
    e.bitRate = 64000;
    ASSERT_TRUE(RunCodec(e, s, r, error)) << id << ": " << error;
    EXPECT_EQ(r.frames, 20u);
    EXPECT_GT(r.codedFrames, 0u);
    EXPECT_EQ(r.codedFrames + r.droppedFrames, r.frames);
    EXPECT_GE(r.keyFrames, 1u);
    EXPECT_GT(r.bytes, 0u);
    // 64,000 bit/s at 10 frames/s is 8,000 bytes a second: 16,000 for the sequence, with slack.
    EXPECT_LT(r.bytes, 3u * 16000) << id;
    EXPECT_GT(r.meanPsnr, floor) << id;
    EXPECT_GT(r.encodeFps, 0);
  }
}

TEST(VideoCodecTool, CommandLineReportsOrRefuses) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* expected;  // in the output (exit 0) or in the error text
  };
  const Case cases[] = {
      {{"--codec", "9", "--bitrate", "32000", "--synthetic", "5", "--size", "64x48"}, 0, "frames 5 coded"},
      {{"--codec", "3", "--bitrate", "32000", "--synthetic", "3", "--size", "64x48", "--grey"}, 0, "psnr"},
      {{"--codec", "1", "--bitrate", "32000", "--synthetic", "3", "--size", "66x48"}, 0, "frames 3 coded"},
      {{"--codec", "8", "--bitrate", "32000", "--synthetic", "3", "--size", "64x15"}, 1, "sizes from 16x16"},
      {{"--codec", "12", "--bitrate", "32000", "--synthetic", "3", "--size", "64x48"},
       1,
       "unknown video codec id 12"},
      {{"--codec", "9", "--bitrate", "32000", "--synthetic", "3", "--size", "63x48"}, 1, "even sizes"},
      {{"--codec", "9", "--synthetic", "3", "--size", "64x48"}, 2, "--codec and --bitrate"},
      {{"--codec", "9", "--bitrate", "32000", "--size", "64x0", "--synthetic", "2"}, 2, "bad size"},
      {{"--codec", "9", "--bitrate", "32000"}, 2, "no pictures"},
      {{"--codec", "9", "--bitrate", "32000", "--noisy", "3", "--size", "64x48", "--order", "rgb"},
       0,
       "red-green-blue"},
      {{"--codec", "9", "--bitrate", "32000", "--noisy", "3", "--size", "64x48", "--order", "grb"},
       2,
       "bgr or rgb"},
      {{"--codec", "4", "--bitrate", "32000", "--noisy", "3", "--size", "64x48", "--tsv"},
       0,
       "4\t64\t48\t10.00\t32000\t"},
      {{"--codec", "4", "--bitrate", "32000", "--noisy", "2", "--size", "64x48", "--per-frame"},
       0,
       "1\t100\t"},
      {{"decode", "--out", "x.rgb"}, 2, "one stream file"},
      {{"encode", "--codec", "4", "--bitrate", "32000", "--noisy", "2", "--size", "64x48"}, 2, "--out"},
      {{"--help"}, 0, "9  wavelet zero-tree codec"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunVideoCodecTool(c.args, out, err), c.exitCode) << c.args[0] << " " << err.str();
    const std::string text = c.exitCode == 0 ? out.str() : err.str();
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST(VideoCodecTool, ReadsPpmAndRawPictures) {
  std::string dir = ::testing::TempDir() + "videocodecXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  PictureSequence s = SyntheticSequence(16, 8, 2);
  std::vector<std::string> args = {"--codec", "9", "--bitrate", "20000"};
  for (int i = 0; i < 2; ++i) {
    const std::string path = dir + "/p" + std::to_string(i) + ".ppm";
    std::ofstream(path, std::ios::binary)
        << "P6\n# test\n16 8\n255\n"
        << std::string(s.pictures[size_t(i)].begin(), s.pictures[size_t(i)].end());
    args.push_back(path);
  }
  std::ofstream(dir + "/raw.rgb", std::ios::binary)
      << std::string(s.pictures[0].begin(), s.pictures[0].end())
      << std::string(s.pictures[1].begin(), s.pictures[1].end()) << "xyz";
  std::ostringstream out, err;
  ASSERT_EQ(RunVideoCodecTool(args, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("16x8"), std::string::npos);

  PictureSequence raw;
  std::string error;
  ASSERT_TRUE(ReadRawFrames(dir + "/raw.rgb", 16, 8, 10, raw, error));
  EXPECT_EQ(raw.pictures, s.pictures);  // the partial frame at the end is left out

  std::ofstream(dir + "/cut.ppm", std::ios::binary) << "P6 16 8 255\n" << std::string(40, 'a');
  std::ofstream(dir + "/p3.ppm", std::ios::binary) << "P3 16 8 255\n";
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
  EXPECT_FALSE(ReadPpm(dir + "/cut.ppm", w, h, rgb, error));
  EXPECT_NE(error.find("cut short"), std::string::npos);
  EXPECT_FALSE(ReadPpm(dir + "/p3.ppm", w, h, rgb, error));
  EXPECT_FALSE(ReadPpm(dir + "/missing.ppm", w, h, rgb, error));
}

// An input without an end (/dev/zero as a raw file) is refused once the pictures a mode holds
// pass its bound, naming the file; compare holds one picture of each file and runs to the frame
// cap instead; a picture larger than the whole bound is refused at once.
TEST(VideoCodecTool, EndlessRawInputIsBoundedByWhatTheModeHolds) {
  const size_t saved = g_heldPictureBytes;
  g_heldPictureBytes = 64 * 48 * 3 * 20;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* expected;
  };
  const Case cases[] = {
      {{"--codec", "9", "--bitrate", "32000", "--raw", "/dev/zero", "--size", "64x48"}, 1, "/dev/zero: its pictures"},
      {{"encode", "--codec", "9", "--bitrate", "32000", "--raw", "/dev/zero", "--size", "64x48", "--out",
        "/dev/null"},
       1,
       "more than"},
      {{"--codec", "9", "--bitrate", "32000", "--raw", "/dev/zero", "--size", "64x48", "--frames", "20"},
       0,
       "frames 20 coded"},
      {{"--codec", "9", "--bitrate", "32000", "--raw", "/dev/zero", "--size", "128x96"}, 1, "--frames"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunVideoCodecTool(c.args, out, err), c.exitCode) << c.args.back() << " " << err.str();
    const std::string text = c.exitCode == 0 ? out.str() : err.str();
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
  PictureSequence raw;
  std::string error;
  EXPECT_FALSE(ReadRawFrames("/dev/zero", 64, 48, 1000, raw, error));
  EXPECT_NE(error.find("/dev/zero"), std::string::npos) << error;
  g_heldPictureBytes = saved;

  std::ostringstream out, err;
  ASSERT_EQ(RunVideoCodecTool({"compare", "--size", "16x8", "/dev/zero", "/dev/zero"}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("pictures 100000"), std::string::npos) << out.str();
}

// The encoders run on the stream's time, not the machine's: the same sequence gives the same
// bytes every time, and the difference encoder's forced key frames fall where the stream's time
// passes their interval (5,000 ms in OBMC mode), although coding 70 pictures takes a fraction of
// a second of real time.
TEST(VideoCodecTool, EncodersRunOnMediaTime) {
  const PictureSequence s = NoisySequence(64, 48, 70);
  for (int id : {2, 4, 9}) {
    EncodeSettings e;
    e.codecId = id;
    e.bitRate = 48000;
    CodedStream first, second;
    double seconds = 0;
    std::string error;
    ASSERT_TRUE(EncodeSequence(e, s, first, seconds, error)) << error;
    ASSERT_TRUE(EncodeSequence(e, s, second, seconds, error)) << error;
    ASSERT_EQ(first.records.size(), 70u);
    for (size_t i = 0; i < first.records.size(); ++i) {
      EXPECT_EQ(first.records[i].timeMs, i * 100) << id;
      EXPECT_EQ(first.records[i].bytes, second.records[i].bytes) << id << " picture " << i;
    }
    if (id == 2) {
      std::vector<size_t> keys;
      for (size_t i = 0; i < first.records.size(); ++i)
        if (first.records[i].key) keys.push_back(i);
      // Two key frames start the sequence; the timer then fires at the first picture more than
      // 5,000 ms after the encoder was made.
      EXPECT_EQ(keys, (std::vector<size_t>{0, 1, 51})) << id;
    }
  }
}

// encode writes the stream file, decode reads it back and writes what a viewer sees; measuring
// the written pictures against the input gives the figures of the combined run.
TEST(VideoCodecTool, EncodeAndDecodeModesMeetInTheStreamFile) {
  std::string dir = ::testing::TempDir() + "videocodecXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  {
    std::ostringstream out, err;
    ASSERT_EQ(RunVideoCodecTool(
                  {"pictures", "--synthetic", "12", "--size", "64x48", "--out", dir + "/in.rgb"}, out, err),
              0);
    PictureSequence written;
    std::string error;
    ASSERT_TRUE(ReadRawFrames(dir + "/in.rgb", 64, 48, 100, written, error));
    EXPECT_EQ(written.pictures, SyntheticSequence(64, 48, 12).pictures);
  }

  for (const char* id : {"3", "5", "9"}) {
    std::ostringstream out, err;
    ASSERT_EQ(RunVideoCodecTool({"encode", "--codec", id, "--bitrate", "40000", "--raw", dir + "/in.rgb",
                                 "--size", "64x48", "--out", dir + "/s.zvid"},
                                out, err),
              0)
        << err.str();
    std::ostringstream decoded, measured;
    ASSERT_EQ(RunVideoCodecTool({"decode", dir + "/s.zvid", "--out", dir + "/out.rgb", "--reference",
                                 dir + "/in.rgb", "--tsv"},
                                decoded, err),
              0)
        << err.str();
    ASSERT_EQ(RunVideoCodecTool(
                  {"--codec", id, "--bitrate", "40000", "--raw", dir + "/in.rgb", "--size", "64x48", "--tsv"},
                  measured, err),
              0);
    // Same counts, bytes and quality; the requested rate and the speeds differ by mode.
    auto fields = [](const std::string& line) {
      std::vector<std::string> f;
      std::istringstream in(line);
      for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
      return f;
    };
    const auto a = fields(decoded.str()), b = fields(measured.str());
    ASSERT_EQ(a.size(), 17u);
    ASSERT_EQ(b.size(), 17u);
    for (size_t i : {0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14})
      EXPECT_EQ(a[i], b[i]) << id << " field " << i;

    PictureSequence shown;
    std::string error;
    ASSERT_TRUE(ReadRawFrames(dir + "/out.rgb", 64, 48, 100, shown, error));
    EXPECT_EQ(shown.pictures.size(), 12u);
    std::ostringstream compared;
    ASSERT_EQ(RunVideoCodecTool({"compare", "--size", "64x48", dir + "/in.rgb", dir + "/out.rgb", "--tsv"},
                                compared, err),
              0);
    EXPECT_EQ(fields(compared.str())[1], b[11]) << id;
  }

  // A stream cut inside a frame, or a file of another kind, is refused.
  std::ifstream whole(dir + "/s.zvid", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  std::ofstream(dir + "/cut.zvid", std::ios::binary) << bytes.substr(0, bytes.size() - 3);
  std::ofstream(dir + "/other.zvid", std::ios::binary) << "RIFF" << std::string(40, '\0');
  CodedStream stream;
  std::string error;
  EXPECT_TRUE(ReadStreamFile(dir + "/s.zvid", stream, error)) << error;
  EXPECT_FALSE(ReadStreamFile(dir + "/cut.zvid", stream, error));
  EXPECT_NE(error.find("cut short"), std::string::npos);
  EXPECT_FALSE(ReadStreamFile(dir + "/other.zvid", stream, error));
}

// The pixel order reaches the encoder, and what a viewer sees comes back in red-green-blue either
// way. The wavelet coder weighs byte 0 as red: a saturated red picture given as blue-green-red is
// coded as a blue one, whose luma and colour differences differ, so the two orders make
// different streams of the same picture.
// Each mode reports only what it measured. Decoding a stream file knows no requested rate and
// measures quality only against the original pictures; encoding measures neither quality nor
// decode speed. A figure not measured is "-" in the tab-separated line and left out of the text;
// every other field is a number.
TEST(VideoCodecTool, FiguresAModeDidNotMeasureAreMarkedNotMadeUp) {
  std::string dir = ::testing::TempDir() + "videocodecXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::ostringstream out, err;
  ASSERT_EQ(RunVideoCodecTool({"pictures", "--synthetic", "6", "--size", "64x48", "--out", dir + "/in.rgb"},
                              out, err),
            0);
  const std::vector<std::string> encode = {"encode",       "--codec",       "3",      "--bitrate", "40000",
                                           "--raw",        dir + "/in.rgb", "--size", "64x48",     "--out",
                                           dir + "/s.zvid"};
  ASSERT_EQ(RunVideoCodecTool(encode, out, err), 0) << err.str();
  const std::vector<std::string> decode = {"decode", dir + "/s.zvid", "--out", dir + "/out.rgb"};
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };

  // Fields: 4 requested_bps, 6 reached/requested, 11-14 the four PSNR figures, 15 encode_fps,
  // 16 decode_fps.
  const struct {
    const char* mode;
    std::vector<std::string> args;
    std::set<size_t> notMeasured;
  } lines[] = {
      {"decode", with(decode, {"--tsv"}), {4, 6, 11, 12, 13, 14, 15}},
      {"decode --reference", with(decode, {"--reference", dir + "/in.rgb", "--tsv"}), {4, 6, 15}},
      {"encode", with(encode, {"--tsv"}), {11, 12, 13, 14, 16}},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.mode);
    std::ostringstream tsv;
    ASSERT_EQ(RunVideoCodecTool(line.args, tsv, err), 0) << err.str();
    std::vector<std::string> fields;
    std::string printed = tsv.str();
    ASSERT_EQ(printed.back(), '\n');
    printed.pop_back();
    std::istringstream in(printed);
    for (std::string x; std::getline(in, x, '\t');) fields.push_back(x);
    ASSERT_EQ(fields.size(), 17u) << tsv.str();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (line.notMeasured.count(i)) {
        EXPECT_EQ(fields[i], "-") << "field " << i;
      } else {
        char* end = nullptr;
        std::strtod(fields[i].c_str(), &end);
        EXPECT_TRUE(!fields[i].empty() && *end == '\0')
            << "field " << i << ": " << fields[i];
      }
    }
  }

  const struct {
    const char* mode;
    std::vector<std::string> args;
    std::vector<std::string> said, unsaid;
  } texts[] = {
      {"decode",
       decode,
       {"codec 3 64x48 colour, 10.00 frames/s", "psnr not measured", "encode not measured, decode "},
       {"bit/s,", "requested", " dB", "decode not measured"}},
      {"decode --reference", with(decode, {"--reference", dir + "/in.rgb"}), {" dB pooled"}, {"requested"}},
      {"encode",
       encode,
       {"colour at 40000 bit/s", "of the requested rate", "psnr not measured", "decode not measured"},
       {" dB", "encode not measured"}},
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.mode);
    std::ostringstream report;
    ASSERT_EQ(RunVideoCodecTool(text.args, report, err), 0) << err.str();
    for (const std::string& part : text.said)
      EXPECT_NE(report.str().find(part), std::string::npos) << part << "\n" << report.str();
    for (const std::string& part : text.unsaid)
      EXPECT_EQ(report.str().find(part), std::string::npos) << part << "\n" << report.str();
  }
}

TEST(VideoCodecTool, PixelOrderReachesTheEncoderAndComesBack) {
  PictureSequence s;
  s.width = 64;
  s.height = 48;
  std::vector<uint8_t> red(64 * 48 * 3, 0);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 220;
  s.pictures = {red};
  std::vector<uint8_t> coded[2];
  for (PixelOrder order : {PixelOrder::Rgb, PixelOrder::Bgr}) {
    EncodeSettings e;
    e.codecId = 9;
    e.bitRate = 200000;
    e.order = order;
    CodedStream stream;
    CodecReport r;
    std::string error;
    ASSERT_TRUE(RunCodec(e, s, r, error, &stream)) << error;
    coded[int(order)] = stream.records[0].bytes;
    double seconds = 0;
    std::vector<uint8_t> shown;
    ASSERT_TRUE(DecodeStream(
        stream, [&](const uint8_t* picture, const uint8_t*) { shown.assign(picture, picture + 64 * 48 * 3); },
        seconds, error));
    EXPECT_GT(shown[0], 150) << int(order);
    EXPECT_LT(shown[2], 60) << int(order);
  }
  EXPECT_NE(coded[0], coded[1]);
}

// Every difference and wavelet id keeps within 5% of its requested rate on moving and still
// pictures, whether its own rules plan too little (the wavelet budget formula), too much (a key
// frame at every scene change, ids 7 and 8 on the moving pattern; motion vectors fitted to noise,
// ids 2, 5 and 8) or drop pictures to save for key frames.
TEST(VideoCodecTool, DifferenceAndWaveletIdsHoldTheirRate) {
  const PictureSequence moving = SyntheticSequence(64, 48, 60), still = NoisySequence(64, 48, 60);
  for (const PictureSequence* s : {&moving, &still})
    for (int id : {1, 2, 4, 5, 6, 7, 8, 9})
      for (int32_t rate : {24000, 40000}) {
        EncodeSettings e;
        e.codecId = id;
        e.bitRate = rate;
        CodedStream stream;
        double seconds = 0;
        std::string error;
        ASSERT_TRUE(EncodeSequence(e, *s, stream, seconds, error)) << error;
        uint64_t bytes = 0;
        for (const CodedRecord& r : stream.records) bytes += r.bytes.size();
        const double reached = double(bytes) * 8 / (60 / 10.0) / rate;
        EXPECT_NEAR(reached, 1.0, 0.05)
            << "id " << id << " at " << rate << (s == &still ? " still" : " moving");
      }
}

// The xvidcore library on its own: its single-pass rate control at the bit rate with every other
// setting at the library's default, and the wrapper's motion flags. Returns the stream, one record
// a picture, for the tool's decoder (codec id 3, blue-green-red pixels).
CodedStream PlainLibraryStream(const PictureSequence& s, int32_t bitRate) {
  CodedStream stream;
  stream.codecId = 3;
  stream.order = PixelOrder::Bgr;
  stream.width = s.width;
  stream.height = s.height;
  xvid_gbl_init_t init{};
  init.version = XVID_VERSION;
  xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  xvid_plugin_single_t single{};
  single.version = XVID_VERSION;
  single.bitrate = bitRate;
  xvid_enc_plugin_t plugin{xvid_plugin_single, &single};
  xvid_enc_create_t create{};
  create.version = XVID_VERSION;
  create.width = int(s.width);
  create.height = int(s.height);
  create.num_plugins = 1;
  create.plugins = &plugin;
  create.fincr = 1;
  create.fbase = int(stream.frameRate);
  EXPECT_EQ(xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr), 0);
  std::vector<uint8_t> bgr(size_t(s.width) * s.height * 3), out(bgr.size() * 4 + 256);
  for (size_t i = 0; i < s.pictures.size(); ++i) {
    for (size_t p = 0; p < bgr.size(); p += 3) {
      bgr[p] = s.pictures[i][p + 2];
      bgr[p + 1] = s.pictures[i][p + 1];
      bgr[p + 2] = s.pictures[i][p];
    }
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V;
    frame.motion = XVID_ME_HALFPELREFINE16 | XVID_ME_HALFPELREFINE8 | XVID_ME_EXTSEARCH16 | XVID_ME_EXTSEARCH8;
    frame.input.csp = XVID_CSP_BGR;
    frame.input.plane[0] = bgr.data();
    frame.input.stride[0] = int(s.width) * 3;
    frame.type = XVID_TYPE_AUTO;
    frame.bitstream = out.data();
    frame.length = int(out.size());
    const int bytes = xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, nullptr);
    CodedRecord record;
    record.timeMs = uint32_t(i * 100);
    record.key = (frame.out_flags & XVID_KEYFRAME) != 0;
    if (bytes > 0) record.bytes.assign(out.begin(), out.begin() + bytes);
    stream.records.push_back(std::move(record));
  }
  xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
  return stream;
}

// Rate reached (bit/s) and pooled PSNR of a stream of the sequence, as a viewer sees it.
std::pair<double, double> RateAndQuality(const CodedStream& stream, const PictureSequence& s) {
  QualityMeter quality;
  size_t index = 0, bytes = 0;
  double seconds = 0;
  std::string error;
  EXPECT_TRUE(DecodeStream(
      stream, [&](const uint8_t* shown, const uint8_t*) { quality.Add(s.pictures[index++].data(), shown, s.pictures[0].size()); },
      seconds, error))
      << error;
  for (const CodedRecord& r : stream.records) bytes += r.bytes.size();
  return {double(bytes) * 8 / (double(s.pictures.size()) / stream.frameRate), quality.PooledPsnr()};
}

// The MPEG-4 id codes every picture of a moving pattern, reaches its rate within 5% and looks as
// good as the library on its own at the rate it reached (the library's quality at that rate is
// interpolated in log rate between its own runs at five rates). Dropping pictures to hold the
// rate loses several dB here.
TEST(VideoCodecTool, Mpeg4HoldsItsRateAtTheLibrarysQuality) {
  for (auto [w, h] : {std::pair{160u, 120u}, std::pair{320u, 240u}}) {
    const PictureSequence s = SyntheticSequence(w, h, 150);
    const int32_t rate = 64000;
    EncodeSettings e;
    e.codecId = 3;
    e.bitRate = rate;
    CodecReport r;
    std::string error;
    ASSERT_TRUE(RunCodec(e, s, r, error)) << error;
    EXPECT_EQ(r.codedFrames, 150u) << w;
    EXPECT_NEAR(r.bitRate / rate, 1.0, 0.05) << w;

    std::vector<std::pair<double, double>> plain;  // (log rate, PSNR), rising rates
    for (double factor : {0.5, 0.7, 1.0, 1.4, 2.0}) {
      const auto [reached, psnr] = RateAndQuality(PlainLibraryStream(s, int32_t(rate * factor)), s);
      plain.push_back({std::log(reached), psnr});
    }
    const double at = std::log(r.bitRate);
    ASSERT_GE(at, plain.front().first) << w;
    ASSERT_LE(at, plain.back().first) << w;
    double expected = plain.back().second;
    for (size_t i = 1; i < plain.size(); ++i)
      if (at <= plain[i].first) {
        const auto [x0, y0] = plain[i - 1];
        const auto [x1, y1] = plain[i];
        expected = y0 + (y1 - y0) * (at - x0) / (x1 - x0);
        break;
      }
    EXPECT_GT(r.pooledPsnr, expected - 0.5) << w << "x" << h << " at " << r.bitRate << " bit/s";
  }
}

// Streams that earlier builds wrote, one per codec id (and grey for the wavelet codec), still
// decode to exactly the pictures they decoded to then.
TEST(VideoCodecTool, GoldenStreamsDecodeAsBefore) {
  std::ifstream list(std::string(GOLDEN_DIR) + "/video.txt");
  ASSERT_TRUE(list) << GOLDEN_DIR;
  int streams = 0;
  for (std::string name, hash; list >> name >> hash;) {
    int expectedFrames = 0;
    list >> expectedFrames;
    CodedStream stream;
    std::string error;
    ASSERT_TRUE(ReadStreamFile(std::string(GOLDEN_DIR) + "/" + name, stream, error)) << error;
    uint64_t h = 1469598103934665603ull;
    int decoded = 0;
    double seconds = 0;
    const size_t bytes = size_t(stream.width) * stream.height * 3;
    ASSERT_TRUE(DecodeStream(
        stream,
        [&](const uint8_t*, const uint8_t* output) {
          if (!output) return;
          ++decoded;
          for (size_t i = 0; i < bytes; ++i) h = (h ^ output[i]) * 1099511628211ull;
        },
        seconds, error))
        << name << ": " << error;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(text, hash) << name;
    EXPECT_EQ(decoded, expectedFrames) << name;
    ++streams;
  }
  EXPECT_EQ(streams, 20);
}

}  // namespace
}  // namespace VideoCodecTool
