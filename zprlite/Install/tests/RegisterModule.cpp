// A stand-in for the browser library in the installer's tests, built three ways: registration
// that writes a class key as the library's does (the key replaced whole on every run),
// registration that answers a negative result, and a library without the export.
#include "platform/com/Registration.h"
#include "platform/core/Paths.h"

namespace {

int g_anchor;

std::vector<platform::RegistryScriptKey> Script() {
  const std::string key = "CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}";
  return {
      {"CLSID", platform::KeyRemoval::NoRemove, {}},
      {key, platform::KeyRemoval::ForceRemove, {{"", "PgXCapture Class"}}},
      {key + "\\InprocServer32",
       platform::KeyRemoval::Remove,
       {{"", platform::ModulePathOf(&g_anchor)}, {"ThreadingModel", "Apartment"}}},
  };
}

}  // namespace

extern "C" {

#if defined(REGISTER_MODULE_FAILS)
__attribute__((visibility("default"))) platform::HRESULT DllRegisterServer() {
  return platform::SELFREG_E_CLASS;
}
#elif !defined(REGISTER_MODULE_WITHOUT_EXPORT)
__attribute__((visibility("default"))) platform::HRESULT DllRegisterServer() {
  return platform::RegisterScript(platform::HKEY_CLASSES_ROOT, Script());
}
#endif

__attribute__((visibility("default"))) platform::HRESULT DllUnregisterServer() {
  return platform::UnregisterScript(platform::HKEY_CLASSES_ROOT, Script());
}

}  // extern "C"
