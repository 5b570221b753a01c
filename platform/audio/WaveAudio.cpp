/*
 * Wave-out and wave-in calls share one implementation here, told apart by a direction. Open picks
 * a backend by device name, registers a device in the handle table and starts its thread; later
 * calls find the device by its handle. Callers append headers to its queue, and the thread works
 * on the front one through a private copy, marks it done and reports it to the callback. One lock
 * guards the queue and another the callbacks, so a callback can queue the next buffer. A header
 * must be prepared before it is queued, and the queue must be empty before a close.
 */
#include "platform/audio/WaveAudio.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/WaveBackend.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"

namespace platform {
namespace {

using wave_detail::Direction;
using wave_detail::WaveBackend;

// How long a close waits for the device's thread; a thread still busy then (a device that
// stopped answering) is left to end by itself.
constexpr uint32_t kDeviceCloseWaitMs = 5000;

std::mutex g_namesLock;
std::string g_outName;
std::string g_inName;
bool g_outNameSet = false;
bool g_inNameSet = false;

std::string NameFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != 0 ? value : "default";
}

// The derived fields must agree with the basic ones: 16-bit mono at 22050 Hz needs a block align
// of 2 and 44100 bytes per second. The null and wavfile backends turn byte counts into playing
// time with nAvgBytesPerSec, so a wrong value would spoil their pacing.
bool IsPcmFormat(const WaveFormatEx* f) {
  if (f == nullptr || f->wFormatTag != kWaveFormatPcm) return false;
  if (f->nChannels < 1 || f->nChannels > 2) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000) return false;
  if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
  return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// Scales a copy of the played sound by the left volume (mono and stereo alike, as the viewers
// only play mono).
void ApplyVolume(std::vector<uint8_t>& pcm, int bits, uint32_t volume) {
  // The high word, the right volume, is ignored. At 0x8000 a 16-bit sample of 1000 becomes 1000 *
  // 32768 / 65535 = 500, and -1000 becomes -500; the largest product, 32768 * 65535, still fits an
  // int32_t.
  const uint32_t left = volume & 0xFFFF;
  if (left == 0xFFFF) return;
  if (bits == 16) {
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
      const int16_t s = static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8));
      const int16_t scaled =
          static_cast<int16_t>(static_cast<int32_t>(s) * static_cast<int32_t>(left) / 0xFFFF);
      pcm[i] = static_cast<uint8_t>(scaled & 0xFF);
      pcm[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(scaled) >> 8) & 0xFF);
    }
  } else {
    // 8-bit samples are unsigned around 128, so the distance from 128 is scaled: at 0x8000, 228
    // becomes 178 and 28 becomes 78. Volume 0 gives 128, which is silence.
    for (uint8_t& b : pcm)
      b = static_cast<uint8_t>(128 + (static_cast<int32_t>(b) - 128) * static_cast<int32_t>(left) / 0xFFFF);
  }
}

// One open device: its queue of headers and the thread that plays or records them. The thread
// holds the device through shared ownership, so a close that gives up waiting for it frees
// nothing the thread still uses; it only stops the callbacks.
class WaveDevice : public std::enable_shared_from_this<WaveDevice> {
 public:
  WaveDevice(Direction direction, const WaveFormatEx& format, std::unique_ptr<WaveBackend> backend,
             WaveCallback callback, uintptr_t instance)
      : m_direction(direction),
        m_format(format),
        m_backend(std::move(backend)),
        m_callback(callback),
        m_instance(instance) {}

  // Kept apart from the constructor because shared_from_this needs a shared_ptr that already owns
  // the device. m_handle is set before the thread starts, so the thread can read it without a
  // lock.
  bool StartThread(void* handle) {
    m_handle = handle;
    auto self = shared_from_this();
    return m_worker.Start([self](RequestQueue&) { self->Run(); });
  }

  Direction GetDirection() const { return m_direction; }

  // Stores the pointer, not a copy, so the header and its buffer must stay valid until they come
  // back. A header already queued is refused, so it cannot sit in the queue twice.
  int Queue(WaveHeader* header) {
    std::lock_guard<std::mutex> hold(m_lock);
    if ((header->dwFlags & kWhdrPrepared) == 0) return kWaveUnprepared;
    if ((header->dwFlags & kWhdrInQueue) != 0) return kWaveStillPlaying;
    header->dwFlags = (header->dwFlags & ~kWhdrDone) | kWhdrInQueue;
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
    m_wake.Set();
    return kMmNoError;
  }

  int Unprepare(WaveHeader* header) {
    std::lock_guard<std::mutex> hold(m_lock);
    if ((header->dwFlags & kWhdrInQueue) != 0) return kWaveStillPlaying;
    header->dwFlags &= ~kWhdrPrepared;
    return kMmNoError;
  }

