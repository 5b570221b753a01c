/*
 * An in-memory property bag: a list of name and value pairs guarded by one mutex. Write and
 * SetText both end in Store, which replaces or appends an entry, while Read searches the same list
 * and copies or converts the value for the caller. Names are held as UTF-8, so the UTF-16 names of
 * the interface calls are converted before any comparison.
 */
#include "platform/com/PropertyBag.h"

#include <new>

#include "platform/core/Utf16.h"

namespace platform {
namespace {

std::string NameOf(const OLECHAR* name) {
  size_t length = 0;
  while (name[length] != 0) ++length;
  return Utf16ToUtf8(std::u16string_view(name, length));
}

// Folds a to z by subtracting 32 ('a' 97 becomes 'A' 65); all other bytes must match exactly, so
// accented letters stay case-sensitive.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ComPtr<MemoryPropertyBag> MemoryPropertyBag::Create() {
  return ComPtr<MemoryPropertyBag>(new (std::nothrow) MemoryPropertyBag());
}

HRESULT MemoryPropertyBag::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT MemoryPropertyBag::Read(const OLECHAR* name, VARIANT* value, IErrorLog*) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  const std::string wanted = NameOf(name);
  std::lock_guard<std::mutex> hold(m_lock);
  for (const Entry& entry : m_entries) {
    if (!SameName(entry.name, wanted)) continue;
    // The type in value is an input, so the caller must set it before the call.
    if (value->vt == VT_EMPTY) return VariantCopy(value, entry.value.Get());
    return VariantChangeType(value, entry.value.Get(), value->vt);
  }
  return E_INVALIDARG;
}

HRESULT MemoryPropertyBag::Write(const OLECHAR* name, VARIANT* value) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  return Store(NameOf(name), *value);
}

HRESULT MemoryPropertyBag::SetText(std::string_view name, std::string_view utf8) {
  Variant text(utf8);
  // The constructor returns no result, so a null BSTR is how a failed allocation shows.
  if (text.Get()->bstrVal == nullptr) return E_OUTOFMEMORY;
  return Store(std::string(name), *text.Get());
}

HRESULT MemoryPropertyBag::Store(std::string name, const VARIANT& value) {
  // Copying before taking the lock means a failed copy leaves the bag unchanged.
  Variant copy;
  const HRESULT hr = VariantCopy(copy.Get(), &value);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> hold(m_lock);
  for (Entry& entry : m_entries) {
    if (SameName(entry.name, name)) {
      // The entry keeps its place and first spelling: after writes to "Src" and then "SRC", Names
      // still gives "Src".
      entry.value = copy;
      return S_OK;
    }
  }
  m_entries.push_back({std::move(name), copy});
  return S_OK;
}

std::vector<std::string> MemoryPropertyBag::Names() const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<std::string> names;
  for (const Entry& entry : m_entries) names.push_back(entry.name);
  return names;
}

}  // namespace platform
