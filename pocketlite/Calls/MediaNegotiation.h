#pragma once
// What two clients tell each other about their media (the 28-byte media block of a type 3
// message, little-endian), which codec both then use, and which channel a watcher picks from a
// webcam's stream description.
//
//   offset size  field
//     0     1    codec family (the client sends 4)
//     1     1    second codec byte (0)
//     2     1    quality (1)
//     3     1    kind: 1 offer, 2 answer, 4 start
//     4     4    sender sends video      8  4  sender sends sound
//    12     4    sender receives video  16  4  sender receives sound
//    20     2    video width            22  2  video height
//    24     4    reserved, 0
#include <cstdint>
#include <optional>
#include <vector>

#include "pocketlite/Link/SignalMessage.h"

namespace PocketLite {

inline constexpr size_t kMediaBlockBytes = 28;
inline constexpr uint8_t kMediaOffer = 1;
inline constexpr uint8_t kMediaAnswer = 2;
inline constexpr uint8_t kMediaStart = 4;
// The value word of every media message the client sends.
inline constexpr uint32_t kMediaMessageValue = 2;
// A peer's picture side is never taken larger than this, whatever its block says.
inline constexpr uint16_t kMaxPeerPictureSide = 1024;

struct MediaBlock {
  uint8_t family = 0;
  uint8_t second = 0;
  uint8_t quality = 0;
  uint8_t kind = 0;
  uint32_t sendsVideo = 0;
  uint32_t sendsSound = 0;
  uint32_t receivesVideo = 0;
  uint32_t receivesSound = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

std::vector<uint8_t> EncodeMediaBlock(const MediaBlock& block);
// Nothing unless the bytes are exactly one block long.
std::optional<MediaBlock> DecodeMediaBlock(const std::vector<uint8_t>& bytes);

// Agrees on a codec: the lower codec family of the two ends, at the lower of their qualities (0 or
// 1).
int CodecChoice(uint8_t smallerFamily, uint8_t smallerQuality);

// A type 3 message: the sender's rate, its ports word, the value 2, two empty texts, the block.
CSignalMessage MediaMessage(uint32_t rate, uint32_t portsWord, const MediaBlock& block);

// The channel a watcher asks a webcam for: the first of 0x08, 0x04, 0x02, 0x01 present in the
// flags, and whether that channel carries video coded in mode 1 (the first two) or mode 0.
struct ChannelChoice {
  uint8_t channel = 0;
  int videoFlag = 0;
};
std::optional<ChannelChoice> ChooseChannel(uint8_t channelFlags);

}  // namespace PocketLite
