// The test control as an in-process server, for tests of programs that host controls found
// through the registry: both classes and the ProgID registered with the module's own path.
#include <string>
#include <vector>

#include "platform/com/Registration.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/testing/Gadget.h"
#include "platform/core/Paths.h"

using namespace platform;

namespace {

std::vector<RegistryScriptKey> Script() {
  // The function's own address lies inside this library, so the path is the library's and not that
  // of the program that loaded it.
  const std::string path = ModulePathOf(reinterpret_cast<const void*>(&Script));
  // CLSID is the parent of every registered class, so unregistering must leave it in place, unlike
  // the keys added below it.
  std::vector<RegistryScriptKey> keys = {{"CLSID", KeyRemoval::NoRemove, {}}};
  for (const CLSID* clsid : {&platform::Testing::kGadgetClass, &platform::Testing::kUnsafeGadgetClass}) {
    const std::string key = "CLSID\\" + GuidToString(*clsid);
    keys.push_back({key, KeyRemoval::ForceRemove, {{"", "Test gadget"}}});
    keys.push_back(
        {key + "\\InprocServer32", KeyRemoval::Remove, {{"", path}, {"ThreadingModel", "Apartment"}}});
  }
  keys.push_back(
      {std::string(platform::Testing::kGadgetProgId), KeyRemoval::ForceRemove, {{"", "Test gadget"}}});
  keys.push_back({std::string(platform::Testing::kGadgetProgId) + "\\CLSID",
                  KeyRemoval::Remove,
                  {{"", GuidToString(platform::Testing::kGadgetClass)}}});
  return keys;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return platform::Testing::GetGadgetClassObject(clsid, iid, out);
}
// S_FALSE tells COM that the library is still in use, so it stays loaded and no count of living
// objects is needed.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterScript(HKEY_CLASSES_ROOT, Script());
}
// Builds the same script as registration, so a key added to Script() is covered in both
// directions.
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterScript(HKEY_CLASSES_ROOT, Script());
}

}  // extern "C"
