#pragma once
// Opening local files that must be regular: a path naming a pipe, a device or a folder would
// block or read endlessly. The clip readers and the clip uploader both open their files this way.
#include <string>

namespace Transport {

// Opens a regular file for reading (close-on-exec): the descriptor, or kNotARegularFile (also
// when it cannot be opened).
inline constexpr int kNotARegularFile = -1;
int OpenRegularFile(const std::string& path);

}  // namespace Transport
