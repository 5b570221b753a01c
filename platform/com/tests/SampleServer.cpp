// The sample in-process server: counter objects, its lock count, and registration of both its
// class ids under HKEY_CLASSES_ROOT\CLSID with its own absolute path.
#include "platform/com/tests/SampleServer.h"

#include <vector>

#include "platform/com/Registration.h"
#include "platform/com/Runtime.h"
#include "platform/core/Paths.h"

using namespace platform;

namespace {

// Passed to each counter through CUnknown and to the class object lookup, so the count
// DllCanUnloadNow answers from is the same one the objects are built on. Its address also serves
// Script() as a point inside this module.
ModuleLockCount g_locks;

class SampleCounter final : public CUnknown, public platform::Testing::ISampleCounter {
 public:
  explicit SampleCounter(IUnknown* outer) : CUnknown(outer, &g_locks) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == platform::Testing::IID_ISampleCounter) return GetInterface(static_cast<ISampleCounter*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Counts per object: m_count starts at 0 and is raised before it is returned, so two counters
  // each begin at 1.
  int Next() override { return ++m_count; }

 private:
  int m_count = 0;
};

const ServedClass kClasses[] = {{&platform::Testing::CLSID_SampleCounter, CreateComObject<SampleCounter>}};

std::vector<RegistryScriptKey> Script() {
  // The address of a variable in this library finds the library's own path, not that of the
  // program that loaded it.
  const std::string path = ModulePathOf(reinterpret_cast<const void*>(&g_locks));
  // CLSID is the parent of other classes' keys too, hence NoRemove here, unlike the keys of each
  // class below.
  std::vector<RegistryScriptKey> keys = {{"CLSID", KeyRemoval::NoRemove, {}}};
  for (const CLSID* clsid : {&platform::Testing::CLSID_SampleCounter, &platform::Testing::CLSID_SampleUnserved}) {
    const std::string key = "CLSID\\" + GuidToString(*clsid);
    keys.push_back({key, KeyRemoval::ForceRemove, {{"", "Sample counter"}}});
    keys.push_back({key + "\\InprocServer32", KeyRemoval::Remove, {{"", path}, {"ThreadingModel", "Both"}}});
  }
  return keys;
}

}  // namespace

extern "C" {

#ifndef SAMPLE_SERVER_WITHOUT_CLASS_OBJECT
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return GetServedClassObject(kClasses, &g_locks, clsid, iid, out);
}
#endif

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_locks.CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterScript(HKEY_CLASSES_ROOT, Script());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  // Built from the same Script() as registration, so both name the same keys.
  return UnregisterScript(HKEY_CLASSES_ROOT, Script());
}

}  // extern "C"
