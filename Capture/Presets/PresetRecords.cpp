/*
 * Turns name lists and proxy ports into their stored forms and back, and measures texts and lists
 * against the stored limits. NameListBytes serves both the encoder's reservation and
 * CheckNameList, so it must follow any change to the encoding.
 */
#include "Capture/Presets/PresetRecords.h"

#include "kernel/base/AttributeList.h"

namespace Capture {

std::vector<uint8_t> EncodeNameList(const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes;
  bytes.reserve(NameListBytes(names));
  for (const std::string& name : names) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

std::vector<std::string> DecodeNameList(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  size_t start = 0;
  // An empty name ends the list: "a", "", "b" encodes as a 0 0 b 0 0 and decodes to "a" alone.
  while (start < size && data[start] != 0) {
    size_t end = start;
    while (end < size && data[end] != 0) ++end;
    names.emplace_back(reinterpret_cast<const char*>(data + start), end - start);
    // After an unterminated last name this is size + 1, which the loop test rejects before
    // reading.
    start = end + 1;
  }
  return names;
}

size_t NameListBytes(const std::vector<std::string>& names) {
  size_t bytes = 1;
  for (const std::string& name : names) bytes += name.size() + 1;
  return bytes;
}

int CheckPresetText(std::string_view text) {
  return text.size() > kMaxPresetTextLength ? kPresetTextTooLong : kPresetTextOk;
}

int CheckNameList(const std::vector<std::string>& names) {
  return NameListBytes(names) > kMaxNameListBytes ? kPresetTextTooLong : kPresetTextOk;
}

uint16_t ProxyPortNumber(int16_t stored) { return static_cast<uint16_t>(stored); }

std::string ProxyPortText(int16_t stored) { return std::to_string(ProxyPortNumber(stored)); }

int16_t ProxyPortFromText(const char* text) {
  if (!text) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(ZPRKernel::DecimalToInt(text)));
}

}  // namespace Capture
