/*
 * Formats printf messages into a fixed text buffer and stores a code beside them. Both format
 * methods hand their arguments to the FormatInto overload that matches the character type: the
 * 8-bit one prints straight into the buffer, the UTF-16 one goes through a temporary UTF-8 string.
 */
#include "shared/ErrorText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/Utf16.h"

namespace Shared {
namespace {

constexpr size_t kTextSize = CErrorText::kTextSize;
constexpr size_t kMaxMessage = CErrorText::kMaxMessage;

void FormatInto(char* text, const char* format, va_list args) {
  // Clearing comes before args are read, so an argument must not point into this same text.
  std::fill(text, text + kTextSize, '\0');
  if (format == nullptr || format[0] == '\0') return;
  // The message is cut at kMaxMessage characters; the rest of the text stays zero.
  std::vsnprintf(text, kMaxMessage + 1, format, args);
}

void FormatInto(char16_t* text, const char* format, va_list args) {
  std::fill(text, text + kTextSize, u'\0');
  if (format == nullptr || format[0] == '\0') return;
  va_list measure;
  // Measuring uses up an argument list, so it gets a copy and args stays fresh for the real print.
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return;
  std::vector<char> utf8(static_cast<size_t>(needed) + 1);
  std::vsnprintf(utf8.data(), utf8.size(), format, args);
  const std::u16string wide =
      platform::Utf8ToUtf16(std::string_view(utf8.data(), static_cast<size_t>(needed)));
  // The cut counts UTF-16 units after conversion; the zeros behind them end the text.
  std::copy_n(wide.begin(), std::min(wide.size(), kMaxMessage), text);
}

}  // namespace

template <class Char>
CBasicErrorText<Char>::CBasicErrorText() {
  std::fill(m_szText, m_szText + kTextSize, Char{0});
}

template <class Char>
int CBasicErrorText<Char>::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(m_szText, format, args);
  va_end(args);
  m_code = -1;
  return 1;
}

template <class Char>
int CBasicErrorText<Char>::FormatWithCode(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(m_szText, format, args);
  va_end(args);
  m_code = code;
  return 1;
}

template class CBasicErrorText<char>;
template class CBasicErrorText<char16_t>;

}  // namespace Shared
