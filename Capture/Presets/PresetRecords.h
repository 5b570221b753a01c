#pragma once
// The records of the capture presets as the registry holds them: stored channels, stored media
// types and the name lists that tie them together, with the limits a record must keep so that
// what is saved reads back the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Capture {

// Where a record stands against the registry; only CPresetsStorage::Save acts on it.
inline constexpr int32_t kPresetUnchanged = 0;
inline constexpr int32_t kPresetChanged = 1;
inline constexpr int32_t kPresetNew = 2;  // stays new while further changed
inline constexpr int32_t kPresetDeleted = 3;

// The longest text a record stores: registry texts are read back into 255-byte buffers, which
// must hold the terminator too.
inline constexpr size_t kMaxPresetTextLength = 254;
// The longest media-type name: a registry key name.
inline constexpr size_t kMaxMediaTypeNameLength = 255;
// The longest stored name list, final zero byte included: the list is read back with this limit.
inline constexpr size_t kMaxNameListBytes = 254;

struct ChannelPreset {
  int32_t Number = 0;  // the channel key's name read as a decimal number
  std::string ChannelName;
  // Names of the channel's media types, in order; none is empty.
  std::vector<std::string> MediaTypes;
  std::string HostAddress;
  std::string ProxyAddress;  // empty when no proxy is used
  int16_t ProxyPort = 0;     // the 16-bit pattern of the port: above 32767 it is negative
  int32_t ActionType = 0;    // 0, 1 or 2
  std::string Description;   // kept and written back, never edited
  int32_t State = kPresetUnchanged;
};

struct MediaTypePreset {
  std::string Name;        // shown and edited
  std::string StoredName;  // the key it was loaded from or last saved to; empty until first saved
  float FrameRate = 0.0f;  // frames per second
  int32_t BitRate = 0;     // bits per second
  int32_t SizeX = 0;
  int32_t SizeY = 0;
  int32_t VCT = 0;  // video codec type id
  int32_t ACT = 0;  // audio codec type id
  int32_t State = kPresetUnchanged;
};

// The stored form of a name list: each name followed by a zero byte, then one more zero byte
// (an empty list is the single byte 0).
std::vector<uint8_t> EncodeNameList(const std::vector<std::string>& names);
// The names up to the first empty one; a last name without its zero byte ends with the data.
std::vector<std::string> DecodeNameList(const uint8_t* data, size_t size);
// The size of EncodeNameList(names).
size_t NameListBytes(const std::vector<std::string>& names);

// Results of the checks below.
inline constexpr int kPresetTextOk = 0;
inline constexpr int kPresetTextEmpty = 1;
inline constexpr int kPresetTextTooLong = 2;
inline constexpr int kPresetNameBadCharacter = 3;  // '\' or a control character
inline constexpr int kPresetNameTaken = 4;         // another media type carries it, in any case

// A text for a record's text value: kPresetTextOk, or kPresetTextTooLong above
// kMaxPresetTextLength bytes.
int CheckPresetText(std::string_view text);
// A channel's name list: kPresetTextOk, or kPresetTextTooLong when its stored form exceeds
// kMaxNameListBytes.
int CheckNameList(const std::vector<std::string>& names);

// Proxy ports: the records keep the signed 16-bit pattern (as the registry and the history file
// have always held it); people see and type the port number.
uint16_t ProxyPortNumber(int16_t stored);
// The port as shown: the unsigned decimal number.
std::string ProxyPortText(int16_t stored);
// A typed or stored port read as a decimal number and kept to its low 16 bits, so that 40000
// and its old stored form -25536 give the same port; text that is not a number gives 0.
int16_t ProxyPortFromText(const char* text);

}  // namespace Capture
