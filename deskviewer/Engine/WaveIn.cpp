/*
 * Records microphone sound through the wave-in device and hands it to a reader in whole blocks.
 * The constructor sets up two buffers and starts the device; from then on the device's callback
 * copies a filled buffer into the ring and queues a buffer again, while Read waits on its caller's
 * thread until a block has gathered. Both sides use the ring under m_Lock, and the caller's stop
 * event ends both. Destruction resets the device and then closes it before the buffers go.
 * CWaveInRecorder turns the results into the recorder's own codes.
 */
#include "deskviewer/Engine/WaveIn.h"

#include <algorithm>

#include "shared/DebugPrint.h"
#include "transport/WaveOut/WaveOutDevice.h"

namespace DeskViewer {

using Shared::DebugPrint;

platform::WaveFormatEx ViewerPcmFormat() { return Transport::SpeechPcmFormat(); }

CPgCEWaveIn::CPgCEWaveIn(uint32_t blockSize, std::shared_ptr<platform::Event> stop)
    : m_nBlockSize(blockSize), m_pStop(std::move(stop)) {
  m_nSetUpResult = SetUp();
  // A failed set-up leaves m_nStartResult at 0, so a start result of 0 alone does not mean that
  // the device records.
  if (m_nSetUpResult == 0) m_nStartResult = StartRecording();
  m_bReady = m_nSetUpResult == 0 && m_nStartResult == 0;
}

int CPgCEWaveIn::SetUp() {
  uint32_t formatSize = 0;
  if (platform::acmMetrics(nullptr, platform::kAcmMetricMaxSizeFormat, &formatSize) != platform::kMmNoError ||
      formatSize < sizeof(platform::WaveFormatEx)) {
    DebugPrint("Error getting the max compression format size.\n");
    return kWaveInSetUpNoFormat;
  }
  m_Format = ViewerPcmFormat();
  if (platform::waveInGetNumDevs() == 0) {
    DebugPrint("No wave audio recording devices found.\n");
    return kWaveInSetUpNoDevice;
  }
  // With a block size of 0 an empty ring would already count as holding a full block.
  if (m_pStop == nullptr || m_nBlockSize == 0) {
    DebugPrint("No allocated the wave data buffer memory.\n");
    return kWaveInSetUpNoBuffers;
  }
  for (int i = 0; i < 2; ++i) {
    m_Headers[i] = platform::WaveHeader{};
    m_Buffers[i].assign(m_nBlockSize, 0);
    m_Headers[i].lpData = m_Buffers[i].data();
  }
  return 0;
}

int CPgCEWaveIn::StartRecording() {
  m_nBufferIndex = 0;
  if (platform::waveInOpen(&m_hWaveIn, platform::kWaveMapper, &m_Format, &CPgCEWaveIn::Callback,
                           reinterpret_cast<uintptr_t>(this),
                           platform::kCallbackFunction) != platform::kMmNoError) {
    DebugPrint("Could not open the input device for recording.\n");
    m_hWaveIn = nullptr;
    return kWaveInStartNotOpened;
  }
  m_bDeviceOpen = true;
  // The device gets whole samples only: with 2 bytes a sample, a block size of 1001 gives buffers
  // of 1000 bytes. A reader's block then takes bytes from two recorded buffers.
  m_nUsableLength = m_nBlockSize - m_nBlockSize % m_Format.nBlockAlign;
  for (int i = 0; i < 2; ++i) {
    m_Headers[i] = platform::WaveHeader{};
    m_Headers[i].lpData = m_Buffers[i].data();
    m_Headers[i].dwBufferLength = m_nUsableLength;
  }
  for (int i = 0; i < 2; ++i) {
    if (platform::waveInPrepareHeader(m_hWaveIn, &m_Headers[i], sizeof(platform::WaveHeader)) !=
        platform::kMmNoError) {
      CloseDevice();
      DebugPrint("Error preparing header for recording.\n");
      return kWaveInStartNotPrepared;
    }
  }
  // The device needs a buffer before it starts. This call queues buffer 0 and the one after the
  // start queues buffer 1, so that one can fill while the other is being copied.
  if (AddBuffer() != kBufferAdded) return kWaveInStartFirstBuffer;
  // Recording before the start, so that a buffer filled at once is kept and handed back.
  m_bRecording = true;
  if (platform::waveInStart(m_hWaveIn) != platform::kMmNoError) {
    m_bRecording = false;
    CloseDevice();
    DebugPrint("Error starting wave record.\n");
    return kWaveInStartNotStarted;
  }
  if (AddBuffer() != kBufferAdded) return kWaveInStartSecondBuffer;
  return 0;
}

int CPgCEWaveIn::AddBuffer() {
  const int index = m_nBufferIndex.load();
  if (platform::waveInAddBuffer(m_hWaveIn, &m_Headers[index], sizeof(platform::WaveHeader)) !=
      platform::kMmNoError) {
    DebugPrint("Error adding buffer.\n");
    return kBufferNotAdded;
  }
  // The index moves on only after a success, so a failed call leaves the same buffer next in turn.
  m_nBufferIndex = 1 - index;
  return kBufferAdded;
}

void CPgCEWaveIn::Callback(void*, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
  auto* self = reinterpret_cast<CPgCEWaveIn*>(instance);
  if (message == platform::kWimData) {
    // A reset hands queued buffers back through this callback too. They must be neither stored nor
    // queued again, or the device would still hold them when it is closed.
    if (!self->m_bRecording || self->m_pStop->IsSet()) return;
    const auto* header = reinterpret_cast<const platform::WaveHeader*>(param1);
    self->PutBlock(header->lpData, header->dwBytesRecorded);
    // After a stop no buffer goes back to the device.
    if (!self->m_pStop->IsSet()) self->AddBuffer();
  } else if (message == platform::kWimClose) {
    DebugPrint("SetEvent(pThis->m_hEventStopped).\n");
    self->m_EventStopped.Set();
  }
}

void CPgCEWaveIn::PutBlock(const uint8_t* bytes, uint32_t length) {
  if (m_pStop->IsSet() || length == 0) return;
  platform::ScopedLock hold(m_Lock);
  // Tested again because the stop may have come while this thread waited for the lock.
  if (m_pStop->IsSet()) return;
  // A block that does not fit is dropped: the reader is 5 seconds behind.
  m_Ring.Write(bytes, length);
  if (m_Ring.GetCount() >= m_nBlockSize) m_DataEvent.Set();
}

int CPgCEWaveIn::Read(uint8_t* bytes, uint32_t capacity) {
  if (capacity < m_nBlockSize) return kWaveInBufferTooSmall;
  // Index 1 is the data event; the stop event or a failed wait ends the read with 0 bytes.
  if (platform::WaitAny({m_pStop.get(), &m_DataEvent}, platform::kInfinite) != 1) {
    DebugPrint("Stop event...\n");
    return 0;
  }
  platform::ScopedLock hold(m_Lock);
  if (!m_Ring.Read(bytes, m_nBlockSize)) {
    DebugPrint("Can't get block...\n");
    return 0;
  }
  // The data event lets one wait through however many blocks have gathered. With blocks of 1000
  // bytes and 2500 in the ring, this read leaves 1500 and sets the event again, so the next read
  // does not wait for new sound.
  if (m_Ring.GetCount() >= m_nBlockSize) m_DataEvent.Set();
  return static_cast<int>(m_nBlockSize);
}

void CPgCEWaveIn::CloseDevice() {
  DebugPrint("CloseWaveDeviceRecord in...\n");
  // A failed start may have closed the device already; the destructor's call then ends here.
  if (!m_bDeviceOpen) {
    DebugPrint("CloseWaveDeviceRecord out 1...\n");
    return;
  }
  if (platform::waveInUnprepareHeader(m_hWaveIn, &m_Headers[0], sizeof(platform::WaveHeader)) !=
      platform::kMmNoError) {
    DebugPrint("Error in waveInUnprepareHeader (1).\n");
  }
  if (platform::waveInUnprepareHeader(m_hWaveIn, &m_Headers[1], sizeof(platform::WaveHeader)) !=
      platform::kMmNoError) {
    DebugPrint("Error in waveInUnprepareHeader (2).\n");
  }
  m_bClosing = true;
  if (platform::waveInClose(m_hWaveIn) != platform::kMmNoError) DebugPrint("Error closing input device.\n");
  // The callback sets this event on the close message. After the time limit the close goes on
  // regardless, with only a log line.
  if (!m_EventStopped.Wait(kWaveInCloseWaitMs)) DebugPrint("CloseWaveDeviceRecord wait fail...\n");
  m_bDeviceOpen = false;
  m_hWaveIn = nullptr;
  DebugPrint("CloseWaveDeviceRecord out...\n");
}

CPgCEWaveIn::~CPgCEWaveIn() {
  DebugPrint("CPgCEWaveIn stopping...\n");
  // Cleared before the reset, so that the callback ignores the buffers which the reset hands back.
  m_bRecording = false;
  if (m_hWaveIn != nullptr) {
    DebugPrint("waveInReset in...\n");
    if (platform::waveInReset(m_hWaveIn) != platform::kMmNoError) DebugPrint("Error in waveInReset.\n");
    DebugPrint("waveInReset out...\n");
  }
  // The device calls back no more once it is closed, so the buffers and the ring may go.
  CloseDevice();
  DebugPrint("CPgCEWaveIn stopped...\n");
}

CWaveInRecorder::CWaveInRecorder(uint32_t blockSize, std::shared_ptr<platform::Event> stop,
                                 ObserverRef observer)
    : CAudioRecorder(stop, std::move(observer)), m_WaveIn(blockSize, stop) {}

int CWaveInRecorder::Read(uint8_t* bytes, int* length) {
  if (bytes == nullptr) return kRecorderNoBytes;
  if (length == nullptr) return kRecorderNoLength;
  if (!m_WaveIn.IsReady()) {
    *length = 0;
    return kRecorderNotReady;
  }
  // A negative length becomes 0 here instead of a huge unsigned capacity, and is then refused as
  // too small. A stopped read is no error: it gives kRecorderRead with a length of 0.
  const int result = m_WaveIn.Read(bytes, static_cast<uint32_t>(std::max(*length, 0)));
  if (result < 0) {
    *length = 0;
    return kRecorderNotReady;
  }
  *length = result;
  return kRecorderRead;
}

}  // namespace DeskViewer
