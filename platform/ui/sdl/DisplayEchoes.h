#pragma once
// What the backend asked the display to do with its windows (move, size, minimise), so that the display's reports of those requests are told from the changes it made by
// itself. The reports come late, after later requests were made, and a window manager may answer
// a request with a place of its own: a report is an echo only when it gives back exactly what was
// asked for the window, lately. Everything else the display reported is its own doing, which the
// windows must follow.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace platform {

class DisplayEchoes {
 public:
  enum class Kind { Position, Size, Minimize };

  // How long a request waits for its report; a window manager on a loaded machine may take a
  // while, and a report of exactly the same value from the display itself after that is its own.
  static constexpr uint64_t kEchoMs = 2000;
  // How many requests are remembered at most (a drag makes one a step).
  static constexpr size_t kMaxAsked = 64;

  void Asked(uint32_t window, Kind kind, int a, int b, uint64_t nowMs) {
    asked_.push_back(Entry{window, kind, a, b, nowMs});
    if (asked_.size() > kMaxAsked) asked_.pop_front();
  }

  // Whether the display's report is the echo of a request; it and the earlier requests of that
  // kind for the window are then settled (the display has carried them out, or passed over them).
  bool IsEcho(uint32_t window, Kind kind, int a, int b, uint64_t nowMs) {
    while (!asked_.empty() && nowMs - asked_.front().at > kEchoMs) asked_.pop_front();
    for (size_t i = asked_.size(); i-- > 0;) {
      const Entry& e = asked_[i];
      if (e.window != window || e.kind != kind || e.a != a || e.b != b) continue;
      size_t kept = 0;
      for (size_t j = 0; j < asked_.size(); ++j)
        if (j > i || asked_[j].window != window || asked_[j].kind != kind) asked_[kept++] = asked_[j];
      asked_.resize(kept);
      return true;
    }
    return false;
  }

  void ForgetWindow(uint32_t window) {
    std::erase_if(asked_, [&](const Entry& e) { return e.window == window; });
  }

 private:
  struct Entry {
    uint32_t window;
    Kind kind;
    int a, b;
    uint64_t at;
  };
  std::deque<Entry> asked_;
};

}  // namespace platform
