#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/ui/Activation.h"
#include "platform/ui/Backend.h"
#include "platform/ui/WindowCalls.h"

namespace platform {
namespace {

struct ResponderSlot {
  std::mutex lock;
  MessageBoxResponder responder;
};

ResponderSlot& Slot() {
  static ResponderSlot* slot = new ResponderSlot;
  return *slot;
}

// The buttons of each button set, in order.
constexpr int kButtons[][3] = {
    {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0},
};

// Every box is also one line on standard error, "program: caption: text" ("program: text" when
// the caption is empty) with the text's line breaks as blanks, so that a box nobody sees (no
// display, or a program started from a script) still reaches a person or a log. A caption that
// ends in its own colon ("Status:") gets no second one.
void WriteMessageBoxLine(const MessageBoxRequest& request) {
  std::string line = std::string(program_invocation_short_name) + ": ";
  std::string caption = request.caption;
  while (!caption.empty() && (caption.back() == ' ' || caption.back() == '\t')) caption.pop_back();
  if (!caption.empty()) line += caption + (caption.back() == ':' ? " " : ": ");
  for (char c : request.text) line += (c == '\n' || c == '\r') ? ' ' : c;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int MessageBoxButtonCount(UINT flags) {
  const UINT set = flags & MB_TYPEMASK;
  if (set > MB_RETRYCANCEL) return 0;
  int n = 0;
  while (n < 3 && kButtons[set][n] != 0) ++n;
  return n;
}

int MessageBoxButton(UINT flags, int index) {
  if (index < 0 || index >= MessageBoxButtonCount(flags)) return 0;
  return kButtons[flags & MB_TYPEMASK][index];
}

int MessageBoxDefaultButton(UINT flags) {
  const int count = MessageBoxButtonCount(flags);
  if (count == 0) return 0;
  const int index = static_cast<int>((flags & MB_DEFMASK) >> 8);
  return MessageBoxButton(flags, index < count ? index : 0);
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  if (MessageBoxButtonCount(flags) == 0) return 0;
  MessageBoxResponder responder;
  {
    std::lock_guard<std::mutex> lock(Slot().lock);
    responder = Slot().responder;
  }
  MessageBoxRequest request;
  // The box belongs to the dialog in front of the owner, so that it is that dialog which waits
  // for the box and is active again after it. With no dialog in front it keeps the owner it was
  // given, which may be a child window (a control showing its own box).
  request.owner = owner;
  if (owner != nullptr) {
    const HWND front = OwnerInFront(owner);
    if (front != nullptr && front != GetAncestor(owner, GA_ROOT)) request.owner = front;
  }
  request.text = text != nullptr ? text : "";
  request.caption = caption != nullptr ? caption : "Error";
  request.flags = flags;
  WriteMessageBoxLine(request);
  if (responder) return responder(request);
  if (!CurrentBackend().Presents()) return MessageBoxDefaultButton(flags);
  return ShowMessageBoxDialog(request);
}

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder) {
  std::lock_guard<std::mutex> lock(Slot().lock);
  MessageBoxResponder previous = std::move(Slot().responder);
  Slot().responder = std::move(responder);
  return previous;
}

}  // namespace platform
