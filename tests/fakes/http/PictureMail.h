#pragma once
// A video-mail message of plain mid-grey pictures, for tests that look at what a player draws.
// Users link codecs_videowrappers.
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "platform/gdi/Gdi.h"
#include "tests/fakes/http/VideoMailBuilder.h"

namespace Fakes {

// Near the mid grey the pictures of PictureMail are made of (the codec does not give it back
// exactly).
inline bool Grey(platform::COLORREF colour) {
  for (int shift : {0, 8, 16}) {
    const int channel = static_cast<int>((colour >> shift) & 0xFF);
    if (channel < 0x70 || channel > 0x90) return false;
  }
  return true;
}

// A message of one picture of the given size and a second one due long after, so that the
// message is still playing while the test looks. Empty when the encoder fails.
inline std::string PictureMail(int width, int height) {
  Codecs::CDiffVideoEncoder encoder(width, height, 10.0f, 56600, 0, 1, 1, 0);
  const std::vector<uint8_t> grey(static_cast<size_t>(width) * height * 3, 0x80);
  if (!encoder.Encode(grey.data(), 0) || encoder.GetOutputLength() == 0) return {};
  const std::string frame(reinterpret_cast<const char*>(encoder.GetOutput()), encoder.GetOutputLength());
  MailLayout layout;
  layout.audio = false;
  layout.videoChoice = false;  // the difference codec's wave mode, video type 1
  layout.width = static_cast<uint16_t>(width);
  layout.height = static_cast<uint16_t>(height);
  return BuildMail({{true, true, 0, frame}, {true, true, 30000, frame}}, layout);
}

}  // namespace Fakes
