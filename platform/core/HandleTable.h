#pragma once
// Objects reached through 32-bit handle values that carry a generation, the way window and
// drawing-object handles behave: a slot that is freed and reused gets a new generation, so a
// stale handle (a late post to a destroyed window, a deleted brush) never reaches the object
// that took its slot. Safe from any thread; lookups hand out shared ownership, so an object
// stays alive while a caller still uses it after another thread removed it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

template <class T>
class HandleTable {
 public:
  // The most objects one table holds at once.
  static constexpr uint32_t kMaxSlots = 0xFFFF;

  // Stores the object; its handle (never 0, always at least 0x10000), or 0 when the table is full.
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      index = static_cast<uint32_t>(slots_.size());
      slots_.push_back(Slot{});
    }
    Slot& slot = slots_[index];
    slot.generation = static_cast<uint16_t>(slot.generation + 1);
    if (slot.generation == 0) slot.generation = 1;
    slot.object = std::move(object);
    return (uint32_t{slot.generation} << 16) | index;
  }

  // The object of a live handle, or null for 0, a removed handle or one of an older generation.
  std::shared_ptr<T> Find(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(lock_);
    const Slot* slot = SlotOf(handle);
    return slot != nullptr ? slot->object : nullptr;
  }

  // Takes the object out; its slot is free for reuse under a new generation.
  std::shared_ptr<T> Remove(uint32_t handle) {
    std::lock_guard<std::mutex> lock(lock_);
    Slot* slot = const_cast<Slot*>(SlotOf(handle));
    if (slot == nullptr) return nullptr;
    std::shared_ptr<T> object = std::move(slot->object);
    slot->object.reset();
    free_.push_back(handle & 0xFFFF);
    return object;
  }

  // The live objects with their handles, in slot order.
  std::vector<std::pair<uint32_t, std::shared_ptr<T>>> Snapshot() const {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::pair<uint32_t, std::shared_ptr<T>>> all;
    for (uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].object) all.emplace_back((uint32_t{slots_[i].generation} << 16) | i, slots_[i].object);
    return all;
  }

 private:
  struct Slot {
    uint16_t generation = 0;
    std::shared_ptr<T> object;
  };

  const Slot* SlotOf(uint32_t handle) const {
    const uint32_t index = handle & 0xFFFF;
    const uint16_t generation = static_cast<uint16_t>(handle >> 16);
    if (generation == 0 || index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[index];
    return slot.object && slot.generation == generation ? &slot : nullptr;
  }

  mutable std::mutex lock_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

// A handle type (HWND, HBRUSH...) for a table's value, and the value of a handle.
template <class H>
H HandleFromValue(uint32_t value) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(value));
}
inline uint32_t HandleValue(const void* handle) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

}  // namespace platform
