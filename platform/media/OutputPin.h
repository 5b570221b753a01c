#pragma once
// Output pins that deliver samples to an IMemInputPin: at connection the pin agrees on an
// allocator with the input pin and sizes its buffers (DecideBufferSize); while the filter is
// active the allocator is committed, and the pin takes buffers from it and delivers them.
//
// Rules reproduced:
// - An input pin without IMemInputPin cannot be connected (VFW_E_NO_TRANSPORT).
// - The allocator is the input pin's (GetAllocator) when DecideBufferSize succeeds with it,
//   else a CMemAllocator of the output pin's own; the input pin is told which (NotifyAllocator).
// - Active commits the allocator, Inactive decommits it, which wakes a blocked GetDeliveryBuffer.
// - Deliver and the Deliver... calls answer VFW_E_NOT_CONNECTED on an unconnected pin.
// - An output pin does not take EndOfStream, BeginFlush or EndFlush (E_UNEXPECTED).
#include "platform/media/BasePin.h"

namespace platform {

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* hr,
                 const OLECHAR* name);
  ~CBaseOutputPin() override;

  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sets the allocator's properties from the input pin's request (properties).
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) = 0;
  // For DecideBufferSize: sets at least `count` buffers of at least `bytes` on the allocator; S_OK
  // when it granted the size, E_FAIL when it gave less.
  static HRESULT AskForBuffers(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& proposed, LONG count,
                               LONG bytes);

  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                    DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // The allocator in use without a reference, or null.
  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);

  IMemAllocator* m_pAllocator = nullptr;
  IMemInputPin* m_pInputPin = nullptr;
};

}  // namespace platform
