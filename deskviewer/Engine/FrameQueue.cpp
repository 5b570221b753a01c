/*
 * Hands frames from putting threads to taking threads through a byte ring, in the order they came.
 * Put checks the room for a whole record before it writes, and Get takes a record apart in the
 * same field order. One lock covers the ring and the m_HasFrames event together, so the event
 * follows whether the ring holds bytes. Get waits outside that lock, or no Put could ever wake it.
 */
#include "deskviewer/Engine/FrameQueue.h"

#include <array>
#include <span>

#include "kernel/base/Log.h"

namespace DeskViewer {
namespace {

// Shifting fixes the byte order whatever the processor: 258 is stored as 2, 1, 0, 0.
void StoreLittleEndian(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLittleEndian(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
}

}  // namespace

CFrameQueue::CFrameQueue(uint32_t ringCapacity) : m_Ring(ringCapacity) {}

int CFrameQueue::Put(const uint8_t* payload, uint32_t length, int key, uint32_t time) {
  // Every frame passes through the queue: its lines are per-frame lines, but for failures.
  ZPRKernel::LogScope log("CFrameQueue::Put", ZPRKernel::kLogLevelFrame);
  platform::ScopedLock hold(m_Lock);
  log.Printf("Enter put...\n");
  if (length > MAX_QUEUED_FRAME_SIZE) {
    ZPR_LOG_FAILURE(log, "uiSize > MAX_QUEUED_FRAME_SIZE.");
    return kQueueFrameTooLarge;
  }
  // A frame of length 0 may have a null payload; its record is the header alone.
  if (length > 0 && payload == nullptr) return kQueueNoRoom;
  // A ring with 100 bytes free takes a payload of up to 91. The size check above keeps this sum
  // from overflowing.
  if (m_Ring.GetFree() < kFrameRecordHeaderBytes + length) return kQueueNoRoom;
  uint8_t header[kFrameRecordHeaderBytes];
  StoreLittleEndian(header, length);
  StoreLittleEndian(header + 4, time);
  header[8] = static_cast<uint8_t>(key != 0 ? 1 : 0);
  // The room was checked under the queue's lock, which every putter and taker holds.
  m_Ring.Write(header, kFrameRecordHeaderBytes);
  m_Ring.Write(payload, length);
  m_HasFrames.Set();
  log.Printf("Exit put...\n");
  return kQueuePutDone;
}

int CFrameQueue::Get(uint8_t* buffer, uint32_t capacity, uint32_t& length, int& key,
                     std::initializer_list<platform::Event*> stops, uint32_t* time) {
  ZPRKernel::LogScope log("CFrameQueue::Get", ZPRKernel::kLogLevelFrame);
  // The stop events first, so that a set stop event always wins.
  std::array<platform::Event*, kMaxStopEvents + 1> waits{};
  size_t count = 0;
  for (platform::Event* stop : stops) {
    if (count < kMaxStopEvents) waits[count++] = stop;
  }
  // The frame event sits right after the stop events: with one stop event it has index 1, and a
  // result of 0 means stopped.
  waits[count] = &m_HasFrames;
  const int woke =
      platform::WaitAny(std::span<platform::Event* const>(waits.data(), count + 1), platform::kInfinite);
  if (woke != static_cast<int>(count)) {
    ZPR_LOG_FAILURE(log, "WAIT_OBJECT_0 + 1 != dwRet");
    return kQueueStopped;
  }
  platform::ScopedLock hold(m_Lock);
  log.Printf("Enter get...\n");
  // The event is manual-reset, so one Put can wake several takers. Those that get the lock after
  // the ring is drained leave here.
  if (m_Ring.GetCount() == 0) return kQueueEmpty;
  key = 0;
  uint8_t field[4];
  if (!m_Ring.Read(field, 4)) return kQueueNoLength;
  const uint32_t size = LoadLittleEndian(field);
  if (!m_Ring.Read(field, 4)) return kQueueNoTime;
  const uint32_t stamp = LoadLittleEndian(field);
  uint8_t keyByte = 0;
  if (!m_Ring.Read(&keyByte, 1)) return kQueueNoKey;
  int result = kQueueGotFrame;
  if (size > capacity || buffer == nullptr) {
    // The payload must be taken out even when it cannot be delivered, or the next Get would read
    // its bytes as a header.
    result = m_Ring.Discard(size) ? kQueueTooLargeForBuffer : kQueueNoPayload;
  } else if (!m_Ring.Read(buffer, size)) {
    result = kQueueNoPayload;
  } else {
    length = size;
    key = keyByte;
    if (time != nullptr) *time = stamp;
  }
  // Done under the lock, so that no Put can slip in between the count and the reset and have its
  // signal erased.
  if (m_Ring.GetCount() == 0) m_HasFrames.Reset();
  log.Printf("Exit get...\n");
  return result;
}

void CFrameQueue::Reset() {
  platform::ScopedLock hold(m_Lock);
  m_Ring.Clear();
  m_HasFrames.Reset();
}

}  // namespace DeskViewer
