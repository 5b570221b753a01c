#pragma once
// The viewer's locked byte ring: whole blocks are written at the end and read from the front.
// The sound recorder, the playback thread and the frame queue keep their bytes in one.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/sync/Event.h"

namespace DeskViewer {

class CRingBuffer {
 public:
  // Capacity in bytes; the memory is allocated once, zeroed. When that fails the capacity is 0,
  // every write fails and every read finds the ring empty.
  explicit CRingBuffer(uint32_t capacity);

  // Appends n bytes: 1, or 0 (nothing written) when they do not all fit.
  int Write(const uint8_t* bytes, uint32_t n);
  // Takes n bytes from the front: 1, or 0 (nothing read) when fewer are held.
  int Read(uint8_t* destination, uint32_t n);
  // Drops n bytes from the front: 1, or 0 when fewer are held.
  int Discard(uint32_t n);
  // Takes min(held, limit) bytes into `block`: 1, or 0 with the block empty when none are held.
  int ReadAll(std::vector<uint8_t>& block, uint32_t limit);
  // Forgets every byte held.
  void Clear();

  uint32_t GetCount();
  uint32_t GetCapacity() const { return m_nCapacity; }
  uint32_t GetFree();

 private:
  // Copies n bytes out from the read position, wrapping, and advances it (caller holds the lock).
  void TakeLocked(uint8_t* destination, uint32_t n);

  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  platform::CriticalSection m_Lock;
  uint32_t m_nReadPosition = 0;
  uint32_t m_nCapacity = 0;
  uint32_t m_nCount = 0;
  std::unique_ptr<uint8_t, FreeDeleter> m_pMemory;
};

}  // namespace DeskViewer
