#pragma once
// A graph's queue of events for the program: filled from any thread (the filters' streaming
// threads), emptied by the program with Get. While events wait, the handle event is set; each
// queued event also posts the notify window's message, when one is set.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/media/GraphInterfaces.h"

namespace platform {

class MediaEventQueue {
 public:
  void Put(LONG code, LONG_PTR param1, LONG_PTR param2);
  // The oldest event: S_OK, or E_ABORT when none came within timeoutMs (0: no wait).
  HRESULT Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, uint32_t timeoutMs);
  void SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData);
  // Set while events wait.
  Event& Handle() { return m_handle; }
  // Drops every waiting event.
  void Clear();

 private:
  struct Entry {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  std::mutex m_lock;
  std::condition_variable m_added;
  std::deque<Entry> m_entries;
  Event m_handle{EventKind::Manual};
  OAHWND m_window = 0;
  LONG m_message = 0;
  LONG_PTR m_instanceData = 0;
};

}  // namespace platform
