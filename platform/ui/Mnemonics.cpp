/*
 * Finds the character after the first single '&' and folds ASCII case, so that it compares with
 * typed keys.
 */
#include "platform/ui/Mnemonics.h"

#include <cctype>

#include "platform/core/Utf8.h"

namespace platform {

char32_t MnemonicKey(char32_t typed) {
  return typed < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(typed))) : typed;
}

char32_t MnemonicOf(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // Both are skipped: "A&&B&C" gives 'c'.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    size_t pos = i + 1;
    return MnemonicKey(DecodeUtf8(text, pos));
  }
  return 0;
}

}  // namespace platform
