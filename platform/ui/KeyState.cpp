/*
 * Holds the keys' state twice: one table shared by all threads, set the moment input is injected,
 * and a table in each thread's queue, moved when TakeInput takes a record. GetAsyncKeyState and
 * the mouse flags read the first, GetKeyState and GetKeyboardState the second.
 */
#include "platform/ui/KeyState.h"

#include <array>
#include <atomic>

#include "platform/ui/InputCalls.h"
#include "platform/ui/KeyboardLayout.h"
#include "platform/ui/ThreadQueue.h"
#include "platform/win32/Messages.h"

namespace platform {
namespace {

// Never destroyed, so threads still running at exit can read it.
std::array<std::atomic<bool>, 256>& AsyncState() {
  static auto* state = new std::array<std::atomic<bool>, 256>();
  return *state;
}

// The generic key of a left or right one, or 0.
UINT GenericKey(UINT vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return 0;
  }
}

}  // namespace

void SetAsyncKeyDown(UINT vk, bool down) {
  AsyncState()[vk & 0xFF] = down;
  if (UINT generic = GenericKey(vk)) AsyncState()[generic] = down;
}

bool AsyncKeyDown(UINT vk) { return AsyncState()[vk & 0xFF]; }

WPARAM CurrentMouseKeyFlags() {
  WPARAM flags = 0;
  if (AsyncKeyDown(VK_LBUTTON)) flags |= MK_LBUTTON;
  if (AsyncKeyDown(VK_RBUTTON)) flags |= MK_RBUTTON;
  if (AsyncKeyDown(VK_MBUTTON)) flags |= MK_MBUTTON;
  if (AsyncKeyDown(VK_SHIFT)) flags |= MK_SHIFT;
  if (AsyncKeyDown(VK_CONTROL)) flags |= MK_CONTROL;
  return flags;
}

void UpdateKeyState(BYTE* state, UINT vk, bool down) {
  vk &= 0xFF;
  // Must come before the down bit is set, so that a repeated press does not toggle again. From
  // 0x00, press gives 0x81, release 0x01, the next press 0x80, release 0x00.
  if (down && !(state[vk] & 0x80)) state[vk] ^= 0x01;  // each press toggles (Caps Lock)
  state[vk] = static_cast<BYTE>(down ? state[vk] | 0x80 : state[vk] & ~0x80);
  // Ends after one step, as a generic key has no generic key itself.
  if (UINT generic = GenericKey(vk)) UpdateKeyState(state, generic, down);
}

SHORT GetKeyState(int vk) {
  const ThreadQueue* q = CurrentQueueIfAny();
  const BYTE s = q != nullptr ? q->keyState[vk & 0xFF] : 0;
  return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

// The low bit stays clear, since the shared table keeps no toggles.
SHORT GetAsyncKeyState(int vk) {
  return static_cast<SHORT>(AsyncKeyDown(static_cast<UINT>(vk)) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state256) {
  if (state256 == nullptr) return FALSE;
  const ThreadQueue* q = CurrentQueueIfAny();
  for (int i = 0; i < 256; ++i) state256[i] = q != nullptr ? q->keyState[i] : 0;
  return TRUE;
}

int ToAscii(UINT vk, UINT, const BYTE* state, WORD* out, UINT) {
  if (state == nullptr || out == nullptr) return 0;
  // Shift and Control count while held (0x80), Caps Lock while toggled (0x01).
  const char32_t c = CharacterForKey(vk, (state[VK_SHIFT] & 0x80) != 0, (state[VK_CONTROL] & 0x80) != 0,
                                     (state[VK_CAPITAL] & 0x01) != 0);
  if (c == 0 || c > 0xFFFF) return 0;
  *out = static_cast<WORD>(c);
  return 1;
}

}  // namespace platform
