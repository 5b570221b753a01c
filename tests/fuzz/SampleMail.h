#pragma once
// Frames of a video mail for seeds: a key picture, two sound frames, a difference picture and an
// empty picture after the longest time step a frame word can carry.
#include <string>
#include <vector>

#include "tests/fakes/http/VideoMailBuilder.h"

namespace Testing {

inline std::vector<Fakes::MailFrame> SampleMailFrames() {
  return {
      {true, true, 0, std::string("\xC1\x02\x03\x04\x05\x06", 6)},
      {false, false, 0, std::string(18, '\x11')},
      {false, false, 200, std::string(18, '\x22')},
      {true, false, 250, std::string("\x41\x07\x08", 3)},
      {true, false, 16383, ""},
  };
}

}  // namespace Testing
