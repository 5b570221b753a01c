/*
 * Passes events from the streaming threads to the program through a locked queue. Put appends,
 * wakes callers blocked in Get and posts the window message; Get removes the oldest entry. The
 * manual-reset handle is changed only under m_lock, together with the entries, so its state
 * matches whether the queue holds anything.
 */
#include "platform/media/MediaEventQueue.h"

#include <chrono>

#include "platform/media/NotifyWindow.h"

namespace platform {

void MediaEventQueue::Put(LONG code, LONG_PTR param1, LONG_PTR param2) {
  OAHWND window = 0;
  LONG message = 0;
  LONG_PTR instanceData = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.push_back({code, param1, param2});
    m_handle.Set();
    // Window, message and data are copied together, so a concurrent SetNotifyWindow cannot mix old
    // and new values in one post.
    window = m_window;
    message = m_message;
    instanceData = m_instanceData;
  }
  m_added.notify_all();
  // Posted outside the lock: the window layer may call back into the graph.
  if (window != 0)
    PostMediaMessage(reinterpret_cast<HWND>(window), static_cast<UINT>(message), 0,
                     static_cast<LPARAM>(instanceData));
}

HRESULT MediaEventQueue::Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, uint32_t timeoutMs) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  std::unique_lock<std::mutex> hold(m_lock);
  // The predicate is tested before waiting, so a timeout of 0 still takes an event already queued,
  // and a spurious wake-up does not end the wait.
  if (!m_added.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return !m_entries.empty(); }))
    return E_ABORT;
  const Entry entry = m_entries.front();
  m_entries.pop_front();
  // Reset only after the last entry is gone, since other waiters rely on the handle while events
  // remain.
  if (m_entries.empty()) m_handle.Reset();
  *code = entry.code;
  *param1 = entry.param1;
  *param2 = entry.param2;
  return S_OK;
}

void MediaEventQueue::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_window = window;
  m_message = message;
  m_instanceData = instanceData;
}

void MediaEventQueue::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_entries.clear();
  m_handle.Reset();
}

}  // namespace platform
