#pragma once
// The keys' and buttons' current state (what GetAsyncKeyState answers), moved by injected input,
// and the update of a thread's own state as of the messages it takes.
#include "platform/win32/Types.h"

namespace platform {

// Records a key or button going down or up now. Left and right Shift, Control and Alt also move
// the generic key.
void SetAsyncKeyDown(UINT vk, bool down);
bool AsyncKeyDown(UINT vk);
// The MK_ flags of the buttons and modifiers held now.
WPARAM CurrentMouseKeyFlags();
// Moves a thread's key state table for a key or button taken from its queue.
void UpdateKeyState(BYTE* state, UINT vk, bool down);

}  // namespace platform
