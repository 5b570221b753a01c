#pragma once
// A byte buffer that is allocated once and only grows, doubling its capacity when an append does
// not fit. The Ogg layer's encoder and decoder collect one frame's output in it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace Codecs {

class GrowingBuffer {
 public:
  // False when the first allocation failed.
  bool Allocate(size_t capacity) {
    data_.reset(new (std::nothrow) uint8_t[capacity]);
    capacity_ = data_ ? capacity : 0;
    used_ = 0;
    return data_ != nullptr;
  }

  // Appends count bytes; false (buffer unchanged) when it could not grow.
  bool Append(const void* bytes, size_t count) {
    if (count > capacity_ - used_ && !Grow(used_ + count)) return false;
    if (count > 0) std::memcpy(data_.get() + used_, bytes, count);
    used_ += count;
    return true;
  }

  void Clear() { used_ = 0; }
  uint8_t* Data() { return data_.get(); }
  size_t Used() const { return used_; }
  size_t Capacity() const { return capacity_; }

 private:
  bool Grow(size_t need) {
    size_t capacity = capacity_ > 0 ? capacity_ : 1;
    while (capacity < need) {
      if (capacity > SIZE_MAX / 2) return false;
      capacity *= 2;
    }
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (!bigger) return false;
    if (used_ > 0) std::memcpy(bigger.get(), data_.get(), used_);
    data_ = std::move(bigger);
    capacity_ = capacity;
    return true;
  }

  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace Codecs
