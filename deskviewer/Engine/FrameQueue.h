#pragma once
// The received frames of one kind between the network worker, which puts them, and a receive
// source of the media graph, which takes them. Each frame is kept in the ring as a record:
// payload length (u32), time stamp (u32) and key flag (u8), integers least significant byte
// first, then the payload. Records never leave the process.
#include <cstdint>
#include <initializer_list>

#include "deskviewer/Engine/RingBuffer.h"
#include "platform/sync/Event.h"

namespace DeskViewer {

inline constexpr uint32_t MAX_QUEUED_FRAME_SIZE = 64000;
inline constexpr uint32_t kFrameRecordHeaderBytes = 9;

// Results of Put.
inline constexpr int kQueuePutDone = 0;
inline constexpr int kQueueFrameTooLarge = -1;
inline constexpr int kQueueNoRoom = -5;

// Results of Get.
inline constexpr int kQueueGotFrame = 0;
inline constexpr int kQueueEmpty = 1;     // woken, but another taker emptied the queue
inline constexpr int kQueueStopped = -1;  // a stop event ended the wait
inline constexpr int kQueueNoLength = -2;
inline constexpr int kQueueNoTime = -21;
inline constexpr int kQueueNoKey = -4;
inline constexpr int kQueueNoPayload = -5;
inline constexpr int kQueueTooLargeForBuffer = -6;  // the frame was dropped

class CFrameQueue {
 public:
  explicit CFrameQueue(uint32_t ringCapacity);
  virtual ~CFrameQueue() = default;
  CFrameQueue(const CFrameQueue&) = delete;
  CFrameQueue& operator=(const CFrameQueue&) = delete;

  // Appends one frame; nothing is written when the whole record does not fit.
  int Put(const uint8_t* payload, uint32_t length, int key, uint32_t time);
  static constexpr size_t kMaxStopEvents = 3;

  // Waits until a frame is queued or one of the stop events (at most three, null ones ignored)
  // is set (the stop events win), then
  // takes the oldest frame into buffer, which holds `capacity` bytes. A frame longer than the
  // buffer is taken out of the queue and dropped.
  int Get(uint8_t* buffer, uint32_t capacity, uint32_t& length, int& key,
          std::initializer_list<platform::Event*> stops, uint32_t* time);
  // Forgets every frame.
  void Reset();

  uint32_t GetBytesHeld() { return m_Ring.GetCount(); }

 private:
  CRingBuffer m_Ring;
  platform::CriticalSection m_Lock;
  platform::Event m_HasFrames{platform::EventKind::Manual};
};

}  // namespace DeskViewer
