#pragma once
// The three Vorbis header packets an encoder with given settings makes. They never travel;
// programs that decode with a different library keep them as data instead.
#include <cstdint>
#include <vector>

#include "codecs/Audio/Ogg/OggSettings.h"

namespace Codecs {

struct HeaderPackets {
  std::vector<uint8_t> identification;
  std::vector<uint8_t> comment;
  std::vector<uint8_t> codebooks;
};

// False when the settings cannot be set up.
bool MakeHeaderPackets(const OggSettings& settings, HeaderPackets* packets);

// The stored form: identification, comment and codebook packets in that order, each as a
// 4-byte big-endian length followed by the packet's bytes.
std::vector<uint8_t> StoreHeaderPackets(const HeaderPackets& packets);

}  // namespace Codecs
