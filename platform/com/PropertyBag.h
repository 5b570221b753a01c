#pragma once
// Property bags: named values that a control loads its persisted properties from and saves them
// to, as a web page's PARAM elements reach a control. The bag here keeps its values in memory.
//
// Rules reproduced:
// - Names compare without regard to ASCII case (PARAM names are not case-sensitive).
// - Read with the VARIANT's type set to VT_EMPTY gives the value as stored; with another type it
//   converts the value (text to a number and back, as VariantChangeType does), answering
//   DISP_E_TYPEMISMATCH when it cannot. A name the bag does not hold is E_INVALIDARG.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"

namespace platform {

inline constexpr IID IID_IPropertyBag = {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPersistPropertyBag = {
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Error reports of a load; no object of this layer writes any, callers pass null.
class IErrorLog;

class IPropertyBag : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IPropertyBag;
  virtual HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(const OLECHAR* name, VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};

class IPersistPropertyBag : public IPersist {
 public:
  static constexpr const IID& kIid = IID_IPersistPropertyBag;
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};

class MemoryPropertyBag final : public CUnknown, public IPropertyBag {
 public:
  // A new, empty bag; null when memory runs out.
  static ComPtr<MemoryPropertyBag> Create();

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) override;
  HRESULT Write(const OLECHAR* name, VARIANT* value) override;

  // Stores text under a UTF-8 name, as a PARAM element gives it.
  HRESULT SetText(std::string_view name, std::string_view utf8);
  // The names held, in the order they were first written.
  std::vector<std::string> Names() const;

 private:
  MemoryPropertyBag() : CUnknown(nullptr, nullptr) {}
  HRESULT Store(std::string name, const VARIANT& value);

  struct Entry {
    std::string name;
    Variant value;
  };

  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;
};

}  // namespace platform
