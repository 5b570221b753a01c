// Every video id's encoder and decoder stay inside the caller's buffers for the smallest pictures
// a stream may announce, 1 to 8 pixels on each side. The MPEG-4 codec runs inside a library built
// without memory checks, so the buffers sit right before a page the process may not touch: a read
// or write past their end stops the test on the spot in every build, and canaries in front of
// them and behind the decoded picture show stray writes the page cannot.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/Choice/CodecChoice.h"
#include "codecs/Common/CodecTable.h"
#include "codecs/Video/Wrappers/testing/Mpeg4Streams.h"

namespace Codecs {
namespace {

constexpr uint8_t kCanary = 0xA5;
constexpr int kLargestSide = 8;
constexpr int kFrames = 3;

// `size` bytes that end where an inaccessible page begins; the rest of the mapping in front of
// them holds the canary.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : m_size(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_pages = ((size + page) / page + 1) * page;  // at least a page-part of canary in front
    void* mapping = mmap(nullptr, m_pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    m_mapping = static_cast<uint8_t*>(mapping);
    uint8_t* guard = m_mapping + m_pages - page;
    if (mprotect(guard, page, PROT_NONE) != 0) return;
    m_data = guard - size;
    std::memset(m_mapping, kCanary, static_cast<size_t>(m_data - m_mapping));
  }
  ~GuardedBuffer() {
    if (m_mapping) munmap(m_mapping, m_pages);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return m_data; }
  size_t size() const { return m_size; }
  // Whether every byte in front of the buffer still holds the canary.
  bool FrontIntact() const {
    return m_data && std::all_of(m_mapping, m_data, [](uint8_t b) { return b == kCanary; });
  }

 private:
  size_t m_size;
  size_t m_pages = 0;
  uint8_t* m_mapping = nullptr;
  uint8_t* m_data = nullptr;
};

// A moving diagonal ramp, so that every frame differs from the one before.
void FillPicture(uint8_t* picture, int width, int height, int frame) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        picture[(size_t(y) * width + x) * 3 + c] = static_cast<uint8_t>((x + y + frame) * 37 + c * 80);
}

using Frames = std::vector<std::string>;

// The frames an encoder makes of kFrames pictures read from a guarded buffer; none when it
// refuses the size.
Frames EncodeGuarded(CVideoEncoder& encoder) {
  const int width = encoder.GetWidth(), height = encoder.GetHeight();
  GuardedBuffer picture(size_t(width) * height * 3);
  Frames frames;
  for (int i = 0; i < kFrames && picture.data(); ++i) {
    FillPicture(picture.data(), width, height, i);
    if (encoder.Encode(picture.data(), 0) && encoder.GetOutputLength() > 0)
      frames.emplace_back(reinterpret_cast<const char*>(encoder.GetOutput()), size_t(encoder.GetOutputLength()));
  }
  EXPECT_TRUE(picture.FrontIntact());
  return frames;
}

// Frames for a decoder of a size its encoder refuses. MPEG-4: an 8 x 8 stream announcing the
// size, which the library then decodes; the others: a 16 x 16 stream, which the decoder must
// refuse or decode without leaving its buffers.
Frames StandInFrames(int id, int width, int height) {
  if (id == CodecId::kVideoMpeg4) {
    auto encoder = MakeVideoEncoder(id, 8, 8, 10.0f, 64000, 1);
    Frames frames = EncodeGuarded(*encoder);
    EXPECT_FALSE(frames.empty());
    EXPECT_TRUE(!frames.empty() && Testing::AnnounceMpeg4Size(frames[0], width, height));
    return frames;
  }
  auto encoder = MakeVideoEncoder(id, 16, 16, 10.0f, 64000, 1);
  return EncodeGuarded(*encoder);
}

TEST(SmallPictures, EveryVideoIdStaysInsideItsBuffersFromOneToEightPixels) {
  for (int id = 1; id <= CodecId::kLastVideo; ++id) {
    for (int width = 1; width <= kLargestSide; ++width) {
      for (int height = 1; height <= kLargestSide; ++height) {
        SCOPED_TRACE("video id " + std::to_string(id) + ", " + std::to_string(width) + "x" +
                     std::to_string(height));
        auto encoder = MakeVideoEncoder(id, width, height, 10.0f, 64000, 1);
        ASSERT_TRUE(encoder);
        Frames frames = EncodeGuarded(*encoder);
        // Frames of the decoder's own size, from its encoder or the library's, must decode.
        const bool ownSize = !frames.empty() || id == CodecId::kVideoMpeg4;
        if (frames.empty()) frames = StandInFrames(id, width, height);
        auto decoder = MakeVideoDecoder(id, width, height, 1);
        if (!decoder) continue;  // a size the codec cannot show: the player's loader refuses it
        // The player hands its decoders width x height x 4 bytes; the picture takes the first
        // three quarters and the rest keeps the canary.
        const size_t pictureBytes = size_t(width) * height * 3;
        GuardedBuffer output(size_t(width) * height * 4);
        ASSERT_TRUE(output.data());
        for (size_t i = 0; i < frames.size(); ++i) {
          // The coded frame without the zero bytes a frame item carries behind it.
          GuardedBuffer coded(frames[i].size());
          ASSERT_TRUE(coded.data());
          std::memcpy(coded.data(), frames[i].data(), coded.size());
          std::memset(output.data(), kCanary, output.size());
          const bool decoded = decoder->Decode(coded.data(), output.data(), static_cast<int>(coded.size()), 0,
                                               i == 0 ? 1 : 0);
          if (ownSize) {
            EXPECT_TRUE(decoded) << "frame " << i;
          }
          EXPECT_TRUE(std::all_of(output.data() + pictureBytes, output.data() + output.size(),
                                  [](uint8_t b) { return b == kCanary; }))
              << "written behind the picture, frame " << i;
          EXPECT_TRUE(output.FrontIntact() && coded.FrontIntact()) << "frame " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace Codecs
