// Device enumeration and the capture graph builder as the capture code reaches devices: monikers
// in a stable order with their friendly names, the choice of synthetic or other devices, binding,
// pins found by category and type, interfaces found on pins and filters, streams rendered, the
// older builder when the newer one is missing, and every test double's fault reached through them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com/Runtime.h"
#include "platform/media/CaptureGraphBuilder.h"
#include "platform/media/DeviceEnumerator.h"
#include "platform/media/MediaClasses.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/PinWalk.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/SyntheticPicture.h"
#include "platform/media/testing/RecordingSink.h"
#include "platform/media/testing/TestDevices.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// Sets the device choice for one test and restores it.
class ScopedDeviceChoice {
 public:
  // A null mode removes the variable, which is a different choice from any named mode. The old
  // value is copied into a string first, because the pointer from getenv need not survive the
  // change.
  explicit ScopedDeviceChoice(const char* mode) {
    if (const char* old = std::getenv(kCaptureDevicesVariable)) m_old = old;
    if (mode != nullptr)
      setenv(kCaptureDevicesVariable, mode, 1);
    else
      unsetenv(kCaptureDevicesVariable);
  }
  // An empty m_old means there was nothing to restore, so the variable is removed again.
  ~ScopedDeviceChoice() {
    if (m_old.empty())
      unsetenv(kCaptureDevicesVariable);
    else
      setenv(kCaptureDevicesVariable, m_old.c_str(), 1);
  }

 private:
  std::string m_old;
};

// The two lists run in parallel: names[i] belongs to monikers[i]. Both stay empty when no
// enumerator was given, and the result then tells why.
struct Listed {
  std::vector<std::string> names;  // "<none>" for a device without a readable name
  std::vector<ComPtr<IMoniker>> monikers;
  HRESULT result;
};

// Walks a category as capture code does: device enumerator, class enumerator, then each moniker's
// property bag for its name. No device is bound here, so a device that fails to bind is listed all
// the same.
Listed Enumerate(REFCLSID category) {
  Listed listed;
  ComPtr<ICreateDevEnum> devices;
  EXPECT_EQ(
      CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum, devices.OutVoid()),
      S_OK);
  ComPtr<IEnumMoniker> walk;
  listed.result = devices->CreateClassEnumerator(category, walk.Out(), 0);
  // An empty category answers S_FALSE, a success code, with no enumerator. Testing with SUCCEEDED
  // would go on to use a null pointer.
  if (listed.result != S_OK) return listed;
  IMoniker* moniker = nullptr;
  ULONG fetched = 0;
  while (walk->Next(1, &moniker, &fetched) == S_OK) {
    // Next passes a reference to the caller. Adopt takes it over without adding another, and the
    // raw pointer stays valid below because the list now holds the moniker.
    listed.monikers.push_back(ComPtr<IMoniker>::Adopt(moniker));
    ComPtr<IPropertyBag> bag;
    EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()), S_OK);
    Variant name;
    // A device without a readable name still gets an entry, which keeps the names in step with the
    // monikers.
    listed.names.push_back(bag->Read(u"FriendlyName", name.Out(), nullptr) == S_OK
                               ? Utf8FromBstr(name.Get()->bstrVal)
                               : "<none>");
  }
  return listed;
}

class DeviceTest : public CaptureGraphTest {
 protected:
  // The device of a category listed under name, bound and added to the graph.
  ComPtr<IBaseFilter> AddDevice(REFCLSID category, const std::string& name) {
    Listed listed = Enumerate(category);
    for (size_t i = 0; i < listed.names.size(); ++i) {
      // The first device of that name is taken, so of two equal names the later one cannot be
      // reached through this function.
      if (listed.names[i] != name) continue;
      ComPtr<IBaseFilter> device;
      EXPECT_EQ(listed.monikers[i]->BindToObject(nullptr, nullptr, IID_IBaseFilter, device.OutVoid()), S_OK);
      // Every device is added under the same name. AddFilter may answer a second one with a
      // success code other than S_OK for the duplicate name, hence SUCCEEDED.
      EXPECT_TRUE(SUCCEEDED(graph->AddFilter(device.Get(), u"Device")));
      return device;
    }
    // Records the failure without ending the test, so the caller goes on with a null device.
    ADD_FAILURE() << "no device " << name;
    return nullptr;
  }
};

