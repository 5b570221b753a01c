/*
 * Translates between characters and virtual keys in both directions from the same two tables. The
 * directions are not exact inverses: a line feed is typed with Return, which gives back a carriage
 * return, and the numeric pad's keys yield characters but are not chosen to type them.
 */
#include "platform/ui/KeyboardLayout.h"

#include "platform/win32/Keys.h"

namespace platform {
namespace {

// The punctuation keys: the key, its character, its character with Shift.
struct PunctuationKey {
  UINT vk;
  char plain;
  char shifted;
};
constexpr PunctuationKey kPunctuation[] = {
    {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},
};
// Indexed by the digit: Shift+2 gives entry 2, '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

}  // namespace

// On false *vk is left as it was, while *shift has been cleared.
bool KeyForCharacter(char32_t c, UINT* vk, bool* shift) {
  *shift = false;
  if (c >= 'a' && c <= 'z') {
    *vk = 'A' + (c - 'a');
    return true;
  }
  // Letter and digit keys have their ASCII codes as key codes; digits lie below 'A', so the
  // comparison asks for Shift with capitals alone.
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    *vk = c;
    *shift = c >= 'A';
    return true;
  }
  for (int i = 0; i < 10; ++i)
    if (c == static_cast<char32_t>(kShiftedDigits[i])) {
      *vk = '0' + i;
      *shift = true;
      return true;
    }
  for (const PunctuationKey& k : kPunctuation)
    if (c == static_cast<char32_t>(k.plain) || c == static_cast<char32_t>(k.shifted)) {
      *vk = k.vk;
      *shift = c == static_cast<char32_t>(k.shifted);
      return true;
    }
  switch (c) {
    case ' ': *vk = VK_SPACE; return true;
    case '\n':
    case '\r': *vk = VK_RETURN; return true;
    case '\t': *vk = VK_TAB; return true;
    case '\b': *vk = VK_BACK; return true;
    case 0x1B: *vk = VK_ESCAPE; return true;
    default: return false;
  }
}

char32_t CharacterForKey(UINT vk, bool shift, bool control, bool capsLock) {
  if (vk >= 'A' && vk <= 'Z') {
    // Control+C gives 'C' - 'A' + 1 = 3, whatever Shift and Caps Lock say.
    if (control) return vk - 'A' + 1;
    // Shift and Caps Lock cancel each other: both together type a small letter.
    return (shift != capsLock) ? vk : vk - 'A' + 'a';
  }
  // Control with a key other than a letter types nothing, Return and Tab included.
  if (control) return 0;
  if (vk >= '0' && vk <= '9') return shift ? static_cast<char32_t>(kShiftedDigits[vk - '0']) : vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return '0' + (vk - VK_NUMPAD0);
  for (const PunctuationKey& k : kPunctuation)
    if (vk == k.vk) return static_cast<char32_t>(shift ? k.shifted : k.plain);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_TAB: return '\t';
    case VK_BACK: return '\b';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: return 0;
  }
}

}  // namespace platform
