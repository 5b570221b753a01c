// Still pictures as files: the BMP layout the compressor reads, the label stamp, and the JPEG
// writer run with the real imgpack and with compressors that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Capture/Window/Snapshot.h"
#include "platform/core/ByteOrder.h"
#include "relay/Utils/JpegDecoder.h"

namespace Capture::Snapshot {
namespace {

// The file is read as raw bytes, since text handling could alter pixel data. A file that cannot be
// opened gives an empty vector, which the size and decode checks of the callers then report.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A frame whose pixel bytes tell their row, column and colour byte apart.
std::vector<uint8_t> PatternFrame(int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  // Neighbouring bytes differ by 7 or 8 modulo 256, so swapped colour bytes show. The i / 251 term
  // breaks the 256-byte cycle that i * 7 alone would have: byte 0 is 0, byte 1 is 7 and byte 256
  // is 1, not 0 again.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return frame;
}

// Closing the file before ReadAll flushes the stdio buffer, without which the end of the picture
// could be absent from the returned bytes. Each call reuses the same path, and mode "wb" empties
// it first.
std::vector<uint8_t> BmpOf(const uint8_t* frame, int width, int height, int* result) {
  const std::string path = testing::TempDir() + "/frame.bmp";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  *result = WriteBmp(file, frame, width, height);
  std::fclose(file);
  return ReadAll(path);
}

TEST(Snapshot, BmpRowsGoBottomUpPaddedToFourBytes) {
  struct Case {
    int width;
    int height;
    size_t fileSize;
    size_t rowSize;
  };
  // The widths cover a row that needs no padding and two that do: 160 * 3 = 480 is already a
  // multiple of 4, 162 * 3 = 486 grows to 488, and 1 * 3 = 3 grows to 4. For the first case the
  // size is 54 + 480 * 120 = 57654.
  const Case cases[] = {{160, 120, 57654, 480}, {162, 10, 54 + 488 * 10, 488}, {1, 3, 54 + 4 * 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<uint8_t> frame = PatternFrame(c.width, c.height);
    int result = 0;
    const std::vector<uint8_t> bmp = BmpOf(frame.data(), c.width, c.height, &result);
    EXPECT_EQ(result, kBmpWritten);
    ASSERT_EQ(bmp.size(), c.fileSize);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // BMP header fields are little-endian at fixed offsets: file size at 2, start of the pixels at
    // 10, info header size at 14, then width, height, planes and bits per pixel. A positive height
    // is what tells a reader that the rows are stored bottom-up.
    EXPECT_EQ(platform::LoadLE32(&bmp[2]), c.fileSize);
    EXPECT_EQ(platform::LoadLE32(&bmp[10]), 54u);
    EXPECT_EQ(platform::LoadLE32(&bmp[14]), 40u);
    EXPECT_EQ(platform::LoadLE32(&bmp[18]), static_cast<uint32_t>(c.width));
    EXPECT_EQ(platform::LoadLE32(&bmp[22]), static_cast<uint32_t>(c.height));
    EXPECT_EQ(platform::LoadLE16(&bmp[26]), 1);
    EXPECT_EQ(platform::LoadLE16(&bmp[28]), 24);
    const size_t pixelRow = static_cast<size_t>(c.width) * 3;
    for (int stored = 0; stored < c.height; ++stored) {
      const uint8_t* row = &bmp[54 + stored * c.rowSize];
      // Stored row 0 must be the picture's last row: with a height of 3, stored rows 0, 1 and 2
      // are compared with source rows 2, 1 and 0.
      const uint8_t* source = &frame[(c.height - 1 - stored) * pixelRow];
      ASSERT_TRUE(std::equal(source, source + pixelRow, row)) << "stored row " << stored;
      for (size_t pad = pixelRow; pad < c.rowSize; ++pad) ASSERT_EQ(row[pad], 0) << "padding";
    }
  }
  int result = 1;
  // 54 bytes are the 14-byte file header and the 40-byte info header with no pixel rows after
  // them.
  EXPECT_EQ(BmpOf(nullptr, 16, 16, &result).size(), 54u) << "the headers are written without a frame";
  EXPECT_EQ(result, kBmpNoFrame);
}

TEST(Snapshot, LabelAndItsShadowLandInTheBottomRightCorner) {
  // A mask with one lit byte at row 0, column 0 and one at the last row and column.
  std::vector<uint8_t> mask(kLabelBytes, 0);
  mask[0] = 255;
  mask[kLabelBytes - 1] = 255;
  const int width = 200;
  const int height = 40;
  // Mid-grey makes both effects visible: OR with 255 gives 0xFF, AND with the inverse of 255 gives
  // 0x00, and an untouched byte stays 0x80.
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 0x80);
  StampLabel(frame.data(), width, height, mask.data(), mask.size());
  auto pixel = [&](int x, int y) { return frame[(static_cast<size_t>(y) * width + x) * 3]; };
  // Label (OR) at rows height-20.., columns width-138..; shadow (AND with the inverse) one right
  // and one below.
  EXPECT_EQ(pixel(width - 138, height - 20), 0xFF);
  // With a 200 x 40 frame the first mask byte lands at column 62, row 20 and its shadow at 63, 21.
  // The last one lands at 198, 38 and its shadow at 199, 39, the very last pixel, so an offset
  // that is one too large would leave the frame.
  EXPECT_EQ(pixel(width - 137, height - 19), 0x00);
  EXPECT_EQ(pixel(width - 2, height - 2), 0xFF);
  EXPECT_EQ(pixel(width - 1, height - 1), 0x00);
  EXPECT_EQ(pixel(width - 100, height - 10), 0x80) << "unlit mask bytes leave the picture";
  EXPECT_EQ(pixel(10, 10), 0x80);

  // Label and shadow together take 138 columns and 20 rows. Each size here is one short in one
  // direction, and the stamp must then be skipped whole rather than clipped.
  for (auto [w, h] : {std::pair{137, 40}, std::pair{200, 19}}) {
    std::vector<uint8_t> small(static_cast<size_t>(w) * h * 3, 0x80);
    StampLabel(small.data(), w, h, mask.data(), mask.size());
    EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 0x80)) << w << "x" << h << " is too small";
  }
}

