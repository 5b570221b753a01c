#pragma once
// Enumerations of a filter's pins and of a pin's media types, which read their source as they go
// (GetPin, GetMediaType), so pins a filter makes later, or types that change, are seen, each
// holding the filter's reference while it lives; and enumerations of a fixed list of interfaces
// (a graph's filters, a category's device monikers), each item with a reference.
#include <algorithm>
#include <vector>

#include "platform/media/BasePin.h"

namespace platform {

HRESULT CreatePinEnumerator(CBaseFilter* filter, IEnumPins** out);
HRESULT CreateMediaTypeEnumerator(CBasePin* pin, IEnumMediaTypes** out);

// Enum is an enumeration interface (IEnumFilters, IEnumMoniker) of Item interfaces.
template <class Enum, class Item>
class CListEnumerator final : public CUnknown, public Enum {
 public:
  CListEnumerator(std::vector<ComPtr<Item>> items, size_t position)
      : CUnknown(nullptr, nullptr), m_items(std::move(items)), m_position(position) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == Enum::kIid) return GetInterface(static_cast<Enum*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT Next(ULONG count, Item** items, ULONG* fetched) override {
    if (items == nullptr) return E_POINTER;
    ULONG got = 0;
    while (got < count && m_position < m_items.size()) {
      items[got] = m_items[m_position++].Get();
      items[got++]->AddRef();
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = m_items.size() - m_position;
    m_position += std::min<size_t>(left, count);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** copy) override {
    return MakeComObject<CListEnumerator>(Enum::kIid, reinterpret_cast<void**>(copy), m_items, m_position);
  }

 private:
  std::vector<ComPtr<Item>> m_items;
  size_t m_position;
};

template <class Enum, class Item>
HRESULT CreateListEnumerator(std::vector<ComPtr<Item>> items, Enum** out) {
  return MakeComObject<CListEnumerator<Enum, Item>>(Enum::kIid, reinterpret_cast<void**>(out),
                                                    std::move(items), size_t{0});
}

}  // namespace platform
