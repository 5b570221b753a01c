// The test capture control as its hosts use it: created by class id from the module the registry
// names, put into the running state, given its options, saved into a memory stream and hosted
// from it as a new instance, driven through IDispatch, and heard by its host's handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "platform/com/Runtime.h"
#include "platform/com/Stream.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/core/ThreadId.h"
#include "platform/shell/Library.h"
#include "platform/ui/Ui.h"
#include "tests/fakes/capture/TestCaptureControl.h"

using namespace platform;
using namespace Capture;
using Fakes::ITestCaptureControl;

namespace {

// Options as the main dialog sends them, with text beyond ASCII.
const std::string kOptions =
    "user=\"J\xC3\xBCrgen\" password=\"pw\" channel=\"J\xC3\xBCrgen\" toolbar=\"n\" stype=\"4\" "
    "a=\"127.0.0.1:8554\" fixmedia=\"y\" width=\"160\" height=\"120\" video=\"9\" ";

constexpr uint32_t kWaitMs = 5000;
constexpr int kControlId = 1006;
constexpr RECT kPlace{8, 8, 168, 128};
constexpr DWORD kStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

class TestCaptureControlTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_EQ(m_module.Load(TEST_CAPTURE_CONTROL_PATH), DynamicLibrary::kLoaded) << m_module.Error();
    ASSERT_EQ(Export<DllRegisterServerFunction>(kDllRegisterServerName)(), S_OK);
    ASSERT_TRUE(m_hDialog);
  }
  void TearDown() override { OleUninitialize(); }

  template <class F>
  F Export(const char* name) {
    auto function = reinterpret_cast<F>(m_module.Symbol(name));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  // Created as the main dialog creates it: any context, IUnknown, running, then IPgXCapture.
  ComPtr<IPgXCapture> Create() {
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_PgCapture, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()), S_OK);
    if (!object) return nullptr;
    EXPECT_EQ(OleRun(object.Get()), S_OK);
    ComPtr<IPgXCapture> control;
    EXPECT_EQ(object.As(&control), S_OK);
    return control;
  }

  static ComPtr<ITestCaptureControl> Test(const ComPtr<IPgXCapture>& control) {
    ComPtr<ITestCaptureControl> test;
    EXPECT_EQ(control.As(&test), S_OK);
    return test;
  }

  static std::string Options(IPgXCapture* control) {
    OwnedBstr text;
    EXPECT_EQ(control->get_Options(text.Out()), S_OK);
    return text.Utf8();
  }

  DynamicLibrary m_module;
  platform::Testing::HostWindow m_dialog;
  const HWND m_hDialog = m_dialog.Get();
};

TEST_F(TestCaptureControlTest, CreatedByClassIdFromTheRegisteredModule) {
  ComPtr<IPgXCapture> control = Create();
  ASSERT_TRUE(control);
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(control.As(&persist), S_OK);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_PgCapture);

  auto canUnload = Export<DllCanUnloadNowFunction>(kDllCanUnloadNowName);
  EXPECT_EQ(canUnload(), S_FALSE);  // an object lives
  control.Reset();
  EXPECT_EQ(canUnload(), S_FALSE);
  persist.Reset();
  EXPECT_EQ(canUnload(), S_OK);

  // The module serves the capture control's class and nothing else.
  auto getClassObject = Export<DllGetClassObjectFunction>(kDllGetClassObjectName);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(IID_IPgXCapture, IID_IClassFactory, factory.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClassObject(CLSID_PgCapture, IID_IClassFactory, factory.OutVoid()), S_OK);
}

TEST_F(TestCaptureControlTest, OptionsSurviveSaveAndAHostedNewInstanceByteForByte) {
  ComPtr<IPgXCapture> first = Create();
  ASSERT_TRUE(first);
  const OwnedBstr options(kOptions);
  ASSERT_EQ(first->put_Options(options.Get()), S_OK);
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(first.As(&persist), S_OK);
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ASSERT_EQ(persist->Save(stream.Get(), false), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);  // saved without clearing the dirty flag
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);

  // Hosted from the stream, as the main dialog creates its control.
  ControlHost host;
  ASSERT_EQ(
      host.CreateControl(CLSID_PgCapture, "Capture", kStyle, kPlace, m_hDialog, kControlId, stream.Get()),
      S_OK);
  ComPtr<IPgXCapture> second;
  ASSERT_EQ(host.QueryControl(&second), S_OK);
  ComPtr<IPersistStreamInit> loader;
  ASSERT_EQ(second.As(&loader), S_OK);
  EXPECT_EQ(loader->IsDirty(), S_FALSE);
  ComPtr<MemoryStream> again = MemoryStream::Create();
  ASSERT_EQ(loader->Save(again.Get(), true), S_OK);
  EXPECT_EQ(again->Bytes(), stream->Bytes());

  EXPECT_EQ(Test(first)->Calls(), (std::vector<std::string>{"put_Options " + kOptions, "Save"}));
  EXPECT_EQ(Test(second)->Calls(), (std::vector<std::string>{"Load", "Save"}));

  // Text that is not name="value" pairs is refused, but kept as the control's options.
  const OwnedBstr broken("user=\"a\" open=\"quote");
  EXPECT_EQ(second->put_Options(broken.Get()), E_FAIL);
  ASSERT_EQ(loader->Save(again.Get(), true), S_OK);
  EXPECT_NE(again->Bytes(), stream->Bytes());
  // A stream that ends early is no state.
  ComPtr<MemoryStream> cut = MemoryStream::Create({8, 0, 200, 0, 0, 0, 'u', 0});
  EXPECT_EQ(loader->Load(cut.Get()), STG_E_READFAULT);
}

