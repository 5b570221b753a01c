#pragma once
// The base of every pin: connection with its handshake, the media type agreed, segments and the
// pin's state hooks. A pin has its own interfaces but no life of its own: its references are the
// filter's. Derived pins say which types they accept (CheckMediaType) and offer (GetMediaType).
//
// Rules reproduced:
// - Connect (output side) and ReceiveConnection (input side) need a stopped filter
//   (VFW_E_NOT_STOPPED) and an unconnected pin (VFW_E_ALREADY_CONNECTED); pins of the same
//   direction refuse each other (VFW_E_INVALID_DIRECTION).
// - A type is accepted only when CheckMediaType answers S_OK: S_FALSE counts as refusal.
// - Connect with a complete type tries only that type (VFW_E_TYPE_NOT_ACCEPTED when refused).
//   Otherwise it tries the input pin's types, then its own, skipping those that do not fit the
//   partial type given; the first that both pins accept wins. None: VFW_E_NO_ACCEPTABLE_TYPES,
//   or the failure of the last pin that refused for another reason (a failed CompleteConnect).
// - Disconnect breaks this side only: S_OK, S_FALSE when not connected, VFW_E_NOT_STOPPED while
//   the filter is active.
// - ConnectedTo and ConnectionMediaType answer VFW_E_NOT_CONNECTED on an unconnected pin.
// - QueryId is the pin's name; QueryAccept answers S_OK or S_FALSE.
// - GetMediaType(position) enumerates the offered types: VFW_S_NO_MORE_ITEMS past the last,
//   E_INVALIDARG for a negative position.
#include <string>

#include "platform/com/Unknown.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/MediaType.h"

namespace platform {

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  // name: the pin's name and id. lock: usually the filter lock.
  CBasePin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* hr,
           const OLECHAR* name, PIN_DIRECTION direction);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  // The filter's reference count.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryId(OLECHAR** id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IQualityControl: a pin passes nothing on.
  HRESULT Notify(IBaseFilter* self, Quality quality) override;
  HRESULT SetSink(IQualityControl* sink) override;

  // S_OK when the pin accepts the type.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  // The type offered at position (S_OK), VFW_S_NO_MORE_ITEMS past the last, E_INVALIDARG below 0.
  virtual HRESULT GetMediaType(int position, CMediaType* type);

  // State hooks, called by the filter for connected pins.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME start);

  bool IsConnected() const { return m_Connected != nullptr; }
  // The connected pin without a reference, or null.
  IPin* GetConnected() const { return m_Connected; }
  bool IsStopped() const { return m_pFilter->IsStopped(); }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  const std::u16string& Name() const { return m_pName; }
  PIN_DIRECTION Direction() const { return m_dir; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  // Connection steps a derived pin may extend.
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT SetMediaType(const CMediaType* type);
  virtual HRESULT CompleteConnect(IPin* receivePin);
  virtual HRESULT BreakConnect() { return S_OK; }
  // Chooses and tries the connection types (see the rules above).
  virtual HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partial);
  HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
  HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);

  CBaseFilter* m_pFilter;
  CriticalSection* m_pLock;
  std::u16string m_pName;
  PIN_DIRECTION m_dir;
  IPin* m_Connected = nullptr;
  CMediaType m_mt;
  // The current segment; NewSegment arrives on the streaming thread.
  std::atomic<REFERENCE_TIME> m_tStart{0};
  std::atomic<REFERENCE_TIME> m_tStop{INT64_MAX};
  std::atomic<double> m_dRate{1.0};
  std::atomic<bool> m_bRunTimeError{false};

 private:
  void ReleaseConnection();
};

}  // namespace platform
