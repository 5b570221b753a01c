#pragma once
// Type information, as little of it as hosts use here: the names of an interface's members by
// dispatch id, so that a host can print the events a control fires by name. A control hands out
// the type information of its default event interface through IProvideClassInfo::GetClassInfo.
//
// Rules reproduced:
// - GetDocumentation with a member id gives that member's name; an id the interface does not
//   have is TYPE_E_ELEMENTNOTFOUND. The other outputs (doc string, help context, help file) are
//   not kept: they are cleared when asked for.
// - GetIDsOfNames compares names without regard to ASCII case, as IDispatch does.
#include <cstdint>
#include <span>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"

namespace platform {

inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeFailure(0x8002802B);

using MEMBERID = DISPID;

class ITypeInfo : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ITypeInfo;
  // The interface's id.
  virtual HRESULT GetGuid(GUID* iid) = 0;
  virtual HRESULT GetIDsOfNames(OLECHAR** names, uint32_t count, MEMBERID* ids) = 0;
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext,
                                   BSTR* helpFile) = 0;

 protected:
  ~ITypeInfo() = default;
};

// One member's dispatch id and name.
struct MemberName {
  DISPID id;
  const char* name;
};

// Type information over a static table of member names (which must outlive it).
class TableTypeInfo final : public CUnknown, public ITypeInfo {
 public:
  // A new object answering iid; E_OUTOFMEMORY.
  static HRESULT Create(REFIID described, std::span<const MemberName> members, REFIID iid, void** out);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT GetGuid(GUID* iid) override;
  HRESULT GetIDsOfNames(OLECHAR** names, uint32_t count, MEMBERID* ids) override;
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext,
                           BSTR* helpFile) override;

  // Use Create.
  TableTypeInfo(REFIID described, std::span<const MemberName> members)
      : CUnknown(nullptr, nullptr), m_described(described), m_members(members) {}

 private:
  const IID m_described;
  const std::span<const MemberName> m_members;
};

// The name of member id through info, or "" when info is null or does not know it.
std::string MemberNameOf(ITypeInfo* info, DISPID id);

}  // namespace platform
