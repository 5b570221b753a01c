/*
 * Records calls arriving on any thread and lets a test wait for them. Invoke appends under m_lock
 * and wakes the waiters; Calls returns a copy taken under the same lock, so the caller can read it
 * while more calls arrive.
 */
#include "platform/com/testing/RecordingSink.h"

namespace platform::Testing {

using namespace platform;

HRESULT RecordingSink::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The IID_NULL test keeps a sink without an event interface from answering a query for IID_NULL.
  if (iid == IID_IUnknown || iid == IID_IDispatch || (m_events != IID_NULL && iid == m_events))
    return GetInterface(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT RecordingSink::GetTypeInfoCount(uint32_t* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT RecordingSink::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT RecordingSink::GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT RecordingSink::Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, uint32_t*) {
  RecordedCall call{id, flags, {}};
  // Dispatch arguments arrive last first: with cArgs 3 this reads rgvarg[2], [1], [0].
  for (uint32_t i = params ? params->cArgs : 0; i > 0; --i) {
    Variant copy;
    VariantCopy(copy.Get(), &params->rgvarg[i - 1]);
    call.arguments.push_back(copy);
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_calls.push_back(std::move(call));
  m_changed.notify_all();
  return m_result.load();
}

std::vector<RecordedCall> RecordingSink::Calls() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_calls;
}

bool RecordingSink::WaitForCalls(size_t count, uint32_t ms) const {
  std::unique_lock<std::mutex> hold(m_lock);
  // The condition is checked before sleeping, so calls that came earlier count; a timeout gives
  // false.
  return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_calls.size() >= count; });
}

}  // namespace platform::Testing
