// The test capture control as its hosts use it: created by class id from the module the registry
// names, put into the running state, given its options, saved into a memory stream and loaded
// into a new instance, driven through IDispatch, and heard through its connection point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Runtime.h"
#include "platform/com/Stream.h"
#include "platform/com/testing/RecordingSink.h"
#include "platform/shell/Library.h"
#include "tests/fakes/capture/TestCaptureControl.h"

using namespace platform;
using namespace Capture;
using test_capture::ITestCaptureControl;

namespace {

// Options as the main dialog sends them, with text beyond ASCII.
const std::string kOptions =
    "user=\"J\xC3\xBCrgen\" password=\"pw\" channel=\"J\xC3\xBCrgen\" toolbar=\"n\" stype=\"4\" "
    "a=\"127.0.0.1:8554\" fixmedia=\"y\" width=\"160\" height=\"120\" video=\"9\" ";

class TestCaptureControlTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(m_module.Load(TEST_CAPTURE_CONTROL_PATH), DynamicLibrary::kLoaded) << m_module.Error();
    ASSERT_EQ(Export<DllRegisterServerFunction>(kDllRegisterServerName)(), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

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

TEST_F(TestCaptureControlTest, OptionsSurviveSaveNewInstanceAndLoadByteForByte) {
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

  ComPtr<IPgXCapture> second = Create();
  ASSERT_TRUE(second);
  ComPtr<IPersistStreamInit> loader;
  ASSERT_EQ(second.As(&loader), S_OK);
  ASSERT_EQ(loader->Load(stream.Get()), S_OK);
  EXPECT_EQ(loader->IsDirty(), S_FALSE);
  EXPECT_EQ(Options(second.Get()), kOptions);
  ComPtr<MemoryStream> again = MemoryStream::Create();
  ASSERT_EQ(loader->Save(again.Get(), true), S_OK);
  EXPECT_EQ(again->Bytes(), stream->Bytes());

  EXPECT_EQ(Test(first)->Calls(), (std::vector<std::string>{"put_Options " + kOptions, "Save"}));
  EXPECT_EQ(Test(second)->Calls(), (std::vector<std::string>{"Load", "get_Options", "Save"}));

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
  ComPtr<IPgXCapture> control = Create();
  ASSERT_TRUE(control);
  IDispatch* dispatch = control.Get();
  ComPtr<ITestCaptureControl> test = Test(control);
  ASSERT_EQ(DispatchPut(dispatch, DISPID_PgXCapture_Options, *Variant("videodevice=\"2\" ch=\"ZPR\" ").Get()), S_OK);
  const DISPID methods[] = {DISPID_PgXCapture_Start, DISPID_PgXCapture_Setup, DISPID_PgXCapture_TogglePreview,
                            DISPID_PgXCapture_Stop};
  for (DISPID id : methods) EXPECT_EQ(DispatchMethod(dispatch, id, {}), E_FAIL) << "without a window, id " << id;
  Variant options;
  ASSERT_EQ(DispatchGet(dispatch, DISPID_PgXCapture_Options, options.Out()), S_OK);
  EXPECT_EQ(Utf8FromBstr(options.Get()->bstrVal), "videodevice=\"2\" ch=\"ZPR\" ");

  test->SetWindowPresent(true);
  for (DISPID id : methods) EXPECT_EQ(DispatchMethod(dispatch, id, {}), S_OK) << "with a window, id " << id;
  ASSERT_EQ(DispatchGet(dispatch, DISPID_PgXCapture_Options, options.Out()), S_OK);
  EXPECT_EQ(Utf8FromBstr(options.Get()->bstrVal), "videodevice=\"2\" ch=\"ZPR\" audiodevice=\"0\" ");

  EXPECT_EQ(test->Calls(), (std::vector<std::string>{
                               "put_Options videodevice=\"2\" ch=\"ZPR\" ",
                               "Start", "Setup 0,0", "TogglePreview", "Stop", "get_Options",
                               "Start", "Setup 0,0", "TogglePreview", "Stop", "get_Options",
                           }));

  std::u16string name = u"togglepreview";
  OLECHAR* names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, DISPID_PgXCapture_TogglePreview);
}

TEST_F(TestCaptureControlTest, OnstateReachesAnAdvisedSink) {
  ComPtr<IPgXCapture> control = Create();
  ASSERT_TRUE(control);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(control.As(&container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__IPgXCaptureEvents, point.Out()), S_OK);
  platform_testing::RecordingSink sink(DIID__IPgXCaptureEvents);
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  ASSERT_EQ(Test(control)->FireState(kStateSending | kStateCapturingVideo), S_OK);
  const auto calls = sink.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, DISPID_PgXCaptureEvents_onstate);
  EXPECT_EQ(calls[0].flags, DISPATCH_METHOD);
  ASSERT_EQ(calls[0].arguments.size(), 1u);
  EXPECT_EQ(calls[0].arguments[0].Type(), VT_I4);
  EXPECT_EQ(calls[0].arguments[0].Get()->lVal, 7);
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
