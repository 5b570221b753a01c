/*
 * Runs the encoder set-up just far enough to get its three Vorbis header packets, copies them out,
 * and can flatten the copies into one byte string.
 */
#include "codecs/Audio/Ogg/HeaderPackets.h"

#include "codecs/Audio/Ogg/VorbisAnalysis.h"
#include "platform/core/ByteOrder.h"

namespace Codecs {

namespace {

std::vector<uint8_t> CopyPacket(const ogg_packet& packet) {
  return std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes);
}

void AppendStored(std::vector<uint8_t>* out, const std::vector<uint8_t>& packet) {
  // The prefix counts only the packet's own bytes: a 30-byte packet adds 34 bytes, beginning 00 00
  // 00 1E, and an empty one adds four zero bytes.
  const uint32_t n = static_cast<uint32_t>(packet.size());
  uint8_t length[4];
  platform::StoreBE32(length, n);
  out->insert(out->end(), length, length + 4);
  out->insert(out->end(), packet.begin(), packet.end());
}

}  // namespace

bool MakeHeaderPackets(const OggSettings& settings, HeaderPackets* packets) {
  VorbisAnalysis maker;
  if (maker.Open(settings) != 0) return false;
  ogg_packet identification, comment, codebooks;
  if (maker.HeaderOut(&identification, &comment, &codebooks) != 0) return false;
  // The packets point into maker, which closes when this function returns, so their bytes must be
  // copied before then.
  packets->identification = CopyPacket(identification);
  packets->comment = CopyPacket(comment);
  packets->codebooks = CopyPacket(codebooks);
  return true;
}

std::vector<uint8_t> StoreHeaderPackets(const HeaderPackets& packets) {
  std::vector<uint8_t> out;
  AppendStored(&out, packets.identification);
  AppendStored(&out, packets.comment);
  AppendStored(&out, packets.codebooks);
  return out;
}

}  // namespace Codecs
