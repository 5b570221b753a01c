// Creation by class id as the programs do it: each thread initialises first, the program's own
// class table is asked before the registry, and a server named in the registry is loaded only
// by its absolute path; every way of failing gets its own platform code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/com/Runtime.h"
#include "platform/com/tests/SampleServer.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Library.h"

using namespace platform;
using platform::Testing::ISampleCounter;

namespace {

// Sets the InprocServer32 default value of a class id.
void RegisterPath(const CLSID& clsid, const std::string& path) {
  // The assertions return from this helper only, so a caller carries on after a failure here and
  // the test is still marked as failed.
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32",
                           KEY_ALL_ACCESS, key.Out()),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key.Get(), "", path), ERROR_SUCCESS);
}

CLSID ClassId(const char* text) {
  // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form. Text
  // that is refused leaves the all-zero id.
  CLSID id{};
  EXPECT_EQ(CLSIDFromString(text, &id), S_OK);
  return id;
}

// The sample server, loaded as an operator's registration tool does, for its own exports.
class SampleServer {
 public:
  SampleServer() {
    // A constructor cannot use the fatal assertions either. If loading fails, the test is marked
    // as failed and goes on.
    EXPECT_EQ(m_library.Load(SAMPLE_SERVER_PATH), DynamicLibrary::kLoaded) << m_library.Error();
  }
  HRESULT Register() { return Call<DllRegisterServerFunction>(kDllRegisterServerName); }
  HRESULT CanUnloadNow() { return Call<DllCanUnloadNowFunction>(kDllCanUnloadNowName); }

 private:
  // F is the export's function pointer type, which the symbol's plain address does not carry. An
  // export that is not found gives E_FAIL, so the calling test fails instead of calling through
  // null.
  template <class F>
  HRESULT Call(const char* name) {
    auto function = reinterpret_cast<F>(m_library.Symbol(name));
    return function ? function() : E_FAIL;
  }
  DynamicLibrary m_library;
};

class Runtime : public testing::Test {
 protected:
  // S_OK and not S_FALSE: the thread must not still be initialised from an earlier test. TearDown
  // balances this one call.
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST(RuntimeInitialisation, EachThreadInitialisesOnceInOneModel) {
  // Initialisation belongs to a thread, so each part runs in a new one that starts uninitialised.
  // Joining at once keeps the parts from overlapping.
  std::thread([] {
    ComPtr<IUnknown> object;
    EXPECT_EQ(
        CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // The refused change of model adds nothing to the count. The two successful calls before it,
    // S_FALSE included, make 2, so exactly two uninitialise calls bring the thread back to 0, as
    // the next creation shows.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    OleUninitialize();
    EXPECT_EQ(
        CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
        CO_E_NOTINITIALIZED);
  }).join();
  // Another thread keeps a model of its own.
  std::thread([] {
    // S_OK although the earlier thread used the other model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();

  // The failure a program must survive: nothing is initialised.
  std::thread([] {
    SetComInitializeFailureForTesting(E_OUTOFMEMORY);
    EXPECT_EQ(OleInitialize(nullptr), E_OUTOFMEMORY);
    // Lifts the forced failure before the thread ends. The creation below still fails, because the
    // failed OleInitialize left this thread uninitialised.
    SetComInitializeFailureForTesting(S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(
        CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
        CO_E_NOTINITIALIZED);
  }).join();
}

TEST_F(Runtime, CreatesFromTheServerTheRegistryNames) {
  SampleServer server;
  // Registering writes the class keys, so it must come before the first creation, which finds the
  // server through them.
  ASSERT_EQ(server.Register(), S_OK);
  ComPtr<ISampleCounter> counter;
  ASSERT_EQ(CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_INPROC_SERVER,
                             platform::Testing::IID_ISampleCounter, counter.OutVoid()),
            S_OK);
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(OleRun(counter.Get()), S_OK);
  // The runtime loads the server by itself, but the same library is loaded once per process, so
  // asking through this test's own handle sees the object the runtime created.
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE);  // an object of it lives
  counter.Reset();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);

  // A class id written in any case names the same class.
  ComPtr<IUnknown> object;
  // The text is parsed into a binary id first, so the case it was written in is lost before the
  // runtime sees it.
  EXPECT_EQ(CoCreateInstance(ClassId("{294d140b-c418-42e3-9001-78cf6f4eb1f7}"), nullptr, CLSCTX_ALL,
                             IID_IUnknown, object.OutVoid()),
            S_OK);
  object.Reset();

  struct Case {
    const char* what;
    CLSID clsid;
    IUnknown* outer;
    uint32_t context;
    HRESULT expected;
  };
  ComPtr<IUnknown> outer;
  // An ordinary live object serves as the outer one for the aggregation case, where only its
  // pointer is needed.
  ASSERT_EQ(CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_ALL, IID_IUnknown, outer.OutVoid()),
            S_OK);
  // The first two rows differ in how far creation gets: in one the server is found and turns the
  // class down, in the other the registry has no entry. The last row is refused because an
  // aggregated object may be asked only for IUnknown at creation, and the loop asks for
  // ISampleCounter.
  const Case cases[] = {
      {"registered to the server, not served by it", platform::Testing::CLSID_SampleUnserved, nullptr, CLSCTX_ALL,
       CLASS_E_CLASSNOTAVAILABLE},
      {"not registered", ClassId("{AF1EF7A6-0775-4CD4-BD89-3D4E8898DE29}"), nullptr, CLSCTX_ALL,
       REGDB_E_CLASSNOTREG},
      {"only out of process", platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"aggregated, asking for another interface", platform::Testing::CLSID_SampleCounter, outer.Get(), CLSCTX_ALL,
       CLASS_E_NOAGGREGATION},
  };
  for (const Case& c : cases) {
    ComPtr<ISampleCounter> refused;
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, platform::Testing::IID_ISampleCounter, refused.OutVoid()),
              c.expected)
        << c.what;
    // A failed creation must also leave the caller's pointer empty.
    EXPECT_FALSE(refused) << c.what;
  }
}

