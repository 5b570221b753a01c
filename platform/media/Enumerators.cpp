/*
 * Walks a filter's pins or a pin's media types as COM enumerators. Each enumerator holds its
 * source and a position, and asks the source anew at each step instead of keeping a copy, so
 * changes made meanwhile show through. Next hands out pin references or allocated types that the
 * caller must release or free. Clone gives a second enumerator that goes on independently from the
 * same position.
 */
#include "platform/media/Enumerators.h"

#include <new>

#include "platform/media/MediaResults.h"

namespace platform {
namespace {

class CEnumPins final : public CUnknown, public IEnumPins {
 public:
  CEnumPins(CBaseFilter* filter, int position)
      : CUnknown(nullptr, nullptr), m_filter(filter), m_position(position) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (pins == nullptr) return E_POINTER;
    // Without fetched the caller could not learn how many of several came back, so it may be null
    // only for a count of up to 1.
    if (fetched == nullptr && count > 1) return E_INVALIDARG;
    ULONG got = 0;
    while (got < count && m_position < m_filter->GetPinCount()) {
      // The position moves before the null test, so a missing pin is passed over and does not
      // count towards got.
      CBasePin* pin = m_filter->GetPin(m_position++);
      if (pin == nullptr) continue;
      pins[got] = pin;
      pin->AddRef();
      ++got;
    }
    if (fetched != nullptr) *fetched = got;
    // With 3 pins, Next(2) gives 2 and S_OK, and a second Next(2) gives 1 and S_FALSE.
    return got == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(ULONG count) override {
    const int left = m_filter->GetPinCount() - m_position;
    if (static_cast<int>(count) > left) {
      // Goes to the end and no further: at position 1 of 3, Skip(5) moves by 2.
      m_position += left;
      return S_FALSE;
    }
    m_position += static_cast<int>(count);
    return S_OK;
  }

  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }

  HRESULT Clone(IEnumPins** copy) override {
    return MakeComObject<CEnumPins>(IID_IEnumPins, reinterpret_cast<void**>(copy), m_filter.Get(),
                                    m_position);
  }

 private:
  ComPtr<CBaseFilter> m_filter;
  int m_position;
};

class CEnumMediaTypes final : public CUnknown, public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, int position)
      : CUnknown(nullptr, nullptr), m_pin(pin), m_position(position) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (types == nullptr) return E_POINTER;
    if (fetched == nullptr && count > 1) return E_INVALIDARG;
    ULONG got = 0;
    while (got < count) {
      CMediaType type;
      // Any answer but S_OK ends the list, including the success code VFW_S_NO_MORE_ITEMS.
      if (m_pin->GetMediaType(m_position, &type) != S_OK) break;
      ++m_position;
      types[got] = CreateMediaType(&type);
      if (types[got] == nullptr) break;
      ++got;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }

  // The end is found only by asking for a type, so each skipped one is fetched and dropped. With a
  // single type, Skip(2) from the start moves to 1 and answers S_FALSE.
  HRESULT Skip(ULONG count) override {
    for (ULONG i = 0; i < count; ++i) {
      CMediaType type;
      if (m_pin->GetMediaType(m_position, &type) != S_OK) return S_FALSE;
      ++m_position;
    }
    return S_OK;
  }

  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }

  HRESULT Clone(IEnumMediaTypes** copy) override {
    return MakeComObject<CEnumMediaTypes>(IID_IEnumMediaTypes, reinterpret_cast<void**>(copy), m_pin.Get(),
                                          m_position);
  }

 private:
  ComPtr<CBasePin> m_pin;
  int m_position;
};

}  // namespace

HRESULT CreatePinEnumerator(CBaseFilter* filter, IEnumPins** out) {
  return MakeComObject<CEnumPins>(IID_IEnumPins, reinterpret_cast<void**>(out), filter, 0);
}

HRESULT CreateMediaTypeEnumerator(CBasePin* pin, IEnumMediaTypes** out) {
  return MakeComObject<CEnumMediaTypes>(IID_IEnumMediaTypes, reinterpret_cast<void**>(out), pin, 0);
}

}  // namespace platform
