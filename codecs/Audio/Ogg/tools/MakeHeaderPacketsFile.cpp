// Build-time tool: writes the stored header packets of one Ogg Vorbis audio type.
// Usage: make_ogg_header_packets <audio type> <output file>
#include <cstdio>
#include <cstdlib>

#include "codecs/Audio/Ogg/HeaderPackets.h"
#include "platform/core/ProgramUsage.h"

int main(int argc, char** argv) {
  constexpr char kUsage[] = "usage: make_ogg_header_packets AUDIO_TYPE OUTPUT\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Codecs::OggSettings settings;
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
  FILE* f = std::fopen(argv[2], "wb");
  if (!f) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fwrite(stored.data(), 1, stored.size(), f) == stored.size();
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
