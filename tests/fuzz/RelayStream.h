#pragma once
// What a relay server sends a viewer on its media connection, as the project's capture client
// writes it: frames behind big-endian lengths (time stamp and payload), a key picture, a sound
// frame, a difference picture and a sound frame with the viewer's marks, led by a keep-alive (a zero length). Seeds of the harnesses
// that read that stream.
#include <string>

namespace Testing {

std::string RelayViewerStream();

}  // namespace Testing
