/*
 * Serves name and id lookups from a caller's member table, read front to back, so the first entry
 * wins when a name or id repeats. The table is held as a span and not copied. MemberNameOf goes
 * through the interface alone, so it works on other ITypeInfo objects too, and it frees the BSTR
 * it is given.
 */
#include "platform/com/TypeInfo.h"

namespace platform {

HRESULT TableTypeInfo::Create(REFIID described, std::span<const MemberName> members, REFIID iid, void** out) {
  return MakeComObject<TableTypeInfo>(iid, out, described, members);
}

HRESULT TableTypeInfo::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_ITypeInfo) return GetInterface(static_cast<ITypeInfo*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TableTypeInfo::GetGuid(GUID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = m_described;
  return S_OK;
}

HRESULT TableTypeInfo::GetIDsOfNames(OLECHAR** names, uint32_t count, MEMBERID* ids) {
  if (names == nullptr || ids == nullptr) return E_INVALIDARG;
  // Filled before the search, so no slot is left unset when the lookup fails.
  for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count == 0) return S_OK;
  for (const MemberName& member : m_members) {
    if (SameMemberName(member.name, names[0])) {
      ids[0] = member.id;
      // Only names[0] is looked up. Two names with a known first one give {member.id,
      // DISPID_UNKNOWN} and DISP_E_UNKNOWNNAME.
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT TableTypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext,
                                        BSTR* helpFile) {
  if (doc) *doc = nullptr;
  if (helpContext) *helpContext = 0;
  if (helpFile) *helpFile = nullptr;
  if (name) *name = nullptr;
  for (const MemberName& member : m_members) {
    if (member.id != id) continue;
    // With a null name the call just tests whether the id exists.
    if (name == nullptr) return S_OK;
    *name = BstrFromUtf8(member.name);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

std::string MemberNameOf(ITypeInfo* info, DISPID id) {
  if (info == nullptr) return {};
  BSTR name = nullptr;
  if (FAILED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr))) return {};
  std::string text = Utf8FromBstr(name);
  SysFreeString(name);
  return text;
}

}  // namespace platform
