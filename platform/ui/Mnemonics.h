#pragma once
// Mnemonics: the character after the single '&' of a control's or menu item's text ("&&" stands
// for '&' itself), which a key press chooses.
#include <string_view>

namespace platform {

// The text's mnemonic as MnemonicKey gives it, 0 when the text has none.
char32_t MnemonicOf(std::string_view text);

// A typed character as mnemonics compare it (ASCII letters ignore case).
char32_t MnemonicKey(char32_t typed);

}  // namespace platform
