/*
 * Runs a capture pin's thread, which turns stream time into period numbers and has a derived class
 * fill one buffer for each period it serves. DoBufferProcessingLoop picks the period with
 * CurrentPeriod, sleeps in WaitForPeriodEnd, then calls FillCapture and Deliver. Connection and
 * configuration calls share m_format with that thread, so it is read and written under
 * m_formatLock and handed out as a copy. The sequence and period counters belong to the thread:
 * OnThreadCreate resets them and the loop advances them.
 */
#include "platform/media/LiveSource.h"

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"

namespace platform {

HRESULT CLiveSource::GetState(DWORD timeoutMs, FILTER_STATE* state) {
  const HRESULT hr = CSource::GetState(timeoutMs, state);
  if (FAILED(hr)) return hr;
  // A paused state replaces any success code of the base class, so callers must test for
  // VFW_S_CANT_CUE itself; it still passes SUCCEEDED.
  return *state == State_Paused ? VFW_S_CANT_CUE : hr;
}

CLiveSourceStream::CLiveSourceStream(const char* objectName, HRESULT* hr, CLiveSource* filter,
                                     const OLECHAR* pinName, const CMediaType& format)
    : CSourceStream(objectName, hr, filter, pinName),
      CPinCategoryProperties(PIN_CATEGORY_CAPTURE),
      m_pLiveSource(filter),
      m_format(format) {}

HRESULT CLiveSourceStream::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), out);
  if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), out);
  return CSourceStream::NonDelegatingQueryInterface(iid, out);
}

CMediaType CLiveSourceStream::Format() {
  std::lock_guard<std::mutex> hold(m_formatLock);
  return m_format;
}