  // Returns every queued header to the caller, marked done, the one in flight included.
  int Reset() {
    // Headers are gathered under the lock but reported after its release, because a callback may
    // queue a buffer, which takes m_lock again.
    std::vector<WaveHeader*> returned;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // Tells the thread that the header it is working on is no longer its own.
      ++m_generation;
      m_recording = false;
      m_interrupt.Set();
      m_wake.Set();
      for (WaveHeader* header : m_queue) {
        header->dwFlags = (header->dwFlags & ~kWhdrInQueue) | kWhdrDone;
        returned.push_back(header);
      }
      m_queue.clear();
    }
    for (WaveHeader* header : returned) Notify(m_direction == Direction::Out ? kWomDone : kWimData, header);
    return kMmNoError;
  }

  int StartRecording() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_recording = true;
    m_wake.Set();
    return kMmNoError;
  }

  // The buffer being filled comes back with what it holds (the thread returns it).
  int StopRecording() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_recording = false;
    m_interrupt.Set();
    m_wake.Set();
    return kMmNoError;
  }

  // Takes effect with the next header the thread picks up; one already playing keeps its volume.
  void SetVolume(uint32_t volume) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_volume = volume;
  }

  int Close() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // Nothing has changed yet, so the caller can reset and close again. Recording buffers still
      // waiting to be filled count as queued too.
      if (!m_queue.empty()) return kWaveStillPlaying;
      m_closing = true;
      m_interrupt.Set();
      m_wake.Set();
    }
    m_worker.Join(kDeviceCloseWaitMs);
    // From here on the thread, should it still run, calls nobody.
    {
      // Taking this lock also waits for a header callback in progress to finish.
      std::lock_guard<std::mutex> hold(m_callbackLock);
      m_callbacksOff = true;
    }
    if (m_callback != nullptr)
      m_callback(m_handle, m_direction == Direction::Out ? kWomClose : kWimClose, m_instance, 0, 0);
    return kMmNoError;
  }

  void NotifyOpen() {
    if (m_callback != nullptr)
      m_callback(m_handle, m_direction == Direction::Out ? kWomOpen : kWimOpen, m_instance, 0, 0);
  }

 private:
  // Holds m_callbackLock through the call, so header callbacks never overlap. The lock is not
  // recursive: a callback must not cause another Notify on its own thread, as a reset with headers
  // queued would.
  void Notify(uint32_t message, WaveHeader* header) {
    std::lock_guard<std::mutex> hold(m_callbackLock);
    if (m_callbacksOff || m_callback == nullptr) return;
    m_callback(m_handle, message, m_instance, reinterpret_cast<uintptr_t>(header), 0);
  }

  // Picks the front header under m_lock, does the slow work without it, then locks again to return
  // the header. The header stays queued meanwhile, so Close and Unprepare still see it as busy.
  void Run() {
    bool backendRecording = false;
    std::vector<uint8_t> buffer;
    for (;;) {
      WaveHeader* header = nullptr;
      uint64_t generation = 0;
      uint32_t volume = 0xFFFFFFFF;
      bool wantRecording = false;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closing) break;
        wantRecording = m_recording;
        const bool ready =
            m_direction == Direction::Out ? !m_queue.empty() : (m_recording && !m_queue.empty());
        if (ready) {
          header = m_queue.front();
          generation = m_generation;
          volume = m_volume;
          // A reset from now on sets the interrupt again for this header.
          m_interrupt.Reset();
          if (m_direction == Direction::Out) {
            // Copied while the lock guarantees that the header is queued; after a reset the caller
            // may free the buffer while the backend is still playing.
            buffer.assign(header->lpData, header->lpData + header->dwBufferLength);
          } else {
            buffer.assign(header->dwBufferLength, 0);
          }
        }
      }
      // The backend is started and stopped here, not in the callers' methods, so that it stays
      // with this thread. backendRecording remembers the state it was last put in.
      if (m_direction == Direction::In && wantRecording != backendRecording) {
        if (wantRecording) {
          m_backend->StartRecording();
        } else {
          m_backend->StopRecording();
        }
        backendRecording = wantRecording;
      }
      if (header == nullptr) {
        // Relies on the event keeping a Set made after the lock was released; otherwise a header
        // queued in that gap would go unnoticed until the next signal.
        m_wake.Wait();
        continue;
      }
      uint32_t recorded = 0;
      if (m_direction == Direction::Out) {
        ApplyVolume(buffer, m_format.wBitsPerSample, volume);
        m_backend->Play(buffer.data(), static_cast<uint32_t>(buffer.size()), m_interrupt);
      } else {
        recorded = m_backend->Record(buffer.data(), static_cast<uint32_t>(buffer.size()), m_interrupt);
      }
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // Comparing pointers is not enough: the callback of a reset may have queued the same
        // header again, and then the generation alone tells the two rounds apart.
        if (generation != m_generation || m_queue.empty() || m_queue.front() != header) {
          // A reset returned the header while it was in flight: it is the caller's again.
          if (m_direction == Direction::Out) m_backend->Drop();
          continue;
        }
        if (m_direction == Direction::In) {
          // A stopped recording keeps an empty buffer queued for the next start.
          if (recorded == 0) continue;
          // The caller's memory is written only now, under the lock and with the header known to
          // be still queued.
          std::copy(buffer.begin(), buffer.begin() + recorded, header->lpData);
          header->dwBytesRecorded = recorded;
        }
        // Taken off the queue and unmarked before the callback, so that the callback can queue
        // this very header again.
        m_queue.pop_front();
        header->dwFlags = (header->dwFlags & ~kWhdrInQueue) | kWhdrDone;
      }
      Notify(m_direction == Direction::Out ? kWomDone : kWimData, header);
    }
    if (backendRecording) m_backend->StopRecording();
  }

  const Direction m_direction;
  const WaveFormatEx m_format;
  std::unique_ptr<WaveBackend> m_backend;
  const WaveCallback m_callback;
  const uintptr_t m_instance;
  void* m_handle = nullptr;

  std::mutex m_lock;  // the queue and the flags below
  std::deque<WaveHeader*> m_queue;
  uint64_t m_generation = 0;  // bumped by every reset: a header in flight went back to the caller
  bool m_recording = false;
  bool m_closing = false;
  uint32_t m_volume = 0xFFFFFFFF;

  std::mutex m_callbackLock;  // one callback at a time; none once the device is closed
  bool m_callbacksOff = false;

  Event m_wake{EventKind::Auto};
  // Cuts short a Play or Record; stays set until the thread picks up its next header.
  Event m_interrupt{EventKind::Manual};
  Worker m_worker;
};

