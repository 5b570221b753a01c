#pragma once
// Conversion between the UTF-8 text used inside the programs and the UTF-16 (char16_t) text that
// some interfaces and files carry. Malformed input never fails a conversion: each bad sequence
// (a stray or truncated UTF-8 byte, an over-long form, an unpaired surrogate) becomes U+FFFD, so
// text from outside can always be shown and stored.
#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