TEST(Snapshot, LabelResourceIsAFullMaskOfZerosAndOnes) {
  const int width = 160;
  const int height = 120;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 0x80);
  StampLabel(frame.data(), width, height);
  int lit = 0;
  int dark = 0;
  // The grey background holds neither 0xFF nor 0x00, so every byte counted here comes from the
  // label or its shadow.
  for (uint8_t b : frame) {
    lit += b == 0xFF;
    dark += b == 0x00;
  }
  EXPECT_GT(lit, 0);
  EXPECT_GT(dark, 0);
  for (int y = 0; y < height - 20; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(frame[(static_cast<size_t>(y) * width + x) * 3], 0x80);
}

// The compressor folder is set through a free function and so outlives the fixture object. Setting
// it before each test and again afterwards keeps a folder chosen inside one test from reaching the
// next.
class SnapshotFiles : public testing::Test {
 protected:
  void SetUp() override { SetCompressorFolder(IMGPACK_DIR); }
  void TearDown() override { SetCompressorFolder(""); }

  // A folder holding a stand-in compressor: a shell script with the given body.
  std::string FakeCompressor(const std::string& name, const std::string& body) {
    const std::string folder = testing::TempDir() + "/" + name;
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/imgpack";
    // The temporary stream is destroyed at the end of this statement, which closes the script
    // before it is made executable and run.
    std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
    chmod(program.c_str(), 0755);
    return folder;
  }