// Open handles. A handle's value is its table key, so a stale handle is refused, never used.
std::mutex g_handlesLock;
std::map<uintptr_t, std::shared_ptr<WaveDevice>> g_handles;
// Counts up under g_handlesLock: the first handle is 0x100, the next 0x101, and the value of a
// closed one is not handed to a later device.
uintptr_t g_nextHandle = 0x100;

// The shared_ptr returned keeps the device alive for the caller even if another thread closes the
// handle meanwhile. A recording handle given to a playback call finds nothing, and the other way
// round.
std::shared_ptr<WaveDevice> Find(void* handle, Direction direction) {
  std::lock_guard<std::mutex> hold(g_handlesLock);
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g_handles.end() || it->second->GetDirection() != direction) return nullptr;
  return it->second;
}

int Open(void** handle, uint32_t device, const WaveFormatEx* format, WaveCallback callback,
         uintptr_t instance, uint32_t flags, Direction direction) {
  const std::string name = direction == Direction::Out ? GetWaveOutDeviceName() : GetWaveInDeviceName();
  const uint32_t count = direction == Direction::Out ? waveOutGetNumDevs() : waveInGetNumDevs();
  if (device != kWaveMapper && device >= count) return kMmBadDeviceId;
  if (count == 0) return kMmBadDeviceId;
  if (!IsPcmFormat(format)) return kWaveBadFormat;
  const bool query = (flags & kWaveFormatQuery) != 0;
  if (!query && handle == nullptr) return kMmInvalidParam;
  int error = kMmNoError;
  // A query goes through a real open of the backend too, and lets it go again on return.
  std::unique_ptr<WaveBackend> backend = wave_detail::OpenBackend(name, direction, *format, &error);
  if (!backend) return error != kMmNoError ? error : kMmNoDriver;
  if (query) return kMmNoError;
  auto opened = std::make_shared<WaveDevice>(direction, *format, std::move(backend),
                                             (flags & kCallbackFunction) != 0 ? callback : nullptr, instance);
  uintptr_t key;
  {
    std::lock_guard<std::mutex> hold(g_handlesLock);
    // Registered before the thread starts, since the callbacks carry this value as their handle.
    key = g_nextHandle++;
    g_handles[key] = opened;
  }
  void* value = reinterpret_cast<void*>(key);
  if (!opened->StartThread(value)) {
    std::lock_guard<std::mutex> hold(g_handlesLock);
    g_handles.erase(key);
    return kMmNoMemory;
  }
  *handle = value;
  opened->NotifyOpen();
  return kMmNoError;
}

int Prepare(void* handle, WaveHeader* header, Direction direction) {
  if (!Find(handle, direction)) return kMmInvalidHandle;
  if (header == nullptr || header->lpData == nullptr) return kMmInvalidParam;
  header->dwFlags = (header->dwFlags & ~kWhdrDone) | kWhdrPrepared;
  return kMmNoError;
}

