#pragma once
// An interlocked reference count that deletes its object when the count reaches zero, and a
// small holder that keeps one reference for the length of a scope.
#include <atomic>
#include <cstdint>
#include <utility>

namespace ZPRKernel {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

  // Adds one reference; returns the new count.
  virtual int32_t AddRef() { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Drops one reference and destroys the object when the count falls to 0 or below; returns
  // the new count. Releasing a destroyed object is the caller's error.
  virtual int32_t Release() {
    int32_t count = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count <= 0) delete this;
    return count;
  }
  virtual int32_t GetRefCount() const { return m_nRefCount.load(std::memory_order_acquire); }

 protected:
  // Derived constructors that start above 0 (Thread starts at 1) set the count here.
  void InitRefCount(int32_t count) { m_nRefCount.store(count, std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> m_nRefCount{0};
};

// Holds one reference on a RefCounted object (or nothing) and drops it on destruction.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes a new reference on `object`.
  explicit RefPtr(T* object) : m_p(object) {
    if (m_p) m_p->AddRef();
  }
  // Takes over a reference the caller already owns (no AddRef).
  static RefPtr Adopt(T* object) {
    RefPtr r;
    r.m_p = object;
    return r;
  }
  RefPtr(const RefPtr& other) : RefPtr(other.m_p) {}
  RefPtr(RefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <class U>
  RefPtr(RefPtr<U>&& other) noexcept : m_p(other.Detach()) {}  // NOLINT: derived to base
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~RefPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(m_p, nullptr); }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

}  // namespace ZPRKernel
