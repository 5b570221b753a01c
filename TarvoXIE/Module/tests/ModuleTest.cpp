// The browser library as a host process meets it: loaded from its file, registered and
// unregistered under HKEY_CLASSES_ROOT, and asked for its classes through the registry.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "Capture/Interfaces/PgXCapture.h"
#include "TarvoXIE/Player/TarvoXCtrl.h"
#include "TarvoXIE/Recorder/RVRecord.h"
#include "platform/com/OleControl.h"
#include "platform/com/Runtime.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/testing/RegistryReferences.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTool.h"
#include "platform/shell/Library.h"
#include "platform/shell/Module.h"
#include "platform/ui/Ui.h"

namespace {

using namespace platform;

const std::string kClassKey = "CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}";
const std::string kAppKey = "AppID\\{2B6866BC-100B-45DB-A07A-E360CC11E296}";

// Every key below a root key of HKEY_CLASSES_ROOT with its values, one entry per key and value.
void Dump(HKEY parent, const std::string& path, std::map<std::string, std::string>* tree) {
  ScopedKey key;
  if (RegOpenKeyEx(parent, path, KEY_READ, key.Out()) != ERROR_SUCCESS) return;
  (*tree)[path] = "";
  std::string name;
  std::vector<uint8_t> data;
  for (uint32_t i = 0; RegEnumValue(key.Get(), i, &name, nullptr, &data) == ERROR_SUCCESS; ++i)
    (*tree)[path + " @" + name] = std::string(data.begin(), data.end());
  for (uint32_t i = 0; RegEnumKeyEx(key.Get(), i, &name) == ERROR_SUCCESS; ++i)
    Dump(parent, path + "\\" + name, tree);
}

std::map<std::string, std::string> Tree() {
  std::map<std::string, std::string> tree;
  for (const char* root : {"AppID", "CLSID", "TarvoXIE.PgCapture", "TarvoXIE.PgCapture.1"})
    Dump(HKEY_CLASSES_ROOT, root, &tree);
  return tree;
}

std::string Value(const std::string& path, const std::string& name = "") {
  ScopedKey key;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_READ, key.Out()) != ERROR_SUCCESS) return "<no key>";
  std::string text;
  if (RegQueryString(key.Get(), name, &text) != ERROR_SUCCESS) return "<no value>";
  return text;
}

bool KeyExists(const std::string& path) {
  ScopedKey key;
  return RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

// Loaded once for the whole process, as the component runtime keeps a module it loaded.
DynamicLibrary& Library() {
  static DynamicLibrary* library = [] {
    auto* loaded = new DynamicLibrary();
    loaded->Load(TARVOXIE_PATH);
    return loaded;
  }();
  return *library;
}

class ModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().Loaded()) << Library().Error();
    m_register = Export<DllRegisterServerFunction>(kDllRegisterServerName);
    m_unregister = Export<DllUnregisterServerFunction>(kDllUnregisterServerName);
    m_canUnload = Export<DllCanUnloadNowFunction>(kDllCanUnloadNowName);
    m_getClassObject = Export<DllGetClassObjectFunction>(kDllGetClassObjectName);
    ASSERT_TRUE(m_register && m_unregister && m_canUnload && m_getClassObject);
  }

  template <class F>
  F Export(const char* name) {
    return reinterpret_cast<F>(Library().Symbol(name));
  }

  DllRegisterServerFunction m_register = nullptr;
  DllUnregisterServerFunction m_unregister = nullptr;
  DllCanUnloadNowFunction m_canUnload = nullptr;
  DllGetClassObjectFunction m_getClassObject = nullptr;
};

