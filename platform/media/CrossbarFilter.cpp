/*
 * Models a crossbar as two lists of connectors with one pin per connector, and keeps for each
 * output the input last routed to it. Route checks the pair with CanRoute, lets the hook switch
 * the device and only then records the input, which get_IsRoutedTo reads back. The connector lists
 * and pins are fixed at construction, so just the route table is guarded by m_lock here. GetPin
 * numbers inputs and outputs in one sequence, while the crossbar calls index each side from 0.
 */
#include "platform/media/CrossbarFilter.h"

#include <new>
#include <string>

#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"

namespace platform {
namespace {

constexpr LONG kFirstAudioConnector = 4096;

// A type of 4095 still counts as video, 4096 as audio.
bool IsVideo(LONG physicalType) { return physicalType < kFirstAudioConnector; }

// Widens byte by byte, which is right only for ASCII prefixes: "In" and 0 give "In0".
std::u16string PinName(const char* prefix, size_t index) {
  std::u16string name;
  for (const char* c = prefix; *c != 0; ++c) name.push_back(static_cast<char16_t>(*c));
  for (char c : std::to_string(index)) name.push_back(static_cast<char16_t>(c));
  return name;
}

}  // namespace

CAnalogVideoPin::CAnalogVideoPin(CBaseFilter* filter, CriticalSection* lock, const OLECHAR* name,
                                 PIN_DIRECTION direction, const GUID& category)
    : CBasePin("analogue pin", filter, lock, nullptr, name, direction), CPinCategoryProperties(category) {}

HRESULT CAnalogVideoPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // A pin without a category, as the crossbar's own pins are, leaves a property set request to the
  // base.
  if (iid == IID_IKsPropertySet && PinCategoryValue() != GUID_NULL)
    return GetInterface(static_cast<IKsPropertySet*>(this), out);
  return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CAnalogVideoPin::CheckMediaType(const CMediaType* type) {
  // Only the major type is compared, so any analogue video standard is accepted although
  // GetMediaType offers a single one.
  return type->majortype == MEDIATYPE_AnalogVideo ? S_OK : S_FALSE;
}

HRESULT CAnalogVideoPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  // This is a success code, so callers must compare with S_OK to find the end of the list.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = CMediaType(MEDIATYPE_AnalogVideo);
  type->SetSubtype(&MEDIASUBTYPE_AnalogVideo_NTSC_M);
  type->SetFormatType(&FORMAT_AnalogVideo);
  return S_OK;
}

CCrossbarFilter::CCrossbarFilter(IUnknown* outer, const CrossbarDescription& description, RouteHook route)
    : CBaseFilter("crossbar", outer, &m_lock, kClassId),
      m_description(description),
      m_route(std::move(route)),
      m_routedTo(description.outputs.size(), -1) {
  // A failed allocation leaves a null entry in the list, so later pins keep their indexes and
  // GetPin answers null for that one.
  for (size_t i = 0; i < description.inputs.size(); ++i)
    m_inputs.push_back(new (std::nothrow)
                           CAnalogVideoPin(this, &m_lock, PinName("In", i).c_str(), PINDIR_INPUT));
  for (size_t i = 0; i < description.outputs.size(); ++i)
    m_outputs.push_back(new (std::nothrow)
                            CAnalogVideoPin(this, &m_lock, PinName("Out", i).c_str(), PINDIR_OUTPUT));
}

CCrossbarFilter::~CCrossbarFilter() {
  for (CAnalogVideoPin* pin : m_inputs) delete pin;
  for (CAnalogVideoPin* pin : m_outputs) delete pin;
}

HRESULT CCrossbarFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAMCrossbar) return GetInterface(static_cast<IAMCrossbar*>(this), out);
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

int CCrossbarFilter::GetPinCount() { return static_cast<int>(m_inputs.size() + m_outputs.size()); }

CBasePin* CCrossbarFilter::GetPin(int n) {
  if (n < 0) return nullptr;
  const auto index = static_cast<size_t>(n);
  if (index < m_inputs.size()) return m_inputs[index];
  // The subtraction cannot wrap, since index is at least m_inputs.size() here. With 3 inputs and 2
  // outputs, 3 gives the first output, 4 the second and 5 null.
  if (index - m_inputs.size() < m_outputs.size()) return m_outputs[index - m_inputs.size()];
  return nullptr;
}

IPin* CCrossbarFilter::InputPin(LONG index) {
  return index >= 0 && static_cast<size_t>(index) < m_inputs.size() ? m_inputs[static_cast<size_t>(index)]
                                                                    : nullptr;
}

IPin* CCrossbarFilter::OutputPin(LONG index) {
  return index >= 0 && static_cast<size_t>(index) < m_outputs.size() ? m_outputs[static_cast<size_t>(index)]
                                                                     : nullptr;
}

HRESULT CCrossbarFilter::get_PinCounts(LONG* outputs, LONG* inputs) {
  if (outputs == nullptr || inputs == nullptr) return E_POINTER;
  *outputs = static_cast<LONG>(m_description.outputs.size());
  *inputs = static_cast<LONG>(m_description.inputs.size());
  return S_OK;
}

HRESULT CCrossbarFilter::CanRoute(LONG output, LONG input) {
  if (output < 0 || static_cast<size_t>(output) >= m_description.outputs.size() || input < 0 ||
      static_cast<size_t>(input) >= m_description.inputs.size())
    return E_INVALIDARG;
  const bool videoIn = IsVideo(m_description.inputs[static_cast<size_t>(input)].physicalType);
  const bool videoOut = IsVideo(m_description.outputs[static_cast<size_t>(output)].physicalType);
  // S_FALSE passes SUCCEEDED, so callers must test for S_OK, as Route does.
  return videoIn == videoOut ? S_OK : S_FALSE;
}

HRESULT CCrossbarFilter::Route(LONG output, LONG input) {
  const HRESULT allowed = CanRoute(output, input);
  if (allowed != S_OK) return allowed;
  if (m_route) {
    // Called without m_lock, so a slow device does not hold up other users of the lock. On failure
    // the output's earlier route stays on record.
    const HRESULT hr = m_route(output, input);
    if (FAILED(hr)) return hr;
  }
  ScopedLock hold(m_lock);
  // An output has one input, so this replaces the earlier one; the same input may serve several
  // outputs.
  m_routedTo[static_cast<size_t>(output)] = input;
  return S_OK;
}

HRESULT CCrossbarFilter::get_IsRoutedTo(LONG output, LONG* input) {
  if (input == nullptr) return E_POINTER;
  // The size can be read without the lock because the table never grows or shrinks after
  // construction.
  if (output < 0 || static_cast<size_t>(output) >= m_routedTo.size()) return E_INVALIDARG;
  ScopedLock hold(m_lock);
  *input = m_routedTo[static_cast<size_t>(output)];
  return S_OK;
}

HRESULT CCrossbarFilter::get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* physicalType) {
  if (related == nullptr || physicalType == nullptr) return E_POINTER;
  const std::vector<CrossbarConnector>& side = isInput ? m_description.inputs : m_description.outputs;
  if (index < 0 || static_cast<size_t>(index) >= side.size()) return E_INVALIDARG;
  *related = side[static_cast<size_t>(index)].related;
  *physicalType = side[static_cast<size_t>(index)].physicalType;
  return S_OK;
}

}  // namespace platform
