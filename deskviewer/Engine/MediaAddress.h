#pragma once
// The relay server's media address as a user types it: "host:port", or a host alone.
#include <string>

namespace DeskViewer {

inline constexpr int kDefaultMediaPort = 80;
inline constexpr const char* kCannotConnectToServerText = "Can't connect to server.";

// Splits the address at its first ':': the host before it (not empty), the port after it (a
// decimal number, 0 to 65535, nothing else). Without ':' the whole text is the host and the port
// is 80. False, with host and port untouched, for anything else.
bool ParseMediaAddress(const char* text, std::string& host, int& port);

}  // namespace DeskViewer
