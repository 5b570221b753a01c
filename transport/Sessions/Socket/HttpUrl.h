#pragma once
// The host and port of an "http://" URL; the stream server's sessions use nothing else of it.
#include <cstdint>
#include <string>

namespace Transport {

// "http://host[:port][/path...]" (scheme in any letter case): true with the host and the port
// (80 when none is given). False for another scheme, an empty host, user information ("@"), or a
// port that is not a decimal number from 1 to 65535.
bool SplitHttpUrl(const char* url, std::string& host, uint32_t& port);

}  // namespace Transport
