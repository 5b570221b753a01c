// The services around the graph: the layer's classes created by class-id text, the clocks' advise
// rules, the running object table, a server's filter registration and a filter's persisted version.
#include <gtest/gtest.h>

#include "platform/com/Runtime.h"
#include "platform/com/TaskMemory.h"
#include "platform/media/CaptureInterfaces.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/FactoryTemplate.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/PersistStream.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/RunningObjectTable.h"
#include "platform/media/SourceInterfaces.h"
#include "platform/registry/Registry.h"

using namespace platform;

namespace {

// Runs short checks of the calls a program makes next to a filter graph, each test between one
// CoInitializeEx and its CoUninitialize. The interface pointers are locals of the test bodies, so
// they are released before TearDown ends COM. The tests share no fields. The registry test does
// write to HKEY_CLASSES_ROOT, and it removes its registration again as its last step. The clock
// test moves a manual clock by hand for exact due times, then turns to the system clock for one
// real wait.
class ServicesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ServicesTest, ClassesAreCreatedByTheirClassIdText) {
  // The second text is in lower case and the others in upper case, so the parser has to take both.
  const struct {
    const char* text;
    const IID* iid;
  } classes[] = {{"{E436EBB3-524F-11CE-9F53-0020AF0BA770}", &IID_IGraphBuilder},
                 {"{e436ebb1-524f-11ce-9f53-0020af0ba770}", &IID_IReferenceClock},
                 {"{BF87B6E1-8C27-11D0-B3F0-00AA003761C5}", &IID_ICaptureGraphBuilder2},
                 {"{BF87B6E0-8C27-11D0-B3F0-00AA003761C5}", &IID_ICaptureGraphBuilder},
                 {"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}", &IID_ICreateDevEnum},
                 {"{70E102B0-5556-11CE-97C0-00AA0055595A}", &IID_IBaseFilter},
                 {"{E436EBB5-524F-11CE-9F53-0020AF0BA770}", &IID_IFileSourceFilter},
                 {"{1B544C20-FD0B-11CE-8C63-00AA0044B51E}", &IID_IBaseFilter},
                 {"{79376820-07D0-11CF-A24D-0020AFD79767}", &IID_IBasicAudio}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.text);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(c.text, &clsid), S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, *c.iid, object.OutVoid()), S_OK);
  }
}

TEST_F(ServicesTest, ClocksSetAdvisedEventsOnce) {
  // The clock starts at 100 and the request is due at 50 + 100 = 150. Advancing by 49 gives 149,
  // one unit short, and the last unit makes it due.
  ComPtr<CManualClock> manual = CManualClock::Create(100);
  Event due{EventKind::Auto};
  DWORD_PTR cookie = 0;
  ASSERT_EQ(manual->AdviseTime(50, 100, &due, &cookie), S_OK);
  EXPECT_TRUE(manual->AdviseNotify().IsSet());
  EXPECT_FALSE(due.IsSet());
  manual->Advance(49);
  EXPECT_FALSE(due.IsSet());
  manual->Advance(1);
  // Waiting on an auto-reset event also clears it, so the checks further down start from an unset
  // event.
  EXPECT_TRUE(due.Wait(0));
  // The request was used up when it fired, so there is nothing left to cancel.
  EXPECT_EQ(manual->Unadvise(cookie), S_FALSE);
  // A time already passed fires at once; a cancelled request never fires.
  ASSERT_EQ(manual->AdviseTime(0, 10, &due, &cookie), S_OK);
  EXPECT_TRUE(due.Wait(0));
  ASSERT_EQ(manual->AdviseTime(0, 1000, &due, &cookie), S_OK);
  EXPECT_EQ(manual->Unadvise(cookie), S_OK);
  // Moves the clock from 150 to 10150, well past the cancelled request's time of 1000.
  manual->Advance(10000);
  EXPECT_FALSE(due.IsSet());
  EXPECT_EQ(manual->AdviseTime(0, 1, nullptr, &cookie), E_INVALIDARG);

  ComPtr<IReferenceClock> system;
  ASSERT_EQ(CSystemClock::Create(nullptr, IID_IReferenceClock, system.OutVoid()), S_OK);
  REFERENCE_TIME now = 0;
  ASSERT_EQ(system->GetTime(&now), S_OK);
  ASSERT_EQ(system->AdviseTime(now, 20 * kUnitsPerMs, &due, &cookie), S_OK);
  // The 2000 ms only bound the wait. What is checked is that the event does not come early; a late
  // one on a busy machine still passes.
  EXPECT_TRUE(due.Wait(2000));
  REFERENCE_TIME later = 0;
  system->GetTime(&later);
  EXPECT_GE(later - now, 20 * kUnitsPerMs);
}

