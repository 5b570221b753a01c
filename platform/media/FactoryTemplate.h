#pragma once
// What an in-process server tells about the filters it serves: a factory template per class (its
// name, class id, creator and filter description), the class factories DllGetClassObject hands
// out from the templates, and the registry entries DllRegisterServer writes for them.
#include <span>
#include <string>

#include "platform/com/Unknown.h"
#include "platform/media/FilterInterfaces.h"

namespace platform {

inline constexpr DWORD MERIT_PREFERRED = 0x800000;
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;

struct AMOVIESETUP_MEDIATYPE {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};

struct AMOVIESETUP_PIN {
  const OLECHAR* strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const OLECHAR* strConnectsToPin;
  UINT nMediaTypes;
  const AMOVIESETUP_MEDIATYPE* lpMediaType;
};

struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const OLECHAR* strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
};

// Makes a new object (outer: the controlling unknown, or null); *hr may report a failure of the
// construction, after which the object is deleted again.
using LPFNNewCOMObject = CUnknown* (*)(IUnknown* outer, HRESULT* hr);

struct CFactoryTemplate {
  const OLECHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;
};

// DllGetClassObject over the templates: a class factory of the template with the class id, or
// CLASS_E_CLASSNOTAVAILABLE. Objects the factories make count in module.
HRESULT GetTemplateClassObject(std::span<const CFactoryTemplate> templates, ModuleLockCount* module,
                               REFCLSID clsid, REFIID iid, void** out);

// Registers each template's class under HKEY_CLASSES_ROOT\CLSID as an in-process server at
// modulePath (threading model "Both") and, for a template with a filter description, its entry
// among the registered filters (CLSID_LegacyAmFilterCategory\Instance: "FriendlyName" from the
// description's name, "CLSID", "Merit"); or removes all of that.
HRESULT RegisterFilterTemplates(std::span<const CFactoryTemplate> templates, const std::string& modulePath,
                                bool doRegister);

}  // namespace platform
