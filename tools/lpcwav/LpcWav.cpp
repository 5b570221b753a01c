// Codes a WAV file through one of the speech codecs and writes the decoded sound.
//
//   lpcwav A|B INPUT.wav OUTPUT.wav [BITSTREAM]
//
// The input must be 16-bit mono at 8000 samples per second. It is fed to the encoder in 20 ms
// blocks, as the capture side does; every delivered output goes to the streaming decoder, as
// the player does; a frame that variant B withholds as silence becomes 20 ms of silence in the
// output, so that the decoded sound keeps the input's time line. The coded bytes can be saved
// too. Prints the bit rate and the real-time
// factors of encoding and decoding.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "tools/lpcwav/WavFile.h"

using Codecs::Lpc::WavSound;

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "A") != 0 && std::strcmp(argv[1], "B") != 0)) {
    std::fprintf(stderr, "usage: %s A|B INPUT.wav OUTPUT.wav [BITSTREAM]\n", argv[0]);
    return 2;
  }
  const bool variantA = argv[1][0] == 'A';
  WavSound in;
  std::string error;
  if (!Codecs::Lpc::ReadWav(argv[2], in, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (in.rate != 8000 || in.channels != 1) {
    std::fprintf(stderr, "%s: need mono sound at 8000 samples per second\n", argv[2]);
    return 1;
  }

  std::unique_ptr<Codecs::LpcCodecBase> encoder, decoder;
  if (variantA) {
    encoder = std::make_unique<Codecs::CLpcCodecA>(42.0f, 0);
    decoder = std::make_unique<Codecs::CLpcCodecA>(42.0f, 0);
  } else {
    encoder = std::make_unique<Codecs::CLpcCodecB>(42.0f, 0);
    decoder = std::make_unique<Codecs::CLpcCodecB>(42.0f, 0);
  }

  using Clock = std::chrono::steady_clock;
  std::string bits;
  WavSound out;
  double encodeSeconds = 0, decodeSeconds = 0;
  auto deliver = [&](Codecs::LpcCodecBase& codec) {
    const std::string block(reinterpret_cast<const char*>(codec.GetOutput()), codec.GetOutputLength());
    bits += block;
    const auto start = Clock::now();
    const int pcmBytes = decoder->Decode(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int>(block.size()));
    decodeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    const int16_t* pcm = reinterpret_cast<const int16_t*>(decoder->GetPcmBuffer());
    if (pcmBytes > 0) out.samples.insert(out.samples.end(), pcm, pcm + pcmBytes / 2);
  };

  constexpr size_t kBlock = 160;  // 20 ms, one frame of variant B
  for (size_t pos = 0; pos <= in.samples.size(); pos += kBlock) {
    const size_t count = std::min(kBlock, in.samples.size() - pos);  // 0 at the end: flush
    const auto start = Clock::now();
    const int ready = encoder->Encode(reinterpret_cast<const uint8_t*>(in.samples.data() + pos), static_cast<int>(count * 2));
    encodeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (ready) deliver(*encoder);
    // Silent frames that variant B left out would be heard as silence: keep the decoded sound
    // on the input's time line.
    out.samples.insert(out.samples.end(), static_cast<size_t>(encoder->WithheldFrames()) * kBlock, 0);
    if (count == 0) break;
  }

  if (!Codecs::Lpc::WriteWav(argv[3], out, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (argc > 4) {
    std::ofstream file(argv[4], std::ios::binary);
    file.write(bits.data(), static_cast<std::streamsize>(bits.size()));
  }
  const double seconds = in.samples.size() / 8000.0;
  std::printf("variant %c: %.2f s of sound, %zu bytes, %.0f bit/s, encode %.4f x real time, decode %.4f x real time\n",
              argv[1][0], seconds, bits.size(), seconds > 0 ? bits.size() * 8 / seconds : 0.0,
              seconds > 0 ? encodeSeconds / seconds : 0.0, seconds > 0 ? decodeSeconds / seconds : 0.0);
  return 0;
}
