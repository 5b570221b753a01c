#pragma once
// The web pages' address given to zprrelay (--web): where its login, logoff and channel calls go.
#include <cstdint>
#include <string>
#include <string_view>

namespace ZPRRelay {

// Reads "HOST:PORT", or "[ADDRESS]:PORT" for an IPv6 address, into host (as it stands in a URL:
// an IPv6 address keeps its brackets) and port (1 to 65535). HOST is a name or a dotted address
// of letters, digits, '-', '.' and '_'. Nothing is taken for granted: a missing port, an IPv6
// address without brackets or any other text is refused. False, with why in words, when the text
// is no such address; host and port are then left alone.
bool ParseWebAddress(std::string_view text, std::string& host, uint32_t& port, std::string& why);

}  // namespace ZPRRelay
