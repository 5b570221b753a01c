#pragma once
// Conversions between the UTF-8 text used inside the programs and the UTF-16 text that some
// wires and files carry. Malformed input never fails: each broken sequence (a stray or truncated
// UTF-8 byte, an unpaired surrogate) becomes U+FFFD, so text from a peer or a file always
// converts.
#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
