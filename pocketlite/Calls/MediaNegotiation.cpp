/*
 * Turns the media terms of a call into bytes and back, and settles the codec and webcam channel
 * from small numeric inputs. A MediaBlock goes through EncodeMediaBlock into a message built by
 * MediaMessage, and DecodeMediaBlock reverses the encoding. The functions keep no state, so they
 * need no order of calls.
 */
#include "pocketlite/Calls/MediaNegotiation.h"

#include "platform/core/ByteOrder.h"

namespace PocketLite {

std::vector<uint8_t> EncodeMediaBlock(const MediaBlock& block) {
  // Zero-filled up front: bytes 24 to 27, which no line below writes, go out as 0.
  std::vector<uint8_t> bytes(kMediaBlockBytes, 0);
  bytes[0] = block.family;
  bytes[1] = block.second;
  bytes[2] = block.quality;
  bytes[3] = block.kind;
  platform::StoreLE32(&bytes[4], block.sendsVideo);
  platform::StoreLE32(&bytes[8], block.sendsSound);
  platform::StoreLE32(&bytes[12], block.receivesVideo);
  platform::StoreLE32(&bytes[16], block.receivesSound);
  platform::StoreLE16(&bytes[20], block.width);
  platform::StoreLE16(&bytes[22], block.height);
  return bytes;
}

std::optional<MediaBlock> DecodeMediaBlock(const std::vector<uint8_t>& bytes) {
  // The length check covers the fixed offsets read below; the last four bytes are not looked at.
  if (bytes.size() != kMediaBlockBytes) return std::nullopt;
  MediaBlock block;
  block.family = bytes[0];
  block.second = bytes[1];
  block.quality = bytes[2];
  block.kind = bytes[3];
  block.sendsVideo = platform::LoadLE32(&bytes[4]);
  block.sendsSound = platform::LoadLE32(&bytes[8]);
  block.receivesVideo = platform::LoadLE32(&bytes[12]);
  block.receivesSound = platform::LoadLE32(&bytes[16]);
  block.width = platform::LoadLE16(&bytes[20]);
  block.height = platform::LoadLE16(&bytes[22]);
  return block;
}

// Expects the minima already taken by the caller. The lower the family, the more quality a 1
// needs: (2, 1) gives 0, (3, 1) gives 1, and (5, 0) gives 1.
int CodecChoice(uint8_t smallerFamily, uint8_t smallerQuality) {
  if (smallerFamily <= 1) return 0;
  if (smallerFamily == 2) return smallerQuality >= 2 ? 1 : 0;
  if (smallerFamily <= 4) return smallerQuality >= 1 ? 1 : 0;
  return 1;
}

CSignalMessage MediaMessage(uint32_t rate, uint32_t portsWord, const MediaBlock& block) {
  CSignalMessage message(kMsgMedia);
  message.SetNumber(MediaField::Rate, rate)
      .SetNumber(MediaField::Ports, portsWord)
      .SetNumber(MediaField::Value, kMediaMessageValue)
      .SetText(MediaField::TextA, "")
      .SetText(MediaField::TextB, "")
      .SetBytes(MediaField::Block, EncodeMediaBlock(block));
  return message;
}

std::optional<ChannelChoice> ChooseChannel(uint8_t channelFlags) {
  // Table order is the preference: flags 0x06 give channel 0x04 with video flag 1, not 0x02.
  static constexpr ChannelChoice kChannels[] = {{0x08, 1}, {0x04, 1}, {0x02, 0}, {0x01, 0}};
  for (const ChannelChoice& choice : kChannels) {
    if (channelFlags & choice.channel) return choice;
  }
  return std::nullopt;
}

}  // namespace PocketLite
