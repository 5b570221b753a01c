#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tools/videocodec/VideoCodecRun.h"

namespace Codecs::Tools {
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
    ASSERT_TRUE(RunCodec(id, 64000, 10, true, s, r, error)) << id << ": " << error;
    EXPECT_EQ(r.frames, 20u);
    EXPECT_GT(r.codedFrames, 0u);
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
      {{"--codec", "12", "--bitrate", "32000", "--synthetic", "3", "--size", "64x48"}, 1, "unknown video codec id 12"},
      {{"--codec", "9", "--bitrate", "32000", "--synthetic", "3", "--size", "63x48"}, 1, "even sizes"},
      {{"--codec", "9", "--synthetic", "3", "--size", "64x48"}, 2, "--codec and --bitrate"},
      {{"--codec", "9", "--bitrate", "32000", "--size", "64x0", "--synthetic", "2"}, 2, "bad size"},
      {{"--codec", "9", "--bitrate", "32000"}, 2, "no pictures"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunVideoCodecTool(c.args, out, err), c.exitCode) << c.args[1] << " " << err.str();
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
    std::ofstream(path, std::ios::binary) << "P6\n# test\n16 8\n255\n"
                                          << std::string(s.pictures[size_t(i)].begin(), s.pictures[size_t(i)].end());
    args.push_back(path);
  }
  std::ofstream(dir + "/raw.rgb", std::ios::binary) << std::string(s.pictures[0].begin(), s.pictures[0].end())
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

}  // namespace
}  // namespace Codecs::Tools