TEST_F(TestCaptureControlTest, DispatchCallsAreRecordedInOrderAndNeedTheWindow) {
  ComPtr<IPgXCapture> loose = Create();  // never hosted: no window
  ASSERT_TRUE(loose);
  ControlHost host;
  ASSERT_EQ(host.CreateControl(CLSID_PgCapture, "Capture", kStyle, kPlace, m_hDialog, kControlId), S_OK);
  ComPtr<IPgXCapture> hosted;
  ASSERT_EQ(host.QueryControl(&hosted), S_OK);
  ASSERT_TRUE(SetCursorPos(123, 45));

  const Variant options("videodevice=\"2\" ch=\"ZPR\" ");
  const DISPID methods[] = {DISPID_PgXCapture_Start, DISPID_PgXCapture_Setup, DISPID_PgXCapture_TogglePreview,
                            DISPID_PgXCapture_Stop};
  struct Case {
    IPgXCapture* control;
    HRESULT methodResult;
    const char* optionsRead;
    std::vector<std::string> calls;  // before those of the loop
  };
  const Case cases[] = {
      {loose.Get(), E_FAIL, "videodevice=\"2\" ch=\"ZPR\" ", {}},
      {hosted.Get(),
       S_OK,
       "videodevice=\"2\" ch=\"ZPR\" audiodevice=\"0\" ",
       {"InitNew"}},  // hosted without a stream
  };
  for (const Case& c : cases) {
    IDispatch* dispatch = c.control;
    ASSERT_EQ(DispatchPut(dispatch, DISPID_PgXCapture_Options, *options.Get()), S_OK);
    for (DISPID id : methods) EXPECT_EQ(DispatchMethod(dispatch, id, {}), c.methodResult) << "id " << id;
    Variant read;
    ASSERT_EQ(DispatchGet(dispatch, DISPID_PgXCapture_Options, read.Out()), S_OK);
    EXPECT_EQ(Utf8FromBstr(read.Get()->bstrVal), c.optionsRead);
    std::vector<std::string> calls = c.calls;
    for (const char* call : {"put_Options videodevice=\"2\" ch=\"ZPR\" ", "Start", "Setup 123,45",
                             "TogglePreview", "Stop", "get_Options"})
      calls.push_back(call);
    EXPECT_EQ(Test(ComPtr<IPgXCapture>(c.control))->Calls(), calls);
  }

  // Once the host let go of it, the control has no window again.
  host.DestroyControl();
  EXPECT_EQ(hosted->Start(), E_FAIL);

  std::u16string name = u"togglepreview";
  OLECHAR* names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(hosted->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, DISPID_PgXCapture_TogglePreview);
}

TEST_F(TestCaptureControlTest, OnstateReachesTheHostsHandlerOnTheHostsThread) {
  ControlEventTable events;
  std::vector<int32_t> states;
  std::vector<uint32_t> threads;
  Event heard(EventKind::Auto);
  events.Add(kControlId, DISPID_PgXCaptureEvents_onstate, IntEventHandler([&](int32_t state) {
               states.push_back(state);
               threads.push_back(GetCurrentThreadId());
               heard.Set();
             }));
  ControlHost host;
  ASSERT_EQ(
      host.CreateControl(CLSID_PgCapture, "Capture", kStyle, kPlace, m_hDialog, kControlId, nullptr, &events),
      S_OK);
  ComPtr<IPgXCapture> control;
  ASSERT_EQ(host.QueryControl(&control), S_OK);
  ASSERT_EQ(Test(control)->FireState(kStateSending | kStateCapturingVideo), S_OK);
  EXPECT_EQ(states, std::vector<int32_t>{7});
  ASSERT_TRUE(heard.Wait(0));

  // A broadcast whose session cannot open ends by itself on its own thread; its 0 is fired from
  // the control's window, on this thread.
  Test(control)->SetBroadcasting(true);
  ASSERT_EQ(host.SetProperty(DISPID_PgXCapture_Options, *Variant("a=\"127.0.0.1:1\" user=\"u\" ").Get()),
            S_OK);
  ASSERT_EQ(host.InvokeMethod(DISPID_PgXCapture_Start), S_OK);
  ASSERT_EQ(WaitWithMessages(heard, kWaitMs), 1);
  EXPECT_EQ(states, (std::vector<int32_t>{7, 0}));
  EXPECT_EQ(threads, (std::vector<uint32_t>{GetCurrentThreadId(), GetCurrentThreadId()}));
}

}  // namespace
