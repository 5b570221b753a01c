#include "platform/com/Runtime.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Library.h"

namespace platform {
namespace {

// This thread's initialisations: how many are open and the model of the first.
struct ThreadState {
  int count = 0;
  uint32_t model = COINIT_MULTITHREADED;
};
thread_local ThreadState t_state;

std::atomic<HRESULT> g_forcedFailure{S_OK};

struct RegisteredClass {
  uint32_t cookie;
  CLSID clsid;
  ComPtr<IUnknown> classObject;
};

// Process-wide tables. They are never destroyed: class objects and modules may still be in use
// while the process ends.
struct Tables {
  std::mutex lock;
  std::vector<RegisteredClass> classes;
  uint32_t nextCookie = 1;
  std::map<std::string, DllGetClassObjectFunction> modules;
};

Tables& GetTables() {
  static Tables* tables = new Tables;
  return *tables;
}

bool InProcess(uint32_t context) { return (context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) != 0; }

// The class object from the class table: S_OK with a reference, or S_FALSE when none is there.
HRESULT FindRegistered(REFCLSID clsid, ComPtr<IUnknown>* found) {
  Tables& tables = GetTables();
  std::lock_guard<std::mutex> hold(tables.lock);
  for (auto it = tables.classes.rbegin(); it != tables.classes.rend(); ++it) {
    if (it->clsid == clsid) {
      *found = it->classObject;
      return S_OK;
    }
  }
  return S_FALSE;
}

// The server module's path from the registry.
HRESULT FindServerPath(REFCLSID clsid, std::string* path) {
  ScopedKey key;
  const std::string subKey = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, subKey, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  if (RegQueryString(key.Get(), "", path) != ERROR_SUCCESS || path->empty()) return REGDB_E_CLASSNOTREG;
  return S_OK;
}

// The module's DllGetClassObject, loading the module the first time. The module is loaded without
// the tables' lock, since its start-up code may create objects or register classes of its own.
HRESULT ServerEntry(const std::string& path, DllGetClassObjectFunction* entry) {
  Tables& tables = GetTables();
  {
    std::lock_guard<std::mutex> hold(tables.lock);
    if (auto found = tables.modules.find(path); found != tables.modules.end()) {
      *entry = found->second;
      return S_OK;
    }
  }
  DynamicLibrary library;
  const int loaded = library.Load(path);
  if (loaded == DynamicLibrary::kNotAbsolute) return E_ACCESSDENIED;
  if (loaded != DynamicLibrary::kLoaded) return CO_E_DLLNOTFOUND;
  auto function = reinterpret_cast<DllGetClassObjectFunction>(library.Symbol(kDllGetClassObjectName));
  if (function == nullptr) return CO_E_ERRORINDLL;
  // A second load of the same module by another thread meanwhile only raised its load count.
  library.KeepLoaded();
  std::lock_guard<std::mutex> hold(tables.lock);
  tables.modules.emplace(path, function);
  *entry = function;
  return S_OK;
}

}  // namespace

HRESULT CoInitializeEx(void*, uint32_t model) {
  if (model != COINIT_MULTITHREADED && model != COINIT_APARTMENTTHREADED) return E_INVALIDARG;
  const HRESULT forced = g_forcedFailure.load();
  if (FAILED(forced)) return forced;
  if (t_state.count > 0) {
    if (t_state.model != model) return RPC_E_CHANGED_MODE;
    ++t_state.count;
    return S_FALSE;
  }
  t_state.count = 1;
  t_state.model = model;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_state.count > 0) --t_state.count;
}

HRESULT OleInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void OleUninitialize() { CoUninitialize(); }

void SetComInitializeFailureForTesting(HRESULT hr) { g_forcedFailure.store(hr); }

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, uint32_t, uint32_t, uint32_t* cookie) {
  if (cookie == nullptr || classObject == nullptr) return E_INVALIDARG;
  Tables& tables = GetTables();
  std::lock_guard<std::mutex> hold(tables.lock);
  const uint32_t given = tables.nextCookie++;
  if (tables.nextCookie == 0) tables.nextCookie = 1;
  tables.classes.push_back({given, clsid, ComPtr<IUnknown>(classObject)});
  *cookie = given;
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
  ComPtr<IUnknown> released;  // released after the lock: its Release may call back in
  Tables& tables = GetTables();
  {
    std::lock_guard<std::mutex> hold(tables.lock);
    for (auto it = tables.classes.begin(); it != tables.classes.end(); ++it) {
      if (it->cookie == cookie) {
        released = std::move(it->classObject);
        tables.classes.erase(it);
        return S_OK;
      }
    }
  }
  return CO_E_OBJNOTREG;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void*, REFIID iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (t_state.count == 0) return CO_E_NOTINITIALIZED;
  if (!InProcess(context)) return REGDB_E_CLASSNOTREG;
  ComPtr<IUnknown> registered;
  if (FindRegistered(clsid, &registered) == S_OK) return registered->QueryInterface(iid, out);
  std::string path;
  HRESULT hr = FindServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  DllGetClassObjectFunction entry = nullptr;
  if (FAILED(hr = ServerEntry(path, &entry))) return hr;
  // Called without the tables' lock: the server may create objects of its own on the way.
  return entry(clsid, iid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  ComPtr<IClassFactory> factory;
  const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, out);
}

namespace {

// The default value of HKEY_CLASSES_ROOT\<subKey>, or "".
std::string ClassesRootText(const std::string& subKey) {
  ScopedKey key;
  std::string text;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, subKey, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS) return text;
  if (RegQueryString(key.Get(), "", &text) != ERROR_SUCCESS) text.clear();
  return text;
}

}  // namespace

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (progId.empty() || clsid == nullptr) return E_INVALIDARG;
  const std::string name(progId);
  std::string text = ClassesRootText(name + "\\CLSID");
  if (text.empty()) {
    // A version-independent ProgID may name only its current version.
    const std::string current = ClassesRootText(name + "\\CurVer");
    if (!current.empty() && current != name) text = ClassesRootText(current + "\\CLSID");
  }
  CLSID found{};
  if (text.empty() || FAILED(CLSIDFromString(text, &found))) return CO_E_CLASSSTRING;
  *clsid = found;
  return S_OK;
}

HRESULT OleRun(IUnknown* object) { return object != nullptr ? S_OK : E_INVALIDARG; }

}  // namespace platform