TEST_F(ModuleTest, RegisteringTwiceLeavesTheTreeOfOnceAndUnregisteringLeavesTheSharedRoots) {
  // A key some other server keeps under "CLSID" must survive both ways.
  ScopedKey other;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}", KEY_ALL_ACCESS,
                           other.Out()),
            ERROR_SUCCESS);
  other.Reset();

  ASSERT_EQ(m_register(), S_OK);
  const auto once = Tree();
  EXPECT_EQ(Value(kClassKey), "PgXCapture Class");
  EXPECT_EQ(Value(kClassKey + "\\InprocServer32"), TARVOXIE_PATH);
  EXPECT_EQ(Value(kClassKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Value(kClassKey + "\\ProgID"), "TarvoXIE.PgCapture.1");
  EXPECT_EQ(Value(kClassKey + "\\VersionIndependentProgID"), "TarvoXIE.PgCapture");
  // The library carries no type library: no class names one.
  EXPECT_EQ(Value(kClassKey + "\\TypeLib"), "<no key>");
  EXPECT_EQ(Value(kClassKey + "\\MiscStatus"), "0");
  EXPECT_EQ(Value(kClassKey + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(Value(kClassKey + "\\ToolboxBitmap32"), std::string(TARVOXIE_PATH) + ", 101");
  EXPECT_EQ(Value(kClassKey + "\\Version"), "1.0");
  for (const char* flag : {"\\Programmable", "\\Control", "\\Insertable"})
    EXPECT_TRUE(KeyExists(kClassKey + flag));
  EXPECT_EQ(Value("TarvoXIE.PgCapture\\CurVer"), "TarvoXIE.PgCapture.1");
  EXPECT_EQ(Value("TarvoXIE.PgCapture.1\\CLSID"), "{5E50769C-7454-493D-B113-70FF9F7CB7E3}");
  EXPECT_EQ(Value(kAppKey), "tarvoxlib");
  EXPECT_EQ(Value("AppID\\tarvoxie.DLL", "AppID"), "{2B6866BC-100B-45DB-A07A-E360CC11E296}");
  // The clip source filter is found from a clip file and from an "rvvp:" address.
  EXPECT_EQ(Value("rvvp", "Source Filter"), "{ABAB0595-3DC7-4446-BD55-91FC4944DCC6}");
  EXPECT_EQ(Value("Media Type\\Extensions\\.rvv", "Source Filter"), "{ABAB0595-3DC7-4446-BD55-91FC4944DCC6}");
  // Every class, ProgID, application, module and type library a value names is there.
  EXPECT_EQ(Testing::DanglingClassesRootReferences(), std::vector<std::string>{});

  // Something stale below the class key goes with the second registration.
  ScopedKey stale;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, kClassKey + "\\Stale", KEY_ALL_ACCESS, stale.Out()),
            ERROR_SUCCESS);
  stale.Reset();
  ASSERT_EQ(m_register(), S_OK);
  EXPECT_EQ(Tree(), once);

  ASSERT_EQ(m_unregister(), S_OK);
  for (const std::string& gone : {kClassKey, kAppKey, std::string("AppID\\tarvoxie.DLL"),
                                  std::string("TarvoXIE.PgCapture"), std::string("TarvoXIE.PgCapture.1"),
                                  std::string("rvvp"), std::string("Media Type\\Extensions\\.rvv")})
    EXPECT_FALSE(KeyExists(gone)) << gone;
  EXPECT_TRUE(KeyExists("AppID"));
  EXPECT_TRUE(KeyExists("CLSID\\{00000000-1111-2222-3333-444444444444}"));
  EXPECT_EQ(m_unregister(), S_OK) << "removing what is gone already";

  // The operators' tool runs the same exports.
  std::ostringstream out, err;
  ASSERT_EQ(RunRegistryTool({"register", TARVOXIE_PATH}, out, err), kRegistryToolDone) << err.str();
  EXPECT_EQ(Tree(), once);
  ASSERT_EQ(RunRegistryTool({"unregister", TARVOXIE_PATH}, out, err), kRegistryToolDone) << err.str();
  EXPECT_FALSE(KeyExists(kClassKey));
}

