// Writes synthetic speech (our formant synthesiser) as a WAV file at 8000 samples per second.
//
//   lpcspeech OUTPUT.wav [SECONDS] [SEED]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "tools/lpctrain/SpeechSynth.h"
#include "tools/lpcwav/WavFile.h"

namespace {
constexpr char kUsage[] = "usage: lpcspeech OUTPUT.wav [SECONDS] [SEED]\n";
// The longest speech it writes: an hour, far more than any test or demo speaks.
constexpr double kLongestSeconds = 3600;

int Usage(const std::string& why = "") { return platform::TellUsage("lpcspeech", why, kUsage); }

// A number of seconds above 0 and at most kLongestSeconds, written whole.
bool ParseSeconds(const char* text, double& seconds) {
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(text, &end);
  return end != text && *end == 0 && errno == 0 && seconds > 0 && seconds <= kLongestSeconds;
}

bool ParseSeed(const char* text, unsigned& seed) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  seed = static_cast<unsigned>(value);
  return end != text && *end == 0 && errno == 0 && text[0] != '-' && value <= 0xFFFFFFFFul;
}
}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  // An option is never taken for the file to write.
  if (argc < 2 || argc > 4) return Usage();
  if (argv[1][0] == '-')
    return Usage("\"" + std::string(argv[1]) + "\" is no file to write: an option it does not take");
  double seconds = 10.0;
  unsigned seed = 1;
  if (argc > 2 && !ParseSeconds(argv[2], seconds))
    return Usage("SECONDS \"" + std::string(argv[2]) + "\" is no number of seconds above 0 and at most " +
                 std::to_string(static_cast<int>(kLongestSeconds)));
  if (argc > 3 && !ParseSeed(argv[3], seed))
    return Usage("SEED \"" + std::string(argv[3]) + "\" is no whole number from 0 to 4294967295");
  platform::TakeFileSizeLimitAsError();
  LpcWav::PcmSound sound;
  sound.samples = LpcTrain::SynthesiseSpeech(seed, seconds).samples;
  std::string error;
  if (!LpcWav::WriteWav(argv[1], sound, error)) {
    std::fprintf(stderr, "lpcspeech: %s\n", error.c_str());
    return 1;
  }
  return 0;
} catch (...) {
  return platform::EndOnEscapedException("lpcspeech", 1);
}
