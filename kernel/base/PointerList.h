#pragma once
// A locked list of plain pointers that holds no references: whoever adds an object keeps it
// alive until it removes it again. Used where an object registers itself and unregisters
// before it goes (published objects, for example).
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "kernel/base/Lock.h"

namespace ZPRKernel {

template <class T>
class PointerList {
 public:
  // Appends `item`: 0, kNotAdded when null or no memory, kAlreadyListed.
  static constexpr int kNotAdded = -1;
  static constexpr int kAlreadyListed = 1;
  int Add(T* item) {
    if (item == nullptr) return kNotAdded;
    ScopedLock lock(m_Lock);
    if (std::find(m_Items.begin(), m_Items.end(), item) != m_Items.end()) return kAlreadyListed;
    try {
      m_Items.push_back(item);
    } catch (const std::bad_alloc&) {
      return kNotAdded;
    }
    return 0;
  }
  // Removes `item`: 0 removed, 1 not in the list.
  int Remove(T* item) {
    ScopedLock lock(m_Lock);
    auto it = std::find(m_Items.begin(), m_Items.end(), item);
    if (it == m_Items.end()) return 1;
    m_Items.erase(it);
    return 0;
  }
  // The first item for which `match(item)` is true, looked up under the lock; null when none.
  // The caller must make sure the item outlives its use (for example by holding the lock).
  template <class Match>
  T* FindIf(Match match) {
    ScopedLock lock(m_Lock);
    for (T* item : m_Items)
      if (match(item)) return item;
    return nullptr;
  }
  // Calls `visit(item)` for every item, in insertion order, under the lock.
  template <class Visit>
  void ForEach(Visit visit) {
    ScopedLock lock(m_Lock);
    for (T* item : m_Items) visit(item);
  }
  uint32_t GetCount() {
    ScopedLock lock(m_Lock);
    return static_cast<uint32_t>(m_Items.size());
  }
  CriticalSection& GetLock() { return m_Lock; }

 private:
  CriticalSection m_Lock;
  std::vector<T*> m_Items;
};

}  // namespace ZPRKernel