int Unprepare(void* handle, WaveHeader* header, Direction direction) {
  auto device = Find(handle, direction);
  if (!device) return kMmInvalidHandle;
  if (header == nullptr) return kMmInvalidParam;
  return device->Unprepare(header);
}

int Queue(void* handle, WaveHeader* header, Direction direction) {
  auto device = Find(handle, direction);
  if (!device) return kMmInvalidHandle;
  if (header == nullptr || header->lpData == nullptr) return kMmInvalidParam;
  return device->Queue(header);
}

int Reset(void* handle, Direction direction) {
  auto device = Find(handle, direction);
  return device ? device->Reset() : kMmInvalidHandle;
}

int Close(void* handle, Direction direction) {
  auto device = Find(handle, direction);
  if (!device) return kMmInvalidHandle;
  // g_handlesLock is not held here, as the close may wait for seconds and its callback may look up
  // other handles. When the close is refused, the handle stays in the table.
  const int result = device->Close();
  if (result != kMmNoError) return result;
  std::lock_guard<std::mutex> hold(g_handlesLock);
  g_handles.erase(reinterpret_cast<uintptr_t>(handle));
  return kMmNoError;
}

}  // namespace

// Applies to later opens; a device already open keeps its backend.
void SetWaveOutDeviceName(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_namesLock);
  g_outName = name;
  g_outNameSet = true;
}

void SetWaveInDeviceName(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_namesLock);
  g_inName = name;
  g_inNameSet = true;
}

std::string GetWaveOutDeviceName() {
  std::lock_guard<std::mutex> hold(g_namesLock);
  return g_outNameSet ? g_outName : NameFromEnvironment("TARVO_SOUND_OUT");
}

std::string GetWaveInDeviceName() {
  std::lock_guard<std::mutex> hold(g_namesLock);
  return g_inNameSet ? g_inName : NameFromEnvironment("TARVO_SOUND_IN");
}

// Goes by the name alone: a device that cannot be opened still counts as 1, and the failure shows
// in Open.
uint32_t waveOutGetNumDevs() { return GetWaveOutDeviceName() == "none" ? 0 : 1; }

int waveOutOpen(HWAVEOUT* handle, uint32_t device, const WaveFormatEx* format, WaveCallback callback,
                uintptr_t instance, uint32_t flags) {
  return Open(reinterpret_cast<void**>(handle), device, format, callback, instance, flags, Direction::Out);
}

int waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t) {
  return Prepare(handle, header, Direction::Out);
}

int waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t) {
  return Unprepare(handle, header, Direction::Out);
}

int waveOutWrite(HWAVEOUT handle, WaveHeader* header, uint32_t) {
  return Queue(handle, header, Direction::Out);
}

int waveOutReset(HWAVEOUT handle) { return Reset(handle, Direction::Out); }

int waveOutSetVolume(HWAVEOUT handle, uint32_t volume) {
  auto device = Find(handle, Direction::Out);
  if (!device) return kMmInvalidHandle;
  device->SetVolume(volume);
  return kMmNoError;
}

int waveOutClose(HWAVEOUT handle) { return Close(handle, Direction::Out); }

uint32_t waveInGetNumDevs() { return GetWaveInDeviceName() == "none" ? 0 : 1; }

int waveInOpen(HWAVEIN* handle, uint32_t device, const WaveFormatEx* format, WaveCallback callback,
               uintptr_t instance, uint32_t flags) {
  return Open(reinterpret_cast<void**>(handle), device, format, callback, instance, flags, Direction::In);
}

int waveInPrepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t) {
  return Prepare(handle, header, Direction::In);
}

int waveInUnprepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t) {
  return Unprepare(handle, header, Direction::In);
}

int waveInAddBuffer(HWAVEIN handle, WaveHeader* header, uint32_t) {
  return Queue(handle, header, Direction::In);
}

int waveInStart(HWAVEIN handle) {
  auto device = Find(handle, Direction::In);
  return device ? device->StartRecording() : kMmInvalidHandle;
}

int waveInStop(HWAVEIN handle) {
  auto device = Find(handle, Direction::In);
  return device ? device->StopRecording() : kMmInvalidHandle;
}

// Recording is off afterwards, so buffers added later are not filled until waveInStart is called
// again.
int waveInReset(HWAVEIN handle) { return Reset(handle, Direction::In); }

int waveInClose(HWAVEIN handle) { return Close(handle, Direction::In); }

int acmMetrics(void*, uint32_t metric, uint32_t* value) {
  if (value == nullptr || metric != kAcmMetricMaxSizeFormat) return kMmInvalidParam;
  *value = sizeof(WaveFormatEx);
  return kMmNoError;
}

}  // namespace platform
