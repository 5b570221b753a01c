#pragma once
// MPEG-4 frames at sizes the encoder refuses, for tests and fuzz seeds: the library's encoder takes
// only even widths and heights, its decoder any size a stream header announces.
#include <cstdint>
#include <string>
#include <vector>

namespace Codecs::Testing {

// Rewrites the first stream header in `frame` that announces codedWidth x codedHeight to announce
// width x height. A stream decodes at the new size when both sizes have as many blocks of 16 x 16
// pixels across and down (every picture up to 16 x 16 is one block, so an 8 x 8 stream takes any
// size from 1 x 1 to 16 x 16). False when no such header is found.
bool AnnounceMpeg4Size(std::string& frame, int width, int height, int codedWidth = 8, int codedHeight = 8);

}  // namespace Codecs::Testing

namespace Codecs::Testing {

// The frames the library codes of packed 24-bit pictures (first row first) at width x height as
// an interlaced stream, which the system's encoder never makes but a peer may send.
std::vector<std::string> InterlacedMpeg4Frames(int width, int height,
                                               const std::vector<std::vector<uint8_t>>& pictures);

// The last picture the library decodes of `frames` when it writes straight into a caller's
// picture of width x height, rows packed and bottom row first, as the player's buffer is laid
// out; the buffer has room behind it for what the library writes past the picture. Empty when
// no picture was decoded.
std::vector<uint8_t> LibraryPictureInCallerRows(const std::vector<std::string>& frames, int width, int height);

}  // namespace Codecs::Testing
