#pragma once
// Video-mail messages for tests, laid out as the video-mail service keeps them: "VA", version 1,
// the offset of the first frame, a little-endian word of the message's flags and picture size,
// then per frame a little-endian word of length, time step, key and video bits and the payload.
#include <cstdint>
#include <string>
#include <vector>

namespace Fakes {

struct MailFrame {
  bool video;
  bool key;
  uint16_t delta;  // ms after the previous frame of its kind
  std::string payload;
};

struct MailLayout {
  uint8_t firstFrame = 8;
  uint8_t frameHeader = 4;
  bool audio = true;
  bool video = true;
  uint16_t width = 176;
  uint16_t height = 144;
  bool videoChoice = true;
  bool audioChoice = false;
};

inline void PutLE32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
}

inline std::string BuildMail(const std::vector<MailFrame>& frames, const MailLayout& layout = {}) {
  std::string bytes = "VA";
  bytes += '\x01';
  bytes += static_cast<char>(layout.firstFrame);
  PutLE32(bytes, layout.frameHeader | layout.audio << 8 | layout.video << 9 | uint32_t{layout.height} << 10 |
                     uint32_t{layout.width} << 20 | uint32_t{layout.videoChoice} << 30 |
                     uint32_t{layout.audioChoice} << 31);
  bytes.resize(layout.firstFrame, '\0');
  for (const MailFrame& f : frames) {
    PutLE32(bytes, static_cast<uint32_t>(f.payload.size()) | uint32_t{f.delta} << 16 | uint32_t{f.key} << 30 |
                       uint32_t{f.video} << 31);
    if (layout.frameHeader > 4) bytes.append(layout.frameHeader - 4u, '\0');
    bytes += f.payload;
  }
  return bytes;
}

}  // namespace Fakes
