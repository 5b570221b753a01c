// Build-time tool: writes the stored header packets of one Ogg Vorbis audio type.
// Usage: make_ogg_header_packets <audio type> <output file>
#include <cstdio>
#include <cstdlib>

#include "codecs/Audio/Ogg/HeaderPackets.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"

// The exit status is 2 for a wrong command line or audio type and 1 when the set-up, the write or
// an escaped exception ends the run. The function-level try covers the whole body.
int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: make_ogg_header_packets AUDIO_TYPE OUTPUT\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Codecs::OggSettings settings;
  // atoi yields 0 for text that does not start with a number, so such an argument is looked up as
  // type 0.
  if (!Codecs::OggSettingsForAudioType(std::atoi(argv[1]), &settings)) {
    std::fprintf(stderr, "%s: not an Ogg Vorbis audio type: %s\n", argv[0], argv[1]);
    return 2;
  }
  Codecs::HeaderPackets packets;
  if (!Codecs::MakeHeaderPackets(settings, &packets)) {
    std::fprintf(stderr, "%s: the encoder set-up failed\n", argv[0]);
    return 1;
  }
  const std::vector<uint8_t> stored = Codecs::StoreHeaderPackets(packets);
  // The packets are complete in memory before the output path is touched, so a failed set-up
  // leaves an existing file alone.
  if (std::string why; !platform::WriteWholeFile(argv[2], stored, &why)) {
    std::fprintf(stderr, "make_ogg_header_packets: cannot write %s\n", why.c_str());
    return 1;
  }
  return 0;
} catch (...) {
  return platform::EndOnEscapedException("make_ogg_header_packets", 1);
}
