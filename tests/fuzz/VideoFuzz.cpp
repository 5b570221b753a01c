#include "tests/fuzz/VideoFuzz.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace Testing {

namespace {

// Frames decoded of one input: enough for a key frame and the deltas that build on it; more
// would spend the run's time on decoding rather than on new inputs.
constexpr int kMaxFrames = 8;

// Sides are taken modulo this: 0 to the largest side the player's loader takes.
constexpr int kSizeModulus = 4096 + 1;
// The most pixels a picture may have. Under the sanitizers a difference or wavelet decoder takes
// seconds a frame for a picture of millions of pixels, which the fuzzer counts as a hang; a long
// narrow picture reaches the same sides. With this many the pictures tried are on average about
// as large as when each side was taken below 352 x 288, so the step tries as many inputs.
constexpr int kMostPixels = 256 * 192;

constexpr uint8_t kCanary = 0xA5;
// Canary bytes in front of the picture buffer and behind it.
constexpr size_t kGuardBytes = 64;
// What the pictures of the two decoders hold before each decode: a byte the decoders did not
// write keeps a different value in each.
constexpr uint8_t kFirstFill = 0x00;
constexpr uint8_t kSecondFill = 0xFF;

bool HoldsCanary(const uint8_t* from, const uint8_t* to) {
  return std::all_of(from, to, [](uint8_t b) { return b == kCanary; });
}

// A picture buffer of the size the player hands its decoders, with canaries on both sides and
// behind the picture. Not cleared beyond that: a large picture costs only what its decoder touches.
class GuardedPicture {
 public:
  GuardedPicture(size_t pictureBytes, size_t bufferBytes)
      : m_pictureBytes(pictureBytes),
        m_total(kGuardBytes + bufferBytes + kGuardBytes),
        m_bytes(new uint8_t[m_total]) {}

  uint8_t* Picture() { return m_bytes.get() + kGuardBytes; }
  const uint8_t* Picture() const { return m_bytes.get() + kGuardBytes; }
  // Canaries around the picture, `fill` in it.
  void Prepare(uint8_t fill) {
    std::memset(m_bytes.get(), kCanary, kGuardBytes);
    std::memset(Picture(), fill, m_pictureBytes);
    std::memset(Picture() + m_pictureBytes, kCanary, m_total - kGuardBytes - m_pictureBytes);
  }
  bool CanariesIntact() const {
    return HoldsCanary(m_bytes.get(), Picture()) && HoldsCanary(Picture() + m_pictureBytes, m_bytes.get() + m_total);
  }

 private:
  size_t m_pictureBytes;
  size_t m_total;
  std::unique_ptr<uint8_t[]> m_bytes;
};

}  // namespace

void DecodeVideoInput(const uint8_t* data, size_t size, const VideoDecoderMaker& make, PictureCheck check) {
  InputReader input(data, size);
  const uint8_t options = input.Byte();
  int width = input.Be16() % kSizeModulus;
  int height = input.Be16() % kSizeModulus;
  if (width * height > kMostPixels) {
    if (width >= height)
      height %= kMostPixels / width + 1;
    else
      width %= kMostPixels / height + 1;
  }
  if (options & kNegativeHeight) height = -height;
  // Two decoders fed the same frames, into pictures filled differently before each frame: with
  // kEveryByteWritten a picture a decode reports must come back equal from both.
  const std::unique_ptr<Codecs::CVideoDecoder> first = make(options, width, height);
  if (!first) return;
  const std::unique_ptr<Codecs::CVideoDecoder> second = make(options, width, height);
  FUZZ_CHECK(second != nullptr);
  const int rows = height < 0 ? -height : height;
  const size_t pictureBytes = size_t(width) * size_t(rows) * 3;
  const size_t bufferBytes = size_t(width) * size_t(rows) * 4;
  GuardedPicture firstPicture(pictureBytes, bufferBytes), secondPicture(pictureBytes, bufferBytes);
  for (int i = 0; i < kMaxFrames && !input.Empty(); ++i) {
    const std::string_view record = input.Record();
    if (record.empty()) continue;
    const uint8_t flags = static_cast<uint8_t>(record[0]);
    const std::string_view frame = record.substr(1);
    const auto* coded = reinterpret_cast<const uint8_t*>(frame.data());
    firstPicture.Prepare(kFirstFill);
    secondPicture.Prepare(kSecondFill);
    const int result = first->Decode(coded, firstPicture.Picture(), static_cast<int>(frame.size()), 0, flags & 1);
    const int again = second->Decode(coded, secondPicture.Picture(), static_cast<int>(frame.size()), 0, flags & 1);
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(result == again);
    FUZZ_CHECK(firstPicture.CanariesIntact() && secondPicture.CanariesIntact());
    if (result == 1 && check == PictureCheck::kEveryByteWritten)
      FUZZ_CHECK(std::memcmp(firstPicture.Picture(), secondPicture.Picture(), pictureBytes) == 0);
  }
}

std::string VideoSeed(Codecs::CVideoEncoder& encoder, uint8_t options, int frames,
                      const std::function<void(std::string& frame)>& adjust) {
  SeedWriter seed;
  seed.Byte(options)
      .Be16(static_cast<uint16_t>(encoder.GetWidth()))
      .Be16(static_cast<uint16_t>(encoder.GetHeight()));
  const Transport::Testing::SyntheticPictureSource camera(encoder.GetWidth(), encoder.GetHeight());
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t> picture = camera.Picture(static_cast<uint32_t>(i));
    if (!encoder.Encode(picture.data(), 0) || encoder.GetOutputLength() == 0) continue;
    std::string frame(reinterpret_cast<const char*>(encoder.GetOutput()),
                      static_cast<size_t>(encoder.GetOutputLength()));
    if (adjust) adjust(frame);
    seed.Record(std::string(1, static_cast<char>(encoder.IsKeyFrame() ? 1 : 0)) + frame);
  }
  return seed.Text();
}

std::string WithAnnouncedSize(const std::string& seed, int width, int height) {
  SeedWriter size;
  size.Be16(static_cast<uint16_t>(width)).Be16(static_cast<uint16_t>(height));
  // Behind the options byte.
  return seed.substr(0, 1) + size.Text() + seed.substr(1 + size.Text().size());
}

}  // namespace Testing
