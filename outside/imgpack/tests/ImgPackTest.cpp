// imgpack run as the capture side runs it: a BMP in, a JPEG out, and an exit code that says
// whether it worked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/shell/Process.h"
#include "relay/Utils/JpegDecoder.h"

namespace {

// A 24-bit bottom-up BMP of width x height: red on the left half, blue on the right half.
std::vector<uint8_t> TwoColourBmp(int width, int height) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, while
  // 64 needs 192 and takes just that.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // The pixels start at 54, after a 14-byte file header and a 40-byte info header. Zero filling
  // leaves the padding, the unused header fields and the other colour channels at 0.
  std::vector<uint8_t> file(54 + row * static_cast<size_t>(height), 0);
  file[0] = 'B';
  file[1] = 'M';
  platform::StoreLE32(&file[2], static_cast<uint32_t>(file.size()));
  platform::StoreLE32(&file[10], 54);
  platform::StoreLE32(&file[14], 40);
  platform::StoreLE32(&file[18], static_cast<uint32_t>(width));
  // A positive height marks the rows as stored bottom-up. The colour depends on x alone, so the
  // picture looks the same either way up.
  platform::StoreLE32(&file[22], static_cast<uint32_t>(height));
  platform::StoreLE16(&file[26], 1);
  platform::StoreLE16(&file[28], 24);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &file[54 + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3];
      if (x < width / 2)
        p[2] = 255;  // red (stored blue, green, red)
      else
        p[0] = 255;
    }
  }
  return file;
}

// Returns the program's exit code, or -1 when it could not be started or did not exit normally, so
// that neither can pass for one of the codes 0 to 3.
int RunImgPack(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {IMGPACK_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  platform::ProcessStart how;
  how.quiet = true;
  const pid_t pid = platform::SpawnProcess(args, how);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImgPack, CompressesABmpIntoAJpegOfTheSameSizeAndColours) {
  const std::string bmp = testing::TempDir() + "/two colours.bmp";
  const std::string jpeg = testing::TempDir() + "/two colours.jpg";
  const std::vector<uint8_t> bytes = TwoColourBmp(64, 32);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // imgpack opens it.
  std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_EQ(RunImgPack({"-quality", "80", "-optimize", "-dct", "float", "-outfile", jpeg, bmp}), 0);
  const std::vector<uint8_t> out = ReadAll(jpeg);
  ASSERT_GT(out.size(), 2u);
  platform::Dib24 picture;
  ASSERT_EQ(ZPRRelay::DecodeJpegToDib({out.data(), out.size()}, &picture), 0);
  ASSERT_EQ(picture.Width(), 64u);
  ASSERT_EQ(picture.Height(), 32u);
  // Samples the middle row at columns 8 and 56, well away from the colour edge at column 32, where
  // JPEG blurs red and blue together. The bounds of 200 and 60 leave room for lossy coding; pixels
  // are stored blue, green, red.
  const uint8_t* left = picture.TopDownRow(16) + 8 * 3;
  const uint8_t* right = picture.TopDownRow(16) + 56 * 3;
  EXPECT_GT(left[2], 200);  // red
  EXPECT_LT(left[0], 60);
  EXPECT_GT(right[0], 200);  // blue
  EXPECT_LT(right[2], 60);
}

TEST(ImgPack, ExitCodesTellWhatFailed) {
  const std::string bmp = testing::TempDir() + "/ok.bmp";
  const std::vector<uint8_t> bytes = TwoColourBmp(8, 8);
  std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string notBmp = testing::TempDir() + "/not.bmp";
  std::ofstream(notBmp) << "plain text";
  const std::string out = testing::TempDir() + "/out.jpg";
  struct Case {
    std::vector<std::string> args;
    int exit;
  };
  // Cases expecting 1 fail in ParseArguments, before any file is opened. The case expecting 3
  // needs a valid BMP, because the output path is first used after compression. The last case
  // shows that the same input and output work when nothing is wrong.
  const Case cases[] = {
      {{bmp}, 1},                                            // no -outfile
      {{"-outfile", out}, 1},                                // no input
      {{"-quality", "0", "-outfile", out, bmp}, 1},          // quality out of range
      {{"-dct", "slow", "-outfile", out, bmp}, 1},           // unknown method
      {{"-grayscale", "-outfile", out, bmp}, 1},             // unknown option
      {{"-outfile", out, bmp, bmp}, 1},                      // two inputs
      {{"-outfile", out, testing::TempDir() + "/none"}, 2},  // missing input
      {{"-outfile", out, notBmp}, 2},                        // not a BMP
      {{"-outfile", testing::TempDir() + "/no/such/dir.jpg", bmp}, 3},
      {{"-outfile", out, bmp}, 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // The joined arguments are printed on a mismatch, to tell which case failed; the loop then
    // goes on to the others.
    EXPECT_EQ(RunImgPack(c.args), c.exit) << line;
  }
}

}  // namespace
