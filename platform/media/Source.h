#pragma once
// Push sources: CSource is a filter whose output pins are CSourceStreams, each with a streaming
// thread that fills buffers and delivers them downstream while the filter is active.
//
// The stream's thread, created when the filter pauses (Active) and ended when it stops
// (Inactive), answers commands: CMD_INIT once, then CMD_PAUSE or CMD_RUN start the delivery loop
// (DoBufferProcessingLoop), CMD_STOP ends it and CMD_EXIT ends the thread. The delivery loop,
// which a derived pin may replace:
// - starts with OnThreadStartPlay, then repeats until a command comes: takes a buffer
//   (GetDeliveryBuffer; on failure it waits 1 ms and tries again), fills it (FillBuffer) and
//   delivers it;
// - FillBuffer S_FALSE: delivers end of stream and ends the loop; a failure: delivers end of
//   stream, reports EC_ERRORABORT with the failure and ends the loop;
// - a delivery that is not S_OK (a downstream pin stopped, flushing or gone) ends the loop;
// - a run or pause command is answered and the loop goes on; a stop command ends it; any other
//   command is answered E_UNEXPECTED.
// The thread holds a reference to its filter while it runs.
#include <vector>

#include "platform/media/AMThread.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/OutputPin.h"

namespace platform {

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* hr = nullptr,
          ModuleLockCount* module = nullptr);
  // Deletes the pins that are still there.
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Pins add and remove themselves (CSourceStream's constructor and destructor).
  HRESULT AddPin(CSourceStream* pin);
  HRESULT RemovePin(CSourceStream* pin);
  // The pin's index, or kPinNotFound when it is none of this filter's.
  static constexpr int kPinNotFound = -1;
  int FindPinNumber(IPin* pin);

  CriticalSection* pStateLock() { return &m_cStateLock; }

 protected:
  CriticalSection m_cStateLock;
  std::vector<CSourceStream*> m_paStreams;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

  CSourceStream(const char* objectName, HRESULT* hr, CSource* filter, const OLECHAR* pinName);
  ~CSourceStream() override;

  using CBaseOutputPin::Run;
  // Commands to the thread; each answers the thread's reply.
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  bool CheckRequest(Command* command);

  // Creates the thread and starts delivering (paused); ends it (stopped).
  HRESULT Active() override;
  HRESULT Inactive() override;

  // The pin offers GetMediaType(CMediaType*) at position 0 and accepts only that type.
  HRESULT GetMediaType(int position, CMediaType* type) override;
  virtual HRESULT GetMediaType(CMediaType* type);
  HRESULT CheckMediaType(const CMediaType* type) override;

 protected:
  // Fills a buffer: S_OK to deliver it, S_FALSE at the end of the stream, a failure to abort.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  virtual HRESULT DoBufferProcessingLoop();
  // Answers a command that came while delivering: run and pause are acknowledged and the loop goes
  // on (true); stop ends the loop (false) and is answered by the thread afterwards; anything else
  // is answered E_UNEXPECTED and the loop goes on.
  bool ContinueAfterCommand(Command command);

  DWORD ThreadProc() override;
  void OnThreadExit() override;

  CSource* m_pSourceFilter;
};

}  // namespace platform
