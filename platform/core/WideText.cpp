/*
 * Converts text between UTF-8 and UTF-16 by taking one code point at a time from the input and
 * encoding it again in the other form. Each direction is a single pass with no shared state, and
 * every loop step consumes at least one input unit, so malformed text cannot stall it. Zero units
 * are ordinary characters, and empty input gives an empty string.
 */
#include "platform/core/WideText.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[at], advancing `at`; malformed sequences (overlong forms,
// surrogates, values above U+10FFFF, missing continuation bytes) give U+FFFD for their first byte.
char32_t DecodeUtf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t value;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  // A separate cursor leaves `at` just past the lead byte on failure, so the following bytes are
  // decoded afresh: E2 82 78 gives U+FFFD, U+FFFD, 'x'.
  size_t cursor = at;
  for (int i = 0; i < extra; ++i, ++cursor) {
    if (cursor >= text.size()) return kReplacement;
    const auto next = static_cast<uint8_t>(text[cursor]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF yields 0x2F, below 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  at = cursor;
  return value;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes.
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char32_t c = DecodeUtf8(text, at);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // For U+1F3A5 the offset is 0xF3A5: its upper bits 0x3C give D83C, its low ten 0x3A5 give
      // DFA5.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a starting size, since one unit can need three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace platform
