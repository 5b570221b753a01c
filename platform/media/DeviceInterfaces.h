#pragma once
// Device enumeration: the system device enumerator hands out, per category, an enumeration of
// monikers; each moniker binds to the device's filter or to a property bag that holds its
// "FriendlyName". Monikers also name objects in the running object table.
#include "platform/com/PropertyBag.h"
#include "platform/media/FilterInterfaces.h"

namespace platform {

inline constexpr IID IID_ICreateDevEnum = {
    0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Bind contexts are not used by any moniker here; callers pass null.
class IBindCtx;

class IMoniker : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IMoniker;
  // A new object of what the moniker names, asked for iid.
  virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
  // The object's storage; device monikers answer IID_IPropertyBag.
  virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
  // The moniker's text, a task-allocator copy the caller frees.
  virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, OLECHAR** name) = 0;

 protected:
  ~IMoniker() = default;
};

class IEnumMoniker : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IEnumMoniker;
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** copy) = 0;

 protected:
  ~IEnumMoniker() = default;
};

class ICreateDevEnum : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ICreateDevEnum;
  // S_OK with an enumeration of the category's devices, or S_FALSE and null when it has none.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** devices, DWORD flags) = 0;

 protected:
  ~ICreateDevEnum() = default;
};

}  // namespace platform
