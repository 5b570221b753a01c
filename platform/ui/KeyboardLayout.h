#pragma once
// The keyboard layout the system assumes: the US layout, for the characters keys type
// (TranslateMessage, ToAscii) and the keys a test driver presses to type a text.
#include "platform/win32/Types.h"

namespace platform {

// The key and whether Shift is needed for a character; false when no key types it.
bool KeyForCharacter(char32_t c, UINT* vk, bool* shift);
// The character a key types with these modifiers (Control with a letter gives its control
// code), 0 for none.
char32_t CharacterForKey(UINT vk, bool shift, bool control, bool capsLock);

}  // namespace platform
