#include "tests/fuzz/AudioFuzz.h"

#include <vector>

#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace Testing {

namespace {

// Frames decoded of one input: enough for the state a decoder carries from frame to frame; more
// would spend the run's time on decoding rather than on new inputs.
constexpr int kMaxFrames = 8;

}  // namespace

void DecodeAudioInput(const uint8_t* data, size_t size, const AudioDecoderMaker& make) {
  InputReader input(data, size);
  const std::unique_ptr<Codecs::CAudioDecoder> decoder = make(input.Byte());
  if (!decoder) return;
  for (int i = 0; i < kMaxFrames && !input.Empty(); ++i) {
    const std::string_view frame = input.Record();
    const int pcmBytes =
        decoder->Decode(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
    // The sound lands in the decoder's own buffer: never more than it holds.
    FUZZ_CHECK(pcmBytes <= decoder->GetPcmCapacity());
  }
}

std::string AudioSeed(Codecs::CMediaCodec& encoder, uint8_t options, int blocks, int blockBytes) {
  SeedWriter seed;
  seed.Byte(options);
  Transport::Testing::SyntheticSoundSource microphone;
  for (int i = 0; i < blocks; ++i) {
    const std::vector<uint8_t> pcm = microphone.Next(blockBytes / 2);
    if (!encoder.Encode(pcm.data(), static_cast<int>(pcm.size())) || encoder.GetOutputLength() == 0) continue;
    seed.Record(std::string_view(reinterpret_cast<const char*>(encoder.GetOutput()),
                                 static_cast<size_t>(encoder.GetOutputLength())));
  }
  return seed.Text();
}

}  // namespace Testing
