#pragma once
// Input pins: CBaseInputPin receives samples over IMemInputPin and keeps the allocator the
// upstream pin chose; CRenderedInputPin is the input of a renderer, which tells the graph when
// its stream has ended.
//
// Rules reproduced:
// - Receive, and EndOfStream of a rendered pin, first check the streaming state: not connected
//   VFW_E_NOT_CONNECTED, stopped VFW_E_WRONG_STATE, flushing S_FALSE, after a run-time error
//   VFW_E_RUNTIME_ERROR.
// - A sample carrying a media type the pin refuses is VFW_E_INVALIDMEDIATYPE; the pin then
//   counts a run-time error, ends its stream and reports EC_ERRORABORT. An accepted type becomes
//   the pin's type.
// - BeginFlush sets the flushing state, EndFlush clears it and the run-time error.
// - A rendered pin reports EC_COMPLETE (parameter 2: the filter) once per run: at its end of
//   stream while running, or when Run finds the stream already ended. Activation and EndFlush
//   clear the end of stream.
#include "platform/media/BasePin.h"

namespace platform {

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* hr,
                const OLECHAR* name);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IMemInputPin.
  // The allocator the upstream pin may use: the one it chose before, else a new CMemAllocator.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }

  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT Inactive() override;

  // S_OK while samples may be taken (see the rules above).
  virtual HRESULT CheckStreaming();
  bool IsFlushing() const { return m_bFlushing; }
  bool IsReadOnly() const { return m_bReadOnly; }

 protected:
  HRESULT BreakConnect() override;

  IMemAllocator* m_pAllocator = nullptr;
  std::atomic<bool> m_bFlushing{false};
  bool m_bReadOnly = false;
};

class CRenderedInputPin : public CBaseInputPin {
 public:
  CRenderedInputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* hr,
                    const OLECHAR* name);

  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME start) override;

 protected:
  void DoCompleteHandling();

  std::atomic<bool> m_bAtEndOfStream{false};
  std::atomic<bool> m_bCompleteNotified{false};
};

}  // namespace platform