TEST_F(DeviceTest, MonikersListNamesInAStableOrder) {
  // The names include a pair of equals, one that begins another, one with quotes and a device with
  // none. All must come out in the provider's order, without sorting or merging.
  ScopedDeviceProvider cameras(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware, [] {
    return std::vector<DeviceEntry>{TestCameraEntry("Cam Pro"), TestCameraEntry("Cam"),
                                    TestCameraEntry("Cam"), TestCameraEntry("Cam \"Q\""), UnnamedEntry()};
  });
  const Listed first = Enumerate(CLSID_VideoInputDeviceCategory);
  const std::vector<std::string> expected = {"Cam Pro", "Cam", "Cam", "Cam \"Q\"", "<none>"};
  EXPECT_EQ(first.names, expected);
  EXPECT_EQ(Enumerate(CLSID_VideoInputDeviceCategory).names, expected);

  // Each bind makes a new filter of the device.
  ComPtr<IBaseFilter> one, two;
  ASSERT_EQ(first.monikers[1]->BindToObject(nullptr, nullptr, IID_IBaseFilter, one.OutVoid()), S_OK);
  ASSERT_EQ(first.monikers[1]->BindToObject(nullptr, nullptr, IID_IBaseFilter, two.OutVoid()), S_OK);
  EXPECT_NE(one.Get(), two.Get());
  // The storage side of a moniker offers the property bag; asking it for a stream is refused with
  // E_NOINTERFACE.
  ComPtr<IStream> notABag;
  EXPECT_EQ(first.monikers[0]->BindToStorage(nullptr, nullptr, IID_IStream, notABag.OutVoid()),
            E_NOINTERFACE);
}

// The device is listed with its name and fails when bound. The caller must get the device's own
// code and not a general failure, and the pointer must stay empty.
TEST_F(DeviceTest, BindingAFailingDeviceAnswersItsFailure) {
  const HRESULT busy = HRESULT_FROM_WIN32(170);
  ScopedDeviceProvider cameras(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware,
                               [busy] { return std::vector<DeviceEntry>{FailingBindEntry("Busy", busy)}; });
  Listed listed = Enumerate(CLSID_VideoInputDeviceCategory);
  ASSERT_EQ(listed.names, std::vector<std::string>{"Busy"});
  ComPtr<IBaseFilter> device;
  EXPECT_EQ(listed.monikers[0]->BindToObject(nullptr, nullptr, IID_IBaseFilter, device.OutVoid()), busy);
  EXPECT_FALSE(device);
}

// A null mode means the variable is not set. The field cameras holds the names expected in the
// list, and an empty one also means that the enumerator answers S_FALSE.
struct Choice {
  const char* mode;
  bool otherDevice;
  std::vector<std::string> cameras;
};

class DeviceChoiceTest : public DeviceTest, public testing::WithParamInterface<Choice> {};

TEST_P(DeviceChoiceTest, SyntheticDevicesAreListedAsChosen) {
  const Choice& c = GetParam();
  ScopedDeviceChoice choice(c.mode);
  // The provider is registered in every row and lists nothing where no other device is wanted.
  // Capturing the row by reference is fine, since the parameter outlives the provider.
  ScopedDeviceProvider other(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware, [&c] {
    return c.otherDevice ? std::vector<DeviceEntry>{TestCameraEntry("Card")} : std::vector<DeviceEntry>{};
  });
  const Listed listed = Enumerate(CLSID_VideoInputDeviceCategory);
  EXPECT_EQ(listed.names, c.cameras);
  EXPECT_EQ(listed.result, c.cameras.empty() ? S_FALSE : S_OK);
}

// With no choice made, the synthetic camera stands in only when there is no other device: alone it
// is listed, beside "Card" it is not. The mode "synthetic" hides the card, and "hardware" leaves
// the list empty rather than falling back.
INSTANTIATE_TEST_SUITE_P(Table, DeviceChoiceTest,
                         testing::Values(Choice{nullptr, false, {"Synthetic Camera"}},
                                         Choice{nullptr, true, {"Card"}},
                                         Choice{"synthetic", true, {"Synthetic Camera"}},
                                         Choice{"hardware", false, {}}, Choice{"hardware", true, {"Card"}}));

