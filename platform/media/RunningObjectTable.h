#pragma once
// The process's running object table: objects registered under a moniker, so that inspection
// tools can find them (the capture graph registers its filter graph there). Item monikers name
// them with a delimiter and an item text ("!FilterGraph ...").
//
// Rules reproduced:
// - Register holds a reference to the object until Revoke; cookies are never 0. Revoke of an
//   unknown cookie is E_INVALIDARG.
// - IsRunning answers S_OK when an object is registered under a moniker of the same display
//   name, else S_FALSE.
#include "platform/media/DeviceInterfaces.h"

namespace platform {

inline constexpr IID IID_IRunningObjectTable = {0x00000010, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;

class IRunningObjectTable : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IRunningObjectTable;
  virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
  virtual HRESULT Revoke(DWORD cookie) = 0;
  virtual HRESULT IsRunning(IMoniker* name) = 0;
  // The object registered under the name, with a reference; MK_E_UNAVAILABLE when none.
  virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;

 protected:
  ~IRunningObjectTable() = default;
};

inline constexpr HRESULT MK_E_UNAVAILABLE = MakeFailure(0x800401E3);

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);
// A moniker whose display name is delimiter followed by item.
HRESULT CreateItemMoniker(const OLECHAR* delimiter, const OLECHAR* item, IMoniker** moniker);

}  // namespace platform
