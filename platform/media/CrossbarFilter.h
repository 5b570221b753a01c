#pragma once
// A crossbar: the filter of an analogue capture card that routes its physical inputs (tuner,
// composite, S-Video...) to its outputs, which lead to the capture filter's analogue input. The
// device layers describe a card's connectors and get the routing done through a hook; the pins
// carry no samples, only the analogue connection.
//
// Rules reproduced:
// - The filter enumerates its input pins first, then its output pins; pin indexes count inputs
//   and outputs apart.
// - CanRoute answers S_OK for a video input to a video output or an audio input to an audio
//   output, S_FALSE otherwise, E_INVALIDARG for an index out of range; Route refuses what
//   CanRoute refuses (E_INVALIDARG out of range, S_FALSE not routable) and records the route.
// - get_IsRoutedTo answers -1 for an output nothing is routed to.
#include <functional>
#include <vector>

#include "platform/media/BasePin.h"
#include "platform/media/CaptureInterfaces.h"
#include "platform/media/PinCategoryProperty.h"

namespace platform {

// A pin of an analogue connection (MEDIATYPE_AnalogVideo). A capture filter's analogue input
// pin tells its category (PIN_CATEGORY_ANALOGVIDEOIN) through its property set.
class CAnalogVideoPin : public CBasePin, public CPinCategoryProperties {
 public:
  CAnalogVideoPin(CBaseFilter* filter, CriticalSection* lock, const OLECHAR* name, PIN_DIRECTION direction,
                  const GUID& category = GUID_NULL);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
};

struct CrossbarConnector {
  LONG physicalType;
  // The index (same direction) of the connector's other medium, -1 when none.
  LONG related = -1;
};

struct CrossbarDescription {
  std::vector<CrossbarConnector> inputs;
  std::vector<CrossbarConnector> outputs;
};

class CCrossbarFilter : public CBaseFilter, public IAMCrossbar {
 public:
  // {5C2E8A41-7B3D-4F16-A9C0-3E8D2B6F1A74}
  static constexpr CLSID kClassId = {
      0x5C2E8A41, 0x7B3D, 0x4F16, {0xA9, 0xC0, 0x3E, 0x8D, 0x2B, 0x6F, 0x1A, 0x74}};
  // Called for every accepted Route; its failure is Route's answer (the route is then not kept).
  using RouteHook = std::function<HRESULT(LONG output, LONG input)>;

  CCrossbarFilter(IUnknown* outer, const CrossbarDescription& description, RouteHook route = nullptr);
  ~CCrossbarFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  HRESULT get_PinCounts(LONG* outputs, LONG* inputs) override;
  HRESULT CanRoute(LONG output, LONG input) override;
  HRESULT Route(LONG output, LONG input) override;
  HRESULT get_IsRoutedTo(LONG output, LONG* input) override;
  HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* physicalType) override;

  // The input pin at index (for connecting crossbars), or null.
  IPin* InputPin(LONG index);
  IPin* OutputPin(LONG index);

 private:
  CriticalSection m_lock;
  CrossbarDescription m_description;
  RouteHook m_route;
  std::vector<CAnalogVideoPin*> m_inputs;
  std::vector<CAnalogVideoPin*> m_outputs;
  std::vector<LONG> m_routedTo;
};

}  // namespace platform
