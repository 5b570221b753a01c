#pragma once
// The display's clipboard and primary selection for the SDL backend. SDL's calls for them must be
// made on the thread that runs SDL's video (on X, SDL answers other programs' requests for our
// selections, and waits for their answers to ours, while it reads the display's events), so the
// window threads hand their requests to that thread here and wait for a read's answer.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/Clipboard.h"

namespace platform {

// The longest a window thread waits for the SDL thread to read a selection: SDL itself waits up
// to a second for the selection's owner, and the thread may be busy with an event meanwhile.
inline constexpr uint32_t kSelectionReadWaitMs = 2500;

class SdlSelections {
 public:
  explicit SdlSelections(uint32_t readWaitMs = kSelectionReadWaitMs) : m_readWaitMs(readWaitMs) {}

  // Any thread but the SDL thread. Queues the text and calls wake, which must make the SDL thread
  // call Serve soon; false once closed.
  bool Put(SelectionKind which, std::string text, const std::function<void()>& wake);
  // Any thread but the SDL thread. Queues a read behind the puts before it, calls wake and waits
  // up to the read bound for the answer; false when closed, timed out or the selection holds no
  // text.
  bool Read(SelectionKind which, std::string* text, const std::function<void()>& wake);

  // The SDL thread: carries out every queued request in order.
  void Serve();
  // The SDL thread, before SDL stops: waiting reads and later requests fail at once.
  void Close();

 private:
  struct Answer {
    bool done = false;
    bool found = false;
    std::string text;
  };
  struct Request {
    SelectionKind which = SelectionKind::Clipboard;
    std::string text;                // what a put offers
    std::shared_ptr<Answer> answer;  // set for a read
  };

  const uint32_t m_readWaitMs;
  std::mutex m_lock;
  std::condition_variable m_answered;
  std::deque<Request> m_requests;
  bool m_closed = false;
  std::string m_ownPrimary;  // the primary selection on a display without one; the SDL thread's
};

}  // namespace platform
