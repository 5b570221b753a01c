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

bool HoldsCanary(const uint8_t* from, const uint8_t* to) {
  return std::all_of(from, to, [](uint8_t b) { return b == kCanary; });
}

}  // namespace

void DecodeVideoInput(const uint8_t* data, size_t size, const VideoDecoderMaker& make) {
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
  const std::unique_ptr<Codecs::CVideoDecoder> decoder = make(options, width, height);
  if (!decoder) return;
  const int rows = height < 0 ? -height : height;
  const size_t pictureBytes = size_t(width) * size_t(rows) * 3;
  const size_t bufferBytes = size_t(width) * size_t(rows) * 4;
  // Not cleared: only the canaries are written, so that a large picture costs only what its
  // decoder touches.
  const std::unique_ptr<uint8_t[]> guarded(new uint8_t[kGuardBytes + bufferBytes + kGuardBytes]);
  uint8_t* const front = guarded.get();
  uint8_t* const picture = front + kGuardBytes;
  uint8_t* const end = picture + bufferBytes + kGuardBytes;
  for (int i = 0; i < kMaxFrames && !input.Empty(); ++i) {
    const std::string_view record = input.Record();
    if (record.empty()) continue;
    const uint8_t flags = static_cast<uint8_t>(record[0]);
    const std::string_view frame = record.substr(1);
    std::memset(front, kCanary, kGuardBytes);
    std::memset(picture + pictureBytes, kCanary, static_cast<size_t>(end - picture) - pictureBytes);
    const int result = decoder->Decode(reinterpret_cast<const uint8_t*>(frame.data()), picture,
                                       static_cast<int>(frame.size()), 0, flags & 1);
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(HoldsCanary(front, picture));
    FUZZ_CHECK(HoldsCanary(picture + pictureBytes, end));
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
