/*
 * Serves COM classes out of a table of templates and keeps that table's registry entries. A class
 * id found in the table yields a class factory bound to the matching entry, and the factory calls
 * the entry's creator function for new objects. Registration walks the same table into one list of
 * keys, which is then either written or removed. The factory holds a bare pointer into the table,
 * so the table has to outlive the factories made from it.
 */
#include "platform/media/FactoryTemplate.h"

#include <vector>

#include "platform/com/Registration.h"
#include "platform/core/Utf16.h"
#include "platform/media/MediaGuids.h"

namespace platform {
namespace {

class CTemplateClassFactory final : public CUnknown, public IClassFactory {
 public:
  CTemplateClassFactory(const CFactoryTemplate* factoryTemplate, ModuleLockCount* module)
      : CUnknown(nullptr, nullptr), m_template(factoryTemplate), m_module(module) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // With an outer object only IUnknown may be asked for, as the outer needs the inner object's
    // own, non-delegating unknown to control its lifetime.
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    CUnknown* object = m_template->m_lpfnNew(outer, &hr);
    if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // This temporary reference keeps the object alive across the query. After a successful query
    // out holds its own reference; if the creator or the query failed, the release below is the
    // last one and destroys the object.
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(iid, out);
    object->NonDelegatingRelease();
    return hr;
  }

  HRESULT LockServer(bool lock) override {
    if (m_module != nullptr) {
      if (lock)
        m_module->Lock();
      else
        m_module->Unlock();
    }
    return S_OK;
  }

 private:
  const CFactoryTemplate* m_template;
  ModuleLockCount* m_module;
};

std::string ClassKey(const CFactoryTemplate& t) { return "CLSID\\" + GuidToString(*t.m_ClsID); }

std::string InstanceKey(const CFactoryTemplate& t) {
  return "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + GuidToString(*t.m_ClsID);
}

}  // namespace

HRESULT GetTemplateClassObject(std::span<const CFactoryTemplate> templates, ModuleLockCount* module,
                               REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const CFactoryTemplate& t : templates)
    if (*t.m_ClsID == clsid) return MakeComObject<CTemplateClassFactory>(iid, out, &t, module);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterFilterTemplates(std::span<const CFactoryTemplate> templates, const std::string& modulePath,
                                bool doRegister) {
  // CLSID is shared with the classes of other servers, hence NoRemove, while the keys under it
  // belong to these templates.
  std::vector<RegistryScriptKey> keys = {{"CLSID", KeyRemoval::NoRemove, {}}};
  for (const CFactoryTemplate& t : templates) {
    const std::string name = Utf16ToUtf8(t.m_Name != nullptr ? t.m_Name : u"");
    keys.push_back({ClassKey(t), KeyRemoval::ForceRemove, {{"", name}}});
    keys.push_back({ClassKey(t) + "\\InprocServer32",
                    KeyRemoval::Remove,
                    {{"", modulePath}, {"ThreadingModel", "Both"}}});
    if (t.m_pAMovieSetup_Filter != nullptr) {
      // The filter list shows the filter's own name, which may differ from the template's.
      const OLECHAR* filterName = t.m_pAMovieSetup_Filter->strName;
      const std::string friendly = filterName != nullptr ? Utf16ToUtf8(filterName) : name;
      keys.push_back({InstanceKey(t),
                      KeyRemoval::ForceRemove,
                      {{"FriendlyName", friendly}, {"CLSID", GuidToString(*t.m_ClsID)}}});
    }
  }
  if (!doRegister) return UnregisterScript(HKEY_CLASSES_ROOT, keys);
  HRESULT hr = RegisterScript(HKEY_CLASSES_ROOT, keys);
  if (FAILED(hr)) return hr;
  // Merit is a DWORD while the values in the list above are strings, so it gets a second pass,
  // after RegisterScript has made the Instance keys opened here.
  for (const CFactoryTemplate& t : templates) {
    if (t.m_pAMovieSetup_Filter == nullptr) continue;
    ScopedKey key;
    LONG result = RegOpenKeyEx(HKEY_CLASSES_ROOT, InstanceKey(t), KEY_SET_VALUE, key.Out());
    if (result == ERROR_SUCCESS) result = RegSetDword(key.Get(), "Merit", t.m_pAMovieSetup_Filter->dwMerit);
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  }
  return S_OK;
}

}  // namespace platform