TEST_F(ServicesTest, RunningObjectTableHoldsRegisteredObjectsUntilRevoked) {
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.Out()), S_OK);
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.OutVoid()),
            S_OK);
  ComPtr<IMoniker> name;
  ASSERT_EQ(CreateItemMoniker(u"!", u"FilterGraph 0000abcd pid 00000001", name.Out()), S_OK);
  OLECHAR* text = nullptr;
  ASSERT_EQ(name->GetDisplayName(nullptr, nullptr, &text), S_OK);
  // The display name is the delimiter followed directly by the item name.
  EXPECT_EQ(std::u16string(text), u"!FilterGraph 0000abcd pid 00000001");
  // The text was allocated for the caller, who has to free it with the task allocator.
  CoTaskMemFree(text);

  DWORD cookie = 0;
  // With this flag the table holds its own reference to the graph, which lasts until the cookie is
  // revoked.
  ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph.Get(), name.Get(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(table->IsRunning(name.Get()), S_OK);
  EXPECT_EQ(table->Revoke(cookie), S_OK);
  EXPECT_EQ(table->IsRunning(name.Get()), S_FALSE);
  EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG);
}

// A template's create function that always fails, so that the test can follow its error code out
// through the class factory.
CUnknown* NoObject(IUnknown*, HRESULT* hr) {
  *hr = E_OUTOFMEMORY;
  return nullptr;
}

TEST_F(ServicesTest, FilterTemplatesRegisterAndUnregister) {
  static const CLSID kFilter = {0x1A2B3C4D, 0x5E6F, 0x4A1B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
  static const AMOVIESETUP_FILTER kSetup = {&kFilter, u"Test Source", MERIT_NORMAL, 0, nullptr};
  const CFactoryTemplate templates[] = {{u"Test Source", &kFilter, &NoObject, &kSetup}};
  ASSERT_EQ(RegisterFilterTemplates(templates, "/opt/tarvo/libtest.so", true), S_OK);
  const std::string id = GuidToString(kFilter);
  ScopedKey server;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\InprocServer32", KEY_READ, server.Out()),
            ERROR_SUCCESS);
  std::string path;
  EXPECT_EQ(RegQueryString(server.Get(), "", &path), ERROR_SUCCESS);
  EXPECT_EQ(path, "/opt/tarvo/libtest.so");
  ScopedKey instance;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT,
                         "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + id,
                         KEY_READ, instance.Out()),
            ERROR_SUCCESS);
  uint32_t merit = 0;
  EXPECT_EQ(RegQueryDword(instance.Get(), "Merit", &merit), ERROR_SUCCESS);
  EXPECT_EQ(merit, MERIT_NORMAL);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetTemplateClassObject(templates, nullptr, kFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
  ComPtr<IUnknown> object;
  // The code NoObject stored through hr comes back unchanged as the factory's result.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), E_OUTOFMEMORY);
  EXPECT_EQ(
      GetTemplateClassObject(templates, nullptr, CLSID_FilterGraph, IID_IClassFactory, factory.OutVoid()),
      CLASS_E_CLASSNOTAVAILABLE);

  // Closes both keys before they are unregistered; server is then free to receive the next open.
  server.Reset();
  instance.Reset();
  ASSERT_EQ(RegisterFilterTemplates(templates, "/opt/tarvo/libtest.so", false), S_OK);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\" + id, KEY_READ, server.Out()), ERROR_FILE_NOT_FOUND);
}

class VersionedSettings final : public CPersistStream {
 public:
  VersionedSettings() : CPersistStream(nullptr, nullptr) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  // The reference count is a constant because these objects live on the test's stack and must
  // never delete themselves.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  // Set by the test and read back through GetSoftwareVersion, from which Save takes the number it
  // writes.
  DWORD version = 0;

 protected:
  DWORD GetSoftwareVersion() override { return version; }
};

TEST_F(ServicesTest, PersistedStreamHoldsTheVersionAsText) {
  VersionedSettings settings;
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ASSERT_EQ(settings.Save(stream.Get(), TRUE), S_OK);
  uint64_t size = 0;
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &size), S_OK);
  // Twelve UTF-16 units of two bytes each: eleven digits and a space. Nothing else is written, not
  // even the class id.
  EXPECT_EQ(size, 24u);
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  char16_t text[12];
  uint32_t read = 0;
  ASSERT_EQ(stream->Read(text, sizeof text, &read), S_OK);
  // The text has no terminator, so its length is passed explicitly.
  EXPECT_EQ(std::u16string(text, 12), u"00000000000 ");

  settings.version = 7;
  ComPtr<MemoryStream> second = MemoryStream::Create();
  ASSERT_EQ(settings.Save(second.Get(), TRUE), S_OK);
  // Save leaves the position behind the text; without going back, Load would find nothing to read.
  second->Seek(0, STREAM_SEEK_SET, nullptr);
  VersionedSettings loaded;
  ASSERT_EQ(loaded.Load(second.Get()), S_OK);
  EXPECT_EQ(loaded.FileVersion(), 7u);
  // The first Load consumed all 24 bytes, so a second one starts at the end of the stream and
  // reports a read fault.
  EXPECT_EQ(loaded.Load(second.Get()), STG_E_READFAULT);
}

}  // namespace
