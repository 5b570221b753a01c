/*
 * Turns the device entries listed for a category into monikers and wraps them in an enumerator.
 * CreateClassEnumerator takes the list once, so devices added later appear only in a new
 * enumeration. Each moniker carries its own copy of the entry; no filter is made until
 * BindToObject calls the entry's create function, and BindToStorage gives the name without making
 * one.
 */
#include "platform/media/DeviceEnumerator.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/TaskMemory.h"
#include "platform/core/Utf16.h"
#include "platform/media/Enumerators.h"

namespace platform {
namespace {

class CDeviceMoniker final : public CUnknown, public IMoniker {
 public:
  CDeviceMoniker(REFCLSID category, DeviceEntry entry)
      : CUnknown(nullptr, nullptr), m_category(category), m_entry(std::move(entry)) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An entry may come without a create function, and calling an empty std::function would throw.
    if (!m_entry.create) return E_FAIL;
    return m_entry.create(iid, out);
  }

  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IPropertyBag) return E_NOINTERFACE;
    // A fresh bag for each call, so what one caller writes to it does not reach the entry or other
    // callers.
    ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::Create();
    if (!bag) return E_OUTOFMEMORY;
    if (m_entry.hasFriendlyName) {
      const HRESULT hr = bag->SetText("FriendlyName", m_entry.friendlyName);
      if (FAILED(hr)) return hr;
    }
    return bag->QueryInterface(iid, out);
  }

  HRESULT GetDisplayName(IBindCtx*, IMoniker*, OLECHAR** name) override {
    if (name == nullptr) return E_POINTER;
    // Built from category and name alone, so two devices of one category with the same name get
    // the same text. The name goes in even when hasFriendlyName is false.
    const std::u16string text =
        Utf8ToUtf16("@device:" + GuidToString(m_category) + "\\" + m_entry.friendlyName);
    *name = CoTaskMemCopyText(text);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  CLSID m_category;
  DeviceEntry m_entry;
};

}  // namespace

HRESULT CreateDeviceMoniker(REFCLSID category, const DeviceEntry& entry, IMoniker** out) {
  return MakeComObject<CDeviceMoniker>(IID_IMoniker, reinterpret_cast<void**>(out), category, entry);
}

HRESULT CSystemDeviceEnum::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CSystemDeviceEnum, false>(outer, iid, out);
}

HRESULT CSystemDeviceEnum::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CSystemDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** devices, DWORD) {
  if (devices == nullptr) return E_POINTER;
  *devices = nullptr;
  std::vector<ComPtr<IMoniker>> monikers;
  for (const DeviceEntry& entry : ListDevices(category)) {
    ComPtr<IMoniker> moniker;
    const HRESULT hr = CreateDeviceMoniker(category, entry, moniker.Out());
    // One failure gives up the whole enumeration; the monikers made so far are released with the
    // vector, and *devices stays null.
    if (FAILED(hr)) return hr;
    monikers.push_back(moniker);
  }
  if (monikers.empty()) return S_FALSE;
  return CreateListEnumerator(std::move(monikers), devices);
}

}  // namespace platform
