#pragma once
// What the player control passes the video-mail player: only the message's four keys, each as
// one key="value" argument, whatever else the page put into the command text.
#include <string>
#include <vector>

namespace RvPocket {

// The keys the video-mail player reads, in the order they are passed.
inline constexpr const char* kPlayerKeys[] = {"translator", "server", "uin", "guid"};

// The arguments for the player from a command text of key="value" pairs: the four keys that are
// present, in kPlayerKeys order; other keys and text past the first malformed pair are dropped.
std::vector<std::string> PlayerArguments(const std::string& command);

}  // namespace RvPocket