HRESULT CLiveSourceStream::SetFormat(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // This lock is held across the state check and the store. m_formatLock is taken second and only
  // for the assignment; code that needs both must keep this order.
  ScopedLock hold(*m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // Normalised before the check, so AcceptsFormat judges the same values that are stored.
  const CMediaType wanted = Normalise(CMediaType(*type));
  if (!AcceptsFormat(wanted)) return VFW_E_INVALIDMEDIATYPE;
  std::lock_guard<std::mutex> format(m_formatLock);
  m_format = wanted;
  return S_OK;
}

HRESULT CLiveSourceStream::GetFormat(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  const CMediaType current = Format();
  *type = CreateMediaType(&current);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLiveSourceStream::CheckMediaType(const CMediaType* type) {
  return AcceptsFormat(Normalise(*type)) ? S_OK : S_FALSE;
}

HRESULT CLiveSourceStream::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  const CMediaType current = Format();
  if (position == 0) {
    *type = current;
    return S_OK;
  }
  std::vector<CMediaType> others = OfferedFormats();
  // The current format already sits at position 0, so it is removed here to avoid offering it
  // twice. With A, B, C offered and B current, positions 0 to 2 give B, A, C and position 3 ends
  // the list.
  others.erase(std::remove(others.begin(), others.end(), current), others.end());
  if (static_cast<size_t>(position - 1) >= others.size()) return VFW_S_NO_MORE_ITEMS;
  *type = others[static_cast<size_t>(position - 1)];
  return S_OK;
}

void CLiveSourceStream::ChangeFormat(const CMediaType& format) {
  // Normalise is virtual and runs before the lock is taken: m_formatLock is not recursive, so an
  // override that called Format() under it would deadlock.
  const CMediaType normalised = Normalise(format);
  std::lock_guard<std::mutex> hold(m_formatLock);
  m_format = normalised;
}

HRESULT CLiveSourceStream::SetMediaType(const CMediaType* type) {
  const HRESULT hr = CSourceStream::SetMediaType(type);
  // A type the base class refuses leaves m_format as it was.
  if (SUCCEEDED(hr)) {
    const CMediaType normalised = Normalise(*type);
    std::lock_guard<std::mutex> hold(m_formatLock);
    m_format = normalised;
  }
  return hr;
}

HRESULT CLiveSourceStream::OnThreadCreate() {
  m_sequence = 0;
  m_nextPeriod = 0;
  m_unclockedStarted = false;
  return S_OK;
}

uint64_t CLiveSourceStream::CurrentPeriod(REFERENCE_TIME length) {
  REFERENCE_TIME now = 0;
  if (m_pLiveSource->Clock() != nullptr) {
    // Without a stream time the answer is 0, and the loop's m_nextPeriod then decides the period.
    if (FAILED(m_pLiveSource->StreamTime(&now))) return 0;
  } else {
    now = static_cast<REFERENCE_TIME>(NowMs() - m_unclockedStartMs) * kUnitsPerMs;
  }
  // Time before the stream's start counts as period 0. With a length of 400000, a stream time of
  // 1000000 gives period 2.
  return now <= 0 ? 0 : static_cast<uint64_t>(now / length);
}

bool CLiveSourceStream::WaitForPeriodEnd(uint64_t period, REFERENCE_TIME length) {
  const REFERENCE_TIME due = static_cast<REFERENCE_TIME>(period + 1) * length;
  IReferenceClock* clock = m_pLiveSource->Clock();
  DWORD_PTR cookie = 0;
  if (clock != nullptr && SUCCEEDED(clock->AdviseTime(m_pLiveSource->StartTime(), due, &m_tick, &cookie))) {
    // WaitAny answers the index of the event that woke it: 0 is a command, 1 the clock's tick. The
    // advise is withdrawn in both cases.
    const int woken = WaitAny({&RequestEvent(), &m_tick}, kInfinite);
    clock->Unadvise(cookie);
    return woken == 1;
  }
  // Reached without a clock and also when AdviseTime fails.
  const uint64_t dueMs = m_unclockedStartMs + static_cast<uint64_t>(due / kUnitsPerMs);
  const uint64_t now = NowMs();
  // The cap at kInfinite - 1 keeps a very long wait from turning into an endless one. A due time
  // already past waits 0 ms, which still notices a pending command.
  const uint32_t waitMs =
      dueMs > now ? static_cast<uint32_t>(std::min<uint64_t>(dueMs - now, kInfinite - 1)) : 0;
  return !RequestEvent().Wait(waitMs);
}

HRESULT CLiveSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command;
  for (;;) {
    if (CheckRequest(&command)) {
      if (!ContinueAfterCommand(command)) return S_FALSE;
      continue;
    }
    if (m_pLiveSource->State() != State_Running) {
      RequestEvent().Wait(kIdlePollMs);
      continue;
    }
    // Recorded even when the graph has a clock, because WaitForPeriodEnd falls back on this start
    // time if the advise fails.
    if (!m_unclockedStarted) {
      m_unclockedStartMs = NowMs();
      m_unclockedStarted = true;
    }
    // The format is read again each round, so a change alters the period length from the next
    // round. The minimum of 1 protects the division in CurrentPeriod.
    const REFERENCE_TIME length = std::max<REFERENCE_TIME>(1, Period(Format()));
    // Taking the larger number keeps a period from being served twice and skips those missed: with
    // m_nextPeriod 4 and stream time in period 7, period 7 is next.
    const uint64_t period = std::max(m_nextPeriod, CurrentPeriod(length));
    if (!WaitForPeriodEnd(period, length)) continue;
    // Advanced before a buffer is requested, so a period is used up even if no buffer is available
    // or FillCapture skips it.
    m_nextPeriod = period + 1;
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) continue;
    const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(period) * length;
    const HRESULT hr = FillCapture(sample, m_sequence, period, start, start + length);
    if (hr == S_OK) {
      ++m_sequence;
      const HRESULT delivered = Deliver(sample);
      sample->Release();
      // Anything but S_OK from downstream ends the loop quietly, with no end of stream or error
      // event from here.
      if (delivered != S_OK) return S_OK;
    } else if (hr == S_FALSE) {
      sample->Release();
    } else {
      sample->Release();
      // The buffer is released and downstream told of the end before the graph hears of the error.
      DeliverEndOfStream();
      m_pLiveSource->NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
  }
}

}  // namespace platform
