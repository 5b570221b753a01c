// Build-time tool: encodes a test signal as the capture side encodes its sound (audio type 7, one
// block of 250 ms per encoder call) and writes every coded frame with the sound the floating-point
// decoder makes of it, the reference for the viewer's integer decoder.
// Usage: make_ogg_test_frames <output file>
//
// Output, integers big-endian: "OGT1", the frame count, then per frame its length and bytes and
// the reference PCM's length and bytes (16-bit little-endian mono at 8000 Hz).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "codecs/Audio/Ogg/OggLayer.h"
#include "codecs/Audio/Ogg/OggSettings.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"

namespace {

constexpr int kRate = 8000;
constexpr int kBlockSamples = 2000;  // the capture window's 250 ms sound tick
// 2 s of a 440 Hz tone, then 1 s of 1000 Hz: two tones a test can tell apart.
constexpr int kToneBlocks = 8;
constexpr int kSecondToneBlocks = 4;
constexpr double kAmplitude = 8000.0;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> ToneBlock(double frequency, long& position) {
  std::vector<uint8_t> pcm;
  for (int i = 0; i < kBlockSamples; ++i, ++position) {
    const auto sample =
        static_cast<int16_t>(std::lround(kAmplitude * std::sin(2.0 * M_PI * frequency * position / kRate)));
    pcm.push_back(static_cast<uint8_t>(sample & 0xFF));
    pcm.push_back(static_cast<uint8_t>((static_cast<uint16_t>(sample) >> 8) & 0xFF));
  }
  return pcm;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: make_ogg_test_frames OUTPUT\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Codecs::OggSettings settings;
  if (!Codecs::OggSettingsForAudioType(7, &settings)) return 1;
  Codecs::OggEncoderState* encoder = Codecs::encode_initialise(settings);
  Codecs::OggDecoderState* decoder = Codecs::decode_init(settings);
  if (encoder == nullptr || decoder == nullptr) {
    std::fprintf(stderr, "%s: the Ogg Vorbis set-up failed\n", argv[0]);
    return 1;
  }
  std::vector<uint8_t> body;
  uint32_t frames = 0;
  long position = 0;
  std::vector<uint8_t> reference(320000);
  for (int block = 0; block < kToneBlocks + kSecondToneBlocks; ++block) {
    const std::vector<uint8_t> pcm = ToneBlock(block < kToneBlocks ? 440.0 : 1000.0, position);
    uint8_t* coded = nullptr;
    const int length = Codecs::encode_frame(encoder, pcm.data(), static_cast<int>(pcm.size()), &coded);
    if (length < 0) return 1;
    if (length == 0) continue;
    const int decoded =
        Codecs::decode_frame(decoder, coded, length, reference.data(), static_cast<int>(reference.size()));
    PutBigEndian(body, static_cast<uint32_t>(length));
    body.insert(body.end(), coded, coded + length);
    PutBigEndian(body, static_cast<uint32_t>(decoded > 0 ? decoded : 0));
    if (decoded > 0) body.insert(body.end(), reference.begin(), reference.begin() + decoded);
    ++frames;
  }
  Codecs::encode_clear(encoder);
  Codecs::decode_clear(decoder);

  std::vector<uint8_t> file = {'O', 'G', 'T', '1'};
  PutBigEndian(file, frames);
  file.insert(file.end(), body.begin(), body.end());
  if (std::string why; !platform::WriteWholeFile(argv[1], file, &why)) {
    std::fprintf(stderr, "make_ogg_test_frames: cannot write %s\n", why.c_str());
    return 1;
  }
  return 0;
} catch (...) {
  return platform::EndOnEscapedException("make_ogg_test_frames", 1);
}