  static int LeftoverBmps() {
    int count = 0;
    // Only the top level of the temporary folder is searched, and rfind with position 0 matches
    // the prefix at the start of a name only.
    for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir()))
      count += entry.path().filename().string().rfind(kTempBmpPrefix, 0) == 0;
    return count;
  }
};

TEST_F(SnapshotFiles, FrameBecomesAJpegAndTheLabelGoesIntoACopy) {
  const int width = 160;
  const int height = 120;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 0x40);
  const std::vector<uint8_t> original = frame;
  // Blanks and a leading '-' in the name are a file name, not a separator or an option.
  const std::string folder = testing::TempDir() + "/my shots";
  std::filesystem::create_directories(folder);
  const std::string plain = folder + "/-plain.jpg";
  const std::string labelled = folder + "/-labelled.jpg";
  ASSERT_EQ(SaveFrameAsJpeg(plain.c_str(), frame.data(), width, height, 0), kJpegWritten);
  ASSERT_EQ(SaveFrameAsJpeg(labelled.c_str(), frame.data(), width, height, 1), kJpegWritten);
  EXPECT_EQ(frame, original) << "the caller's frame stays as it was";
  EXPECT_EQ(LeftoverBmps(), 0);

  auto decode = [](const std::string& path) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    platform::Dib24 picture;
    EXPECT_EQ(ZPRRelay::DecodeJpegToDib({bytes.data(), bytes.size()}, &picture), 0) << path;
    return picture;
  };
  const platform::Dib24 a = decode(plain);
  const platform::Dib24 b = decode(labelled);
  ASSERT_EQ(a.Width(), 160u);
  ASSERT_EQ(a.Height(), 120u);
  ASSERT_EQ(b.Width(), 160u);
  int differing = 0;
  for (uint32_t y = 0; y < 120; ++y)
    for (uint32_t x = 0; x < 160 * 3; ++x) {
      // The bytes are promoted to int before the subtraction, so a darker pixel gives a negative
      // difference instead of wrapping. The limit of 40 lets JPEG loss pass, while the label (0x40
      // to 0xFF, 191 up) and the shadow (0x40 to 0, 64 down) exceed it.
      const int d = std::abs(a.TopDownRow(y)[x] - b.TopDownRow(y)[x]);
      if (d > 40) {
        ++differing;
        // The label starts at row 120 - 20 = 100.
        EXPECT_GE(y, 100u) << "the label stays in the bottom rows";
      }
    }
  EXPECT_GT(differing, 0) << "the label shows";
}

TEST_F(SnapshotFiles, CompressorFailuresAreReportedAndLeaveAnEmptyTarget) {
  const int width = 32;
  const int height = 24;
  const std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 0x40);
  struct Case {
    const char* name;
    std::string folder;
  };
  const Case cases[] = {
      {"exits with 1", FakeCompressor("fails", "exit 1")},
      {"exits with 0 and writes nothing", FakeCompressor("silent", "exit 0")},
      {"is missing", testing::TempDir() + "/no compressor here"},
  };
  const std::string target = testing::TempDir() + "/shot.jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old content is put back for each case, so a size of 0 afterwards proves that the failed call
    // emptied the file.
    std::ofstream(target) << "an older picture";
    SetCompressorFolder(c.folder);
    EXPECT_EQ(SaveFrameAsJpeg(target.c_str(), frame.data(), width, height, 0), kJpegFailed);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u) << "nothing stale is left behind";
    EXPECT_EQ(LeftoverBmps(), 0);
  }
  // With the real compressor back in place, the failure below comes from the target's missing
  // folder and not from a fake left by the loop.
  SetCompressorFolder(IMGPACK_DIR);
  EXPECT_EQ(
      SaveFrameAsJpeg((testing::TempDir() + "/no/such/folder.jpg").c_str(), frame.data(), width, height, 0),
      kJpegFailed);
  EXPECT_EQ(LeftoverBmps(), 0);
}

}  // namespace
}  // namespace Capture::Snapshot
