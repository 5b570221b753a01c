// Writes synthetic speech (our formant synthesiser) as a WAV file at 8000 samples per second.
//
//   lpcspeech OUTPUT.wav [SECONDS] [SEED]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/ProgramUsage.h"
#include "tools/lpctrain/SpeechSynth.h"
#include "tools/lpcwav/WavFile.h"

namespace {
constexpr char kUsage[] = "usage: lpcspeech OUTPUT.wav [SECONDS] [SEED]\n";
}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  // An option is never taken for the file to write.
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u;
  LpcWav::PcmSound sound;
  sound.samples = LpcTrain::SynthesiseSpeech(seed, seconds).samples;
  std::string error;
  if (!LpcWav::WriteWav(argv[1], sound, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
