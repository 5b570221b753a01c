// The filter graph's events: the filters report through IMediaEventSink, the program reads them
// through IMediaEvent; EC_COMPLETE is gathered per pass unless the program handles it itself.
#include <algorithm>

#include "platform/media/FilterGraph.h"
#include "platform/media/MediaEventCodes.h"

namespace platform {

// Queues what the filters report and hands it to the program, by waiting in GetEvent or through a
// window message. While m_defaultComplete is set, EC_COMPLETE is held back until as many different
// senders as BeginPass counted renderers have reported, and then goes out once per pass.
// m_completeLock guards that bookkeeping; m_lock is not taken here, so a filter can report while
// another thread is changing the graph's state.
HRESULT CFilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  if (code == EC_COMPLETE) {
    std::lock_guard<std::mutex> hold(m_completeLock);
    if (m_defaultComplete) {
      if (m_completeSent) return S_OK;
      // param2 names the sender, so a repeat is not counted: with two renderers, A, A, B queues a
      // single event, at B.
      if (std::find(m_completed.begin(), m_completed.end(), param2) == m_completed.end())
        m_completed.push_back(param2);
      if (m_completed.size() < m_renderersInPass) return S_OK;
      m_completeSent = true;
      param1 = S_OK;
      param2 = 0;
    }
  }
  m_events.Put(code, param1, param2);
  return S_OK;
}

HRESULT CFilterGraph::GetEventHandle(OAEVENT* event) {
  if (event == nullptr) return E_POINTER;
  *event = reinterpret_cast<OAEVENT>(&m_events.Handle());
  return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
  // A negative timeout, such as -1, waits without limit.
  return m_events.Get(code, param1, param2, timeoutMs < 0 ? kInfinite : static_cast<uint32_t>(timeoutMs));
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(m_completeLock);
  // From here on Notify queues each EC_COMPLETE with the sender's own parameters.
  m_defaultComplete = false;
  return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(m_completeLock);
  m_defaultComplete = true;
  return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT CFilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) {
  m_events.SetNotifyWindow(window, message, instanceData);
  return S_OK;
}

}  // namespace platform
