#pragma once
// An event sink for tests: an IDispatch that answers IUnknown, IDispatch and one event
// interface, records every Invoke (id and arguments in declared order) and counts the references
// others hold. It lives on the test's stack: its own reference is the first one.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/Dispatch.h"

namespace platform::Testing {

struct RecordedCall {
  platform::DISPID id;
  uint16_t flags;
  std::vector<platform::Variant> arguments;  // in declared order
};

class RecordingSink final : public platform::IDispatch {
 public:
  // events: the dispinterface it answers besides IUnknown and IDispatch (IID_NULL for none).
  explicit RecordingSink(const platform::IID& events = platform::IID_NULL) : m_events(events) {}
  ~RecordingSink() = default;

  platform::HRESULT QueryInterface(platform::REFIID iid, void** out) override;
  platform::ULONG AddRef() override { return ++m_references; }
  platform::ULONG Release() override { return --m_references; }
  platform::HRESULT GetTypeInfoCount(uint32_t* count) override;
  platform::HRESULT GetTypeInfo(uint32_t, platform::LCID, platform::ITypeInfo** info) override;
  platform::HRESULT GetIDsOfNames(platform::REFIID, platform::OLECHAR**, uint32_t, platform::LCID,
                                  platform::DISPID*) override;
  platform::HRESULT Invoke(platform::DISPID id, platform::REFIID iid, platform::LCID locale, uint16_t flags,
                           platform::DISPPARAMS* params, platform::VARIANT* result, platform::EXCEPINFO*,
                           uint32_t*) override;

  // References held, its own included.
  int References() const { return static_cast<int>(m_references.load()); }
  std::vector<RecordedCall> Calls() const;
  // Waits until `count` calls came.
  bool WaitForCalls(size_t count, uint32_t ms) const;
  // What Invoke answers.
  void SetResult(platform::HRESULT hr) { m_result = hr; }

 private:
  const platform::IID m_events;
  std::atomic<platform::ULONG> m_references{1};
  std::atomic<platform::HRESULT> m_result{platform::S_OK};
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<RecordedCall> m_calls;
};

}  // namespace platform::Testing
