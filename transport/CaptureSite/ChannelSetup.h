#pragma once
// The channel record of the capture presets that the capture media streams read: what to publish
// and with which media types.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Transport {

// One media type as the capture window uses it. Codec ids 0 mean none.
struct MediaTypeEntry {
  std::string Name;
  float FrameRate = 0.0f;
  int32_t BitRate = 0;  // bits per second
  int32_t SizeX = 0;
  int32_t SizeY = 0;
  int32_t VCT = 0;  // video codec id
  int32_t ACT = 0;  // audio codec id
};

struct ChannelSetup {
  // At most this many media types are counted (the count travels in one byte).
  static constexpr size_t kMaxMediaTypes = 255;
  // The text fields hold at most this many bytes (a 256-byte field with its terminator).
  static constexpr size_t kMaxTextLength = 255;

  std::string ChannelName;
  std::vector<MediaTypeEntry> MediaTypes;
  std::string HostAddress;
  std::string ProxyAddress;
  // The 16-bit pattern as the presets store it: a port above 32767 is negative here.
  int16_t ProxyPort = 0;
  int32_t ActionType = 0;

  uint8_t MediaTypeCount() const {
    return static_cast<uint8_t>(MediaTypes.size() < kMaxMediaTypes ? MediaTypes.size() : kMaxMediaTypes);
  }
  // The proxy port as a port number (0 to 65535).
  uint16_t ProxyPortNumber() const { return static_cast<uint16_t>(ProxyPort); }

  // A text as a field takes it: cut to kMaxTextLength bytes; null is empty.
  static std::string FieldText(const char* text) {
    if (!text) return std::string();
    const std::string_view view(text);
    return std::string(view.substr(0, kMaxTextLength));
  }
};

}  // namespace Transport
