#pragma once
// The last-error holder that the controls, the loader and every session carry: a text of up to
// 2048 characters and a code. The browser library keeps 8-bit text; the handheld player library
// keeps UTF-16 text (CWideErrorText), because it hands the text to pages as BSTRs. Messages are
// formatted from UTF-8 printf formats either way and converted for the wide form. Not locked:
// its owner decides who writes it and when.
#include <cstddef>

namespace Shared {

template <class Char>
class CBasicErrorText {
 public:
  static constexpr size_t kTextSize = 2048;
  // One formatted message is cut at this many characters.
  static constexpr size_t kMaxMessage = 1024;

  CBasicErrorText();

  // Zeroes the whole text, formats the message into it and sets the code to -1. A null or empty
  // format leaves the text empty. Returns 1.
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // As Format, with the given code (1 "End of stream.", 2 "User Stop" and so on).
  int FormatWithCode(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The text, zero-terminated, possibly empty.
  const Char* GetText() const { return m_szText; }
  // Code stored with the text; Format and a fresh object leave it at -1.
  int GetCode() const { return m_code; }

  // The text is the holder's first member and may be read directly.
  Char m_szText[kTextSize];

 private:
  int m_code = -1;
};

using CErrorText = CBasicErrorText<char>;
using CWideErrorText = CBasicErrorText<char16_t>;

}  // namespace Shared
