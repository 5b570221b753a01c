#include "TarvoXIE/Shared/ErrorText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace TarvoXIE {
namespace {

void FormatInto(char* text, const char* format, va_list args) {
  std::memset(text, 0, CErrorText::kTextSize);
  if (format == nullptr || format[0] == '\0') return;
  // The message is cut at kMaxMessage characters; the rest of the text stays zero.
  std::vsnprintf(text, CErrorText::kMaxMessage + 1, format, args);
}

}  // namespace

CErrorText::CErrorText() { std::memset(m_szText, 0, sizeof m_szText); }

int CErrorText::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(m_szText, format, args);
  va_end(args);
  m_code = -1;
  return 1;
}

int CErrorText::FormatWithCode(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(m_szText, format, args);
  va_end(args);
  m_code = code;
  return 1;
}

}  // namespace TarvoXIE