TEST_F(Runtime, OnlyAServerNamedByAnAbsolutePathIsLoaded) {
  const std::string path = SAMPLE_SERVER_PATH;
  // Splits at the last slash: "/a/b/libx.so" gives the folder "/a/b" and the file "libx.so".
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string file = path.substr(path.rfind('/') + 1);
  // From the server's own folder, the relative names below would find it.
  char previous[4096];
  // The working directory belongs to the whole process, so it is remembered here and put back
  // after the loop.
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);

  struct Case {
    const char* clsid;
    std::string path;
    HRESULT expected;
  };
  // Each row has a class id of its own, so one row's registration cannot answer for another. The
  // two relative paths do name a real file from this folder, which makes their refusal a matter of
  // the path's form and not of a missing file. An empty path counts as no registration.
  const Case cases[] = {
      {"{05CC5F84-D9B1-492F-AF42-A1412FEF0479}", file, E_ACCESSDENIED},
      {"{E9585073-170C-4452-A53A-D674B9BF135A}", "./" + file, E_ACCESSDENIED},
      {"{8FEEC33D-B6AA-48D0-85B5-E805B7B4CB53}", folder + "/libnothing_here.so", CO_E_DLLNOTFOUND},
      {"{3C3F0814-919B-41DE-AAFC-03BB4E66F9F3}", SAMPLE_SERVER_INCOMPLETE_PATH, CO_E_ERRORINDLL},
      {"{AF1EF7A6-0775-4CD4-BD89-3D4E8898DE29}", "", REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    RegisterPath(ClassId(c.clsid), c.path);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(ClassId(c.clsid), nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
              c.expected)
        << c.path;
  }
  // The loop holds no fatal assertion of its own, so this line is reached even when a row fails,
  // and later tests get their directory back.
  ASSERT_EQ(chdir(previous), 0);
  // The same server by its absolute path serves the class.
  RegisterPath(platform::Testing::CLSID_SampleCounter, path);
  ComPtr<IUnknown> object;
  EXPECT_EQ(
      CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
      S_OK);
}

TEST_F(Runtime, TheProgramsOwnClassesComeFirst) {
  // A factory of the program's own for the class id the server also serves.
  class Factory final : public IClassFactory {
   public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
      if (iid == IID_IUnknown || iid == IID_IClassFactory) return GetInterface(this, out);
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Counts without deleting, since the factory is a local variable. The count starts at 1 for
    // the test itself, so 1 at the end means that nobody else still holds it.
    ULONG Release() override { return --references; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** out) override {
      ++created;
      *out = nullptr;
      // A code that the sample server does not give for this class, so seeing it proves that this
      // factory was asked.
      return E_OUTOFMEMORY;
    }
    HRESULT LockServer(bool) override { return S_OK; }
    ULONG references = 1;
    int created = 0;
  } factory;

  SampleServer server;
  ASSERT_EQ(server.Register(), S_OK);
  uint32_t cookie = 0;
  // The class is now known in both places, the registry and the program's table, so the answer
  // shows which is asked first. REGCLS_MULTIPLEUSE keeps the entry in use after the first
  // creation.
  ASSERT_EQ(CoRegisterClassObject(platform::Testing::CLSID_SampleCounter, &factory, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ComPtr<IUnknown> object;
  EXPECT_EQ(
      CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
      E_OUTOFMEMORY);
  EXPECT_EQ(factory.created, 1);
  // A class only the program knows, created from its class id text.
  CLSID own = ClassId("{E825BFD4-64F3-4080-BBBA-53237AB3C102}");
  uint32_t ownCookie = 0;
  // One factory may stand for several class ids. Each registration has its own cookie and must be
  // revoked by it.
  ASSERT_EQ(CoRegisterClassObject(own, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &ownCookie), S_OK);
  EXPECT_EQ(CoCreateInstance(own, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
            E_OUTOFMEMORY);
  EXPECT_EQ(factory.created, 2);

  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  ASSERT_EQ(CoRevokeClassObject(ownCookie), S_OK);
  // A cookie is used up by its first revocation.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  // Both registrations have let go of the factory. This must hold before the test returns, as the
  // factory ends with it.
  EXPECT_EQ(factory.references, 1u);
  EXPECT_EQ(CoCreateInstance(own, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()), REGDB_E_CLASSNOTREG);
  // With the program's entry gone, the same class id falls through to the registry and the server
  // creates the object. The class above was known to the program alone, so nothing is left to
  // serve it.
  EXPECT_EQ(
      CoCreateInstance(platform::Testing::CLSID_SampleCounter, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
      S_OK);
}

}  // namespace
