#pragma once
// MPEG-4 frames at sizes the encoder refuses, for tests and fuzz seeds: the library's encoder takes
// only even widths and heights, its decoder any size a stream header announces.
#include <cstdint>
#include <string>

namespace Codecs::Testing {

// Rewrites the first stream header in `frame` that announces 8 x 8 to announce width x height
// (1..16 each). Every picture up to 16 x 16 is one block of 16 x 16 pixels, so a stream coded at
// 8 x 8 then decodes at the new size. False when no such header is found.
bool AnnounceMpeg4Size(std::string& frame, int width, int height);

}  // namespace Codecs::Testing
