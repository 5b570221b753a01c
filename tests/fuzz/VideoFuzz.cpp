#include "tests/fuzz/VideoFuzz.h"

#include <vector>

#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace Testing {

namespace {

// Frames decoded of one input: enough for a key frame and the deltas that build on it; more
// would spend the run's time on decoding rather than on new inputs.
constexpr int kMaxFrames = 8;

}  // namespace

void DecodeVideoInput(const uint8_t* data, size_t size, const VideoDecoderMaker& make) {
  InputReader input(data, size);
  const uint8_t options = input.Byte();
  const int width = input.Be16() % 353;
  int height = input.Be16() % 289;
  if (options & kNegativeHeight) height = -height;
  const std::unique_ptr<Codecs::CVideoDecoder> decoder = make(options, width, height);
  if (!decoder) return;
  const int rows = height < 0 ? -height : height;
  std::vector<uint8_t> picture(size_t(width) * size_t(rows) * 4);
  for (int i = 0; i < kMaxFrames && !input.Empty(); ++i) {
    const std::string_view record = input.Record();
    if (record.empty()) continue;
    const uint8_t flags = static_cast<uint8_t>(record[0]);
    const std::string_view frame = record.substr(1);
    const int result = decoder->Decode(reinterpret_cast<const uint8_t*>(frame.data()), picture.data(),
                                       static_cast<int>(frame.size()), 0, flags & 1);
    FUZZ_CHECK(result == 0 || result == 1);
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

}  // namespace Testing