TEST_F(DeviceTest, BuilderFindsPinsAndInterfacesByCategoryAndType) {
  ComPtr<IBaseFilter> camera = AddDevice(CLSID_VideoInputDeviceCategory, "Synthetic Camera");
  ComPtr<IPin> capture;
  // TRUE asks for unconnected pins only, and the number after it counts among the matching pins
  // from 0.
  ASSERT_EQ(builder->FindPin(camera.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, TRUE, 0,
                             capture.Out()),
            S_OK);
  ComPtr<IPin> none;
  // Index 1 asks for a second matching pin. The camera has one, so the search fails with E_FAIL,
  // as it does for the preview category below.
  EXPECT_EQ(builder->FindPin(camera.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, TRUE, 1,
                             none.Out()),
            E_FAIL);
  EXPECT_EQ(
      builder->FindPin(camera.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, TRUE, 0, none.Out()),
      E_FAIL);
  EXPECT_EQ(
      builder->FindPin(capture.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, none.Out()),
      S_OK);

  ComPtr<IAMStreamConfig> config;
  // The capture pin exists but carries no interleaved stream. The type has to match before the
  // interface is asked for, and the miss is E_NOINTERFACE here, not FindPin's E_FAIL.
  EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera.Get(),
                                   IID_IAMStreamConfig, config.OutVoid()),
            E_NOINTERFACE);
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                   config.OutVoid()),
            S_OK);
  // Without a category the filter, its pins and its neighbours are asked.
  ComPtr<IAMStreamConfig> onPin;
  EXPECT_EQ(builder->FindInterface(nullptr, nullptr, camera.Get(), IID_IAMStreamConfig, onPin.OutVoid()),
            S_OK);
  // The builder already has its graph, and a second one is refused even when it is the same graph.
  EXPECT_EQ(builder->SetFiltergraph(graph.Get()), E_UNEXPECTED);
}

TEST_F(DeviceTest, RenderStreamConnectsTheCaptureStreamToTheSink) {
  ComPtr<IBaseFilter> camera = AddDevice(CLSID_VideoInputDeviceCategory, "Synthetic Camera");
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  // The failed attempt must leave the camera's pin and the sink unconnected, or the rendering that
  // follows could not succeed with the same two filters.
  EXPECT_TRUE(FAILED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera.Get(),
                                           nullptr, sink.Get())));
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
  EXPECT_TRUE(PinConnected(sink->Input()));
  // Nothing unconnected is left to render.
  ComPtr<CRecordingSink> second = AddSink(IsRgb24);
  // The second sink is free, but the camera's capture pin is already taken, so the failure comes
  // from the source side.
  EXPECT_EQ(
      builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, second.Get()),
      E_FAIL);
}

TEST_F(DeviceTest, OlderBuilderServesWhenTheNewerIsHidden) {
  // The switch holds for the whole process. What follows is checked with EXPECT, so a failure
  // still reaches the line that turns it off.
  HideCaptureGraphBuilder2ForTesting(true);
  ComPtr<ICaptureGraphBuilder2> newer;
  // A hidden builder looks like a class that is not registered, the answer on which callers turn
  // to the older one.
  EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICaptureGraphBuilder2, newer.OutVoid()),
            REGDB_E_CLASSNOTREG);
  HideCaptureGraphBuilder2ForTesting(false);

  ComPtr<ICaptureGraphBuilder> older;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICaptureGraphBuilder, older.OutVoid()),
            S_OK);
  ASSERT_EQ(older->SetFiltergraph(graph.Get()), S_OK);
  ComPtr<IBaseFilter> camera = AddDevice(CLSID_VideoInputDeviceCategory, "Synthetic Camera");
  ComPtr<IBaseFilter> microphone = AddDevice(CLSID_AudioInputDeviceCategory, "Synthetic Microphone");
  ComPtr<IAMStreamConfig> config;
  // The older interface takes no media type, so the category alone selects the pin.
  EXPECT_EQ(older->FindInterface(&PIN_CATEGORY_CAPTURE, camera.Get(), IID_IAMStreamConfig, config.OutVoid()),
            S_OK);
  ComPtr<CRecordingSink> pictures = AddSink(IsRgb24);
  ComPtr<CRecordingSink> sound = AddSink(IsPcm8000Mono);
  // Both streams are rendered into one graph, and each sink accepts just its own kind of data, so
  // a mix-up of the streams would fail to connect.
  EXPECT_EQ(older->RenderStream(&PIN_CATEGORY_CAPTURE, camera.Get(), nullptr, pictures.Get()), S_OK);
  EXPECT_EQ(older->RenderStream(&PIN_CATEGORY_CAPTURE, microphone.Get(), nullptr, sound.Get()), S_OK);
}

}  // namespace
