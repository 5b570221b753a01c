#pragma once
// The microphone for talk-back: two alternating wave-in buffers of one block each are recorded
// into a byte ring, and a reader takes one whole block at a time, waiting until one is there or
// its stop event is set. Sound format: PCM, mono, 8000 samples a second, 16 bits.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "deskviewer/Engine/RingBuffer.h"
#include "deskviewer/Engine/ViewerObserver.h"
#include "platform/audio/WaveAudio.h"
#include "platform/sync/Event.h"

namespace DeskViewer {

// The ring holds 5 seconds of sound; a close waits this long for the device to report it closed.
inline constexpr uint32_t kWaveInRingBytes = 80000;
inline constexpr uint32_t kWaveInCloseWaitMs = 5000;

// Results of the set-up and the start (each logged with its text).
inline constexpr int kWaveInSetUpNoFormat = -1;
inline constexpr int kWaveInSetUpNoDevice = -2;
inline constexpr int kWaveInSetUpNoHeaders = -3;
inline constexpr int kWaveInSetUpNoBuffers = -4;
inline constexpr int kWaveInStartNotOpened = -1;
inline constexpr int kWaveInStartNotPrepared = -2;
inline constexpr int kWaveInStartFirstBuffer = -3;
inline constexpr int kWaveInStartNotStarted = -5;
inline constexpr int kWaveInStartSecondBuffer = -6;

// Results of Read.
inline constexpr int kWaveInBufferTooSmall = -1;

// The pcm format of the viewers' wave devices.
platform::WaveFormatEx ViewerPcmFormat();

class CPgCEWaveIn {
 public:
  // Sets up and starts recording at once; IsReady() tells whether both worked. `stop` is the
  // caller's and may not be null.
  CPgCEWaveIn(uint32_t blockSize, std::shared_ptr<platform::Event> stop);
  ~CPgCEWaveIn();
  CPgCEWaveIn(const CPgCEWaveIn&) = delete;
  CPgCEWaveIn& operator=(const CPgCEWaveIn&) = delete;

  // Waits for one whole block or the stop event: the block size, 0 when stopped (or no block
  // after all), kWaveInBufferTooSmall when capacity is below the block size.
  int Read(uint8_t* bytes, uint32_t capacity);

  bool IsReady() const { return m_bReady; }
  int GetSetUpResult() const { return m_nSetUpResult; }
  int GetStartResult() const { return m_nStartResult; }

 private:
  static void Callback(void* handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                       uintptr_t param2);
  int SetUp();
  int StartRecording();
  // Hands the buffer of the current index to the device and flips the index: kBufferAdded, or
  // kBufferNotAdded (logged).
  static constexpr int kBufferAdded = 0;
  static constexpr int kBufferNotAdded = -1;
  int AddBuffer();
  void PutBlock(const uint8_t* bytes, uint32_t length);
  void CloseDevice();

  const uint32_t m_nBlockSize;
  CRingBuffer m_Ring{kWaveInRingBytes};
  platform::Event m_DataEvent{platform::EventKind::Auto};
  std::shared_ptr<platform::Event> m_pStop;
  platform::Event m_EventStopped{platform::EventKind::Manual};
  platform::CriticalSection m_Lock;
  bool m_bReady = false;
  int m_nSetUpResult = 0;
  int m_nStartResult = 0;
  platform::WaveFormatEx m_Format;
  std::vector<uint8_t> m_Buffers[2];
  platform::WaveHeader m_Headers[2];
  std::atomic<bool> m_bRecording{false};
  bool m_bDeviceOpen = false;
  platform::HWAVEIN m_hWaveIn = nullptr;
  std::atomic<int> m_nBufferIndex{0};
  uint32_t m_nUsableLength = 0;
  bool m_bClosing = false;
};

// What the capture source reads from.
class CAudioRecorder {
 public:
  CAudioRecorder(std::shared_ptr<platform::Event> stop, ObserverRef observer)
      : m_pStop(std::move(stop)), m_pObserver(std::move(observer)) {}
  virtual ~CAudioRecorder() = default;
  // bytes: room for *length bytes; *length becomes the bytes read.
  virtual int Read(uint8_t* bytes, int* length) = 0;
  // Whether the recorder has its sound input: false when the device could not be opened, and
  // then Read never gives a block.
  virtual bool Ready() const { return true; }

 protected:
  std::shared_ptr<platform::Event> m_pStop;
  ObserverRef m_pObserver;
};

// Results of CWaveInRecorder::Read.
inline constexpr int kRecorderRead = 0;
inline constexpr int kRecorderNoBytes = -1;
inline constexpr int kRecorderNoLength = -2;
inline constexpr int kRecorderNotReady = 5;  // also a failed read; the length is then 0

class CWaveInRecorder : public CAudioRecorder {
 public:
  CWaveInRecorder(uint32_t blockSize, std::shared_ptr<platform::Event> stop, ObserverRef observer);
  int Read(uint8_t* bytes, int* length) override;
  bool IsReady() const { return m_WaveIn.IsReady(); }
  bool Ready() const override { return IsReady(); }

 private:
  CPgCEWaveIn m_WaveIn;
};

}  // namespace DeskViewer