TEST_F(ModuleTest, TheControlIsCreatedByClassIdAndHoldsTheLibraryWhileItLives) {
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  ASSERT_EQ(m_register(), S_OK);
  EXPECT_EQ(m_canUnload(), S_OK);
  {
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(Capture::CLSID_PgCapture, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()),
              S_OK);
    ComPtr<Capture::IPgXCapture> control;
    ASSERT_EQ(object.As(&control), S_OK);
    OwnedBstr options;
    ASSERT_EQ(control->get_Options(options.Out()), S_OK);
    EXPECT_NE(options.Utf8().find("videodevices=\""), std::string::npos);
    EXPECT_EQ(m_canUnload(), S_FALSE);
  }
  EXPECT_EQ(m_canUnload(), S_OK);
  {
    ComPtr<IUnknown> player;
    ASSERT_EQ(
        CoCreateInstance(TarvoXIE::CLSID_TarvoXCtrl, nullptr, CLSCTX_ALL, IID_IUnknown, player.OutVoid()),
        S_OK);
    ComPtr<TarvoXIE::ITarvoXCtrl> control;
    ASSERT_EQ(player.As(&control), S_OK);
    EXPECT_EQ(m_canUnload(), S_FALSE);
  }
  EXPECT_EQ(m_canUnload(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(m_getClassObject(Capture::CLSID_PgCapture, IID_IClassFactory, factory.OutVoid()), S_OK);
  ASSERT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(m_canUnload(), S_FALSE);
  ASSERT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(m_canUnload(), S_OK);

  // The clip source filter is made through its factory; its class takes only the factory
  // interfaces; other classes are not served.
  const CLSID clipSource = {0xABAB0595, 0x3DC7, 0x4446, {0xBD, 0x55, 0x91, 0xFC, 0x49, 0x44, 0xDC, 0xC6}};
  {
    ComPtr<IUnknown> filter;
    EXPECT_EQ(CoCreateInstance(clipSource, nullptr, CLSCTX_ALL, IID_IUnknown, filter.OutVoid()), S_OK);
  }
  EXPECT_EQ(m_getClassObject(clipSource, Capture::IID_IPgXCapture, factory.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(m_getClassObject(Capture::IID_IPgXCapture, IID_IClassFactory, factory.OutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(m_unregister(), S_OK);
  OleUninitialize();
}

// Each control of the library gives a host its class information: the event interface it fires
// and the name of each event by its dispatch id, so that hosts and page scripts name the events.
// The recorder's event interface has no events.
TEST_F(ModuleTest, EachControlNamesItsEventInterfaceAndEventsInItsClassInformation) {
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  ASSERT_EQ(m_register(), S_OK);
  const struct {
    const char* control;
    CLSID clsid;
    IID events;
    std::vector<std::pair<DISPID, std::string>> names;
  } cases[] = {
      {"player",
       TarvoXIE::CLSID_TarvoXCtrl,
       TarvoXIE::DIID__ITarvoXCtrlEvents,
       {{1, "ondisconnect"}, {2, "onstats"}, {3, "onbuffering"}, {4, "onnoaccess"}}},
      {"capture", Capture::CLSID_PgCapture, Capture::DIID__IPgXCaptureEvents, {{1, "onstate"}}},
      {"recorder", TarvoXIE::CLSID_RVRecord, TarvoXIE::DIID__IRVRecordEvents, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    ComPtr<IProvideClassInfo2> provider;
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IID_IProvideClassInfo2, provider.OutVoid()), S_OK);
    GUID source{};
    ASSERT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, c.events);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(provider->GetClassInfo(info.Out()), S_OK);
    GUID described{};
    ASSERT_EQ(info->GetGuid(&described), S_OK);
    EXPECT_EQ(described, c.events);
    for (const auto& [id, name] : c.names) EXPECT_EQ(MemberNameOf(info.Get(), id), name) << id;
    // Nothing past the last event, and nothing at 0.
    const DISPID past = static_cast<DISPID>(c.names.size()) + 1;
    for (DISPID id : {DISPID{0}, past}) {
      BSTR name = nullptr;
      EXPECT_EQ(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND) << id;
      EXPECT_EQ(name, nullptr);
    }
    // Names are found again by name, in any case, as a script writes them.
    for (const auto& [id, name] : c.names) {
      std::u16string upper;
      for (char ch : name) upper.push_back(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(ch))));
      OLECHAR* names[] = {upper.data()};
      MEMBERID found = DISPID_UNKNOWN;
      EXPECT_EQ(info->GetIDsOfNames(names, 1, &found), S_OK) << name;
      EXPECT_EQ(found, id) << name;
    }
  }
  ASSERT_EQ(m_unregister(), S_OK);
  OleUninitialize();
}

// The player hands its full-screen window the library's accelerator table 202: Escape leaves
// full screen (command 300).
TEST_F(ModuleTest, TheLibraryCarriesThePlayersFullScreenAccelerators) {
  const HINSTANCE module = ModuleOfAddress(Library().Symbol(kDllGetClassObjectName));
  HACCEL table = LoadAccelerators(module, MAKEINTRESOURCE(202));
  ASSERT_NE(table, nullptr);
  ACCEL entries[2] = {};
  ASSERT_EQ(CopyAcceleratorTable(table, entries, 2), 1);
  EXPECT_EQ(entries[0].key, VK_ESCAPE);
  EXPECT_EQ(entries[0].cmd, 300);
  EXPECT_NE(entries[0].fVirt & FVIRTKEY, 0);
  DestroyAcceleratorTable(table);
}

}  // namespace
