#pragma once
// Input as a backend or a test driver hands it in: mouse events at screen points, keys with the
// character they type, and text that comes without a key. Injecting moves the pointer and the
// keys' current state at once and queues the messages for the thread of the window they go to:
// mouse messages to the capture window or the window hit at the point (a press on a window of a
// disabled top-level window is dropped), key messages and the wheel to the focus when they are
// taken from the queue (to the active window as WM_SYSKEY... when nothing has the focus).
#include "platform/ui/ThreadQueue.h"
#include "platform/win32/Types.h"

namespace platform {

struct InputEvent {
  enum class Kind { MouseMove, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp, Text };
  Kind kind = Kind::MouseMove;
  POINT screen;            // mouse events
  int button = 0;          // kLeftButton, kRightButton or kMiddleButton
  int wheelDelta = 0;      // WHEEL_DELTA per notch, positive away from the user
  UINT vk = 0;             // key events
  char32_t character = 0;  // what a key-down types (0: nothing), or the text
};

inline constexpr int kLeftButton = 0;
inline constexpr int kRightButton = 1;
inline constexpr int kMiddleButton = 2;

void InjectInput(const InputEvent& event);

// For the message loop: prepares a queued input record for handing out as msg (window chosen,
// with take: key state updated, a click's activation and WM_SETCURSOR sent); false when it is
// dropped (its window is gone, or activation ate the click).
bool TakeInput(ThreadQueue& queue, const InputRecord& record, MSG* msg, bool take);

}  // namespace platform
