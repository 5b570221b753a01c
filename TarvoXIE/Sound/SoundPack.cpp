// soundpack FILE: writes the library's bundled sounds container (SoundContainer.h) with the
// sounds pages play through the sound player: WAVE "CHIME" (two falling tones, 0.6 s) and WAVE
// "CLICK" (a short tick), 16-bit mono PCM at 8000 Hz.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "TarvoXIE/Sound/SoundContainer.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"

namespace {

constexpr int kRate = 8000;
constexpr double kPi = 3.14159265358979323846;
// The exit codes.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A decaying tone appended to pcm as little-endian samples.
void AddTone(std::vector<uint8_t>* pcm, double frequency, double seconds, double amplitude) {
  const int count = static_cast<int>(seconds * kRate);
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double decay = std::exp(-4.0 * t / seconds);
    const auto sample =
        static_cast<int16_t>(std::lround(amplitude * decay * std::sin(2 * kPi * frequency * t)));
    pcm->push_back(static_cast<uint8_t>(sample & 0xFF));
    pcm->push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
  }
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: soundpack FILE\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return kExitDone;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  std::vector<uint8_t> chime;
  AddTone(&chime, 880.0, 0.3, 12000.0);
  AddTone(&chime, 660.0, 0.3, 12000.0);
  std::vector<uint8_t> click;
  AddTone(&click, 2000.0, 0.02, 16000.0);
  const std::vector<uint8_t> container =
      TarvoXIE::MakeSoundContainer({{"WAVE", "CHIME", chime}, {"WAVE", "CLICK", click}});
  if (std::string why; !platform::WriteWholeFile(argv[1], container, &why)) {
    std::fprintf(stderr, "soundpack: cannot write %s\n", why.c_str());
    return kExitFailed;
  }
  return kExitDone;
} catch (...) {
  return platform::EndOnEscapedException("soundpack", 1);
}
