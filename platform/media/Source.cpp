/*
 * Implements a filter that owns its output pins and the worker thread of each pin. Activation
 * creates the thread and sends it the init and pause commands; from then on it takes buffers, has
 * them filled and delivers them until a command or the stream's end stops it. Each command blocks
 * its sender until the thread replies, so both sides rely on every command getting exactly one
 * reply. Pin list and state changes share the filter's state lock.
 */
#include "platform/media/Source.h"

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaResults.h"

namespace platform {

// The base is constructed before m_cStateLock, so it can only be given the lock's address here.
CSource::CSource(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT*, ModuleLockCount* module)
    : CBaseFilter(objectName, outer, &m_cStateLock, clsid, module) {}

// Each deleted pin takes itself out of m_paStreams through RemovePin, which is what makes the loop
// end.
CSource::~CSource() {
  while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
  ScopedLock hold(m_cStateLock);
  return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
  ScopedLock hold(m_cStateLock);
  if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
  return m_paStreams[static_cast<size_t>(n)];
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  ScopedLock hold(m_cStateLock);
  m_paStreams.push_back(pin);
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  ScopedLock hold(m_cStateLock);
  auto found = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
  if (found == m_paStreams.end()) return S_FALSE;
  m_paStreams.erase(found);
  return S_OK;
}

int CSource::FindPinNumber(IPin* pin) {
  ScopedLock hold(m_cStateLock);
  for (size_t i = 0; i < m_paStreams.size(); ++i)
    if (static_cast<IPin*>(m_paStreams[i]) == pin) return static_cast<int>(i);
  return kPinNotFound;
}

CSourceStream::CSourceStream(const char* objectName, HRESULT* hr, CSource* filter, const OLECHAR* pinName)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), hr, pinName), m_pSourceFilter(filter) {
  filter->AddPin(this);
}

CSourceStream::~CSourceStream() { m_pSourceFilter->RemovePin(this); }

// Only looks at a waiting command; it stays pending until someone calls Reply.
bool CSourceStream::CheckRequest(Command* command) {
  DWORD request = 0;
  if (!CAMThread::CheckRequest(&request)) return false;
  if (command != nullptr) *command = static_cast<Command>(request);
  return true;
}

// Pausing an already active filter gives S_FALSE, and an unconnected pin gets no thread. Init
// returns what OnThreadCreate answered; Pause returns before the first buffer is taken, because
// the thread replies before entering the loop.
HRESULT CSourceStream::Active() {
  ScopedLock hold(*m_pSourceFilter->pStateLock());
  if (m_pSourceFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (!Create()) return E_FAIL;
  // The thread holds the filter for as long as it runs; see OnThreadExit.
  m_pSourceFilter->AddRef();
  hr = Init();
  if (FAILED(hr)) return hr;
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  ScopedLock hold(*m_pSourceFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first, so that a thread waiting for a buffer wakes up and sees the stop.
  const HRESULT hr = CBaseOutputPin::Inactive();
  if (ThreadExists()) {
    // Stop has to precede Exit: the delivery loop answers CMD_EXIT with E_UNEXPECTED and carries
    // on, so only a thread already back in ThreadProc can be ended.
    Stop();
    Exit();
    Close();
  }
  return hr;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(type);
}

// A derived pin overrides this or the version with a position; CheckMediaType relies on this one
// and refuses every type while it fails.
HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
  CMediaType offered;
  if (GetMediaType(&offered) != S_OK) return E_FAIL;
  return offered == *type ? S_OK : E_INVALIDARG;
}

DWORD CSourceStream::ThreadProc() {
  Command command;
  do {
    command = GetRequest();
    if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (command != CMD_INIT);
  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    // Cleans up before replying, so when Init reports the failure OnThreadDestroy has already run.
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);
  do {
    command = GetRequest();
    switch (command) {
      // The reply to CMD_EXIT goes out before OnThreadDestroy, so the sender may go on while that
      // still runs.
      case CMD_EXIT:
      case CMD_STOP: Reply(S_OK); break;
      case CMD_RUN:
      case CMD_PAUSE:
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      default: Reply(static_cast<DWORD>(E_NOTIMPL)); break;
    }
  } while (command != CMD_EXIT);
  OnThreadDestroy();
  return 0;
}

void CSourceStream::OnThreadExit() { m_pSourceFilter->Release(); }

// The inner loop produces samples while no command waits; the outer one resumes it after a run or
// pause. Every way out leads back to ThreadProc, which waits for the next command.
HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        SleepMs(1);
        // Goes back through CheckRequest, so a stop is noticed even when no buffer can be had.
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        m_pSourceFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
  } while (ContinueAfterCommand(command));
  return S_FALSE;
}

// CMD_STOP is left unanswered on purpose: it stays pending, and ThreadProc replies once the loop
// has returned. The caller of Stop can thus count on delivery having ended.
bool CSourceStream::ContinueAfterCommand(Command command) {
  if (command == CMD_STOP) return false;
  Reply(command == CMD_RUN || command == CMD_PAUSE ? S_OK : static_cast<DWORD>(E_UNEXPECTED));
  return true;
}

}  // namespace platform
