// The handheld player control as the video-mail programs host it: registered from its module,
// created by class id into a window, driven through IDispatch and heard through its events. A
// message from the fake translator loads and waits for Play; the end of the message is reported
// as buffering 0. Its state persists as a page's PARAM elements and a container's stream give it,
// and its logo shows before any picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Runtime.h"
#include "platform/com/Stream.h"
#include "platform/com/testing/RegistryReferences.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/core/ThreadId.h"
#include "platform/core/Utf16.h"
#include "platform/gdi/Surface.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/registry/Registry.h"
#include "platform/registry/testing/RegistryText.h"
#include "platform/shell/Library.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "rv_pocket/Control/PlayerDrawing.h"
#include "rv_pocket/Control/TarvoXCtrl.h"
#include "tests/fakes/http/FakeTranslator.h"
#include "tests/fakes/http/PictureMail.h"
#include "tests/fakes/http/VideoMailBuilder.h"

using namespace HttpRequestObject::Testing;

namespace RvPocket {
namespace {

using namespace platform;

constexpr int kControlId = 100;
constexpr RECT kPlace{0, 0, 176, 144};
constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE;
constexpr auto kWait = std::chrono::seconds(5);

std::string ReadText(const std::string& key, const std::string& name = "") {
  return platform::Testing::RegistryText(HKEY_CLASSES_ROOT, key, name);
}

// A value a control saved into a bag, as text or number.
std::string BagText(const ComPtr<MemoryPropertyBag>& bag, const char* name) {
  Variant value;
  value.Get()->vt = VT_BSTR;
  if (FAILED(bag->Read(Utf8ToUtf16(name).c_str(), value.Get(), nullptr))) return "<none>";
  return Utf8FromBstr(value.Get()->bstrVal);
}
int32_t BagNumber(const ComPtr<MemoryPropertyBag>& bag, const char* name) {
  Variant value;
  value.Get()->vt = VT_I4;
  if (FAILED(bag->Read(Utf8ToUtf16(name).c_str(), value.Get(), nullptr))) return -1;
  return value.Get()->lVal;
}

class TarvoXCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TARVO_SOUND_OUT", "none", 1);
    unsetenv("http_proxy");
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_TRUE(HttpRequestObject::Testing::RegisterHttpRequestForTesting());
    ASSERT_EQ(m_module.Load(RV_POCKET_MODULE_PATH), DynamicLibrary::kLoaded) << m_module.Error();
    auto reg = reinterpret_cast<DllRegisterServerFunction>(m_module.Symbol(kDllRegisterServerName));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    events.Add(kControlId, DISPID_TarvoXCtrlEvents_onbuffering,
               IntEventHandler([this](int32_t percent) {
                 buffering.push_back(percent);
                 if (onBuffering) onBuffering(percent);
               }));
    events.Add(kControlId, DISPID_TarvoXCtrlEvents_ondisconnect, [this](const DispatchArguments&) {
      ++disconnects;
      return S_OK;
    });
    ASSERT_EQ(
        host.CreateControl(CLSID_TarvoXCtrl, "", kStyle, kPlace, window.Get(), kControlId, nullptr, &events),
        S_OK);
  }
  void TearDown() override {
    host.DestroyControl();
    OleUninitialize();
  }

  // Runs the window's messages until done() or the wait is over.
  template <class F>
  bool PumpUntil(F done, std::chrono::milliseconds limit = kWait) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  HRESULT PutText(DISPID id, const char* text) {
    Variant value;
    if (text) {
      value = Variant(text);
    } else {
      value.Get()->vt = VT_BSTR;  // a null BSTR
      value.Get()->bstrVal = nullptr;
    }
    return host.SetProperty(id, *value.Get());
  }
  std::string GetText(DISPID id) {
    Variant result;
    EXPECT_EQ(host.GetProperty(id, result.Get()), S_OK);
    return result.Type() == VT_BSTR ? Utf8FromBstr(result.Get()->bstrVal) : "<not text>";
  }
  HRESULT PutInt(DISPID id, int32_t number) {
    const Variant value(number);
    return host.SetProperty(id, *value.Get());
  }
  int32_t GetInt(DISPID id) {
    Variant result;
    EXPECT_EQ(host.GetProperty(id, result.Get()), S_OK);
    return result.Get()->lVal;
  }
  std::string StateString() {
    Variant result;
    EXPECT_EQ(host.GetProperty(DISPID_TarvoXCtrl_StateString, result.Get()), S_OK);
    return Utf8FromBstr(result.Get()->bstrVal);
  }
  HRESULT LoadVMail(const char* uin, const char* uid) {
    const Variant a(uin), b(uid);
    return host.InvokeMethod(DISPID_TarvoXCtrl_LoadVMail, {a.Get(), b.Get()});
  }

  DynamicLibrary m_module;
  platform::Testing::HostWindow window;
  ControlEventTable events;
  ControlHost host;
  std::vector<int32_t> buffering;
  // Called with each buffering report as the page hears it, before any later message runs.
  std::function<void(int32_t)> onBuffering;
  int disconnects = 0;
};

TEST_F(TarvoXCtrlTest, RegistersItsClassUnderTheHandheldProgIds) {
  const std::string key = "CLSID\\{9D82A78B-359E-448C-9FCE-5178462BD6EE}";
  EXPECT_EQ(ReadText(key), "TarvoXCtrl Class");
  EXPECT_EQ(ReadText(key + "\\InprocServer32"), RV_POCKET_MODULE_PATH);
  EXPECT_EQ(ReadText(key + "\\InprocServer32", "ThreadingModel"), "<no value>");
  EXPECT_EQ(ReadText(key + "\\ToolboxBitmap32"), std::string(RV_POCKET_MODULE_PATH) + ", 103");
  EXPECT_EQ(ReadText(key + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(ReadText(key + "\\Version"), "1.0");
  EXPECT_EQ(ReadText(key + "\\ProgID"), "Rv_pocket.TarvoXCtrl.1");
  EXPECT_EQ(ReadText("Rv_pocket.TarvoXCtrl\\CurVer"), "Rv_pocket.TarvoXCtrl.1");
  EXPECT_EQ(ReadText("Rv_pocket.TarvoXCtrl.1\\CLSID"), "{9D82A78B-359E-448C-9FCE-5178462BD6EE}");
  EXPECT_EQ(ReadText(key + "\\Insertable"), "<no key>");
  // The module carries no type library: the class names none, and nothing it registered names
  // a key or file that is not there.
  EXPECT_EQ(ReadText(key + "\\TypeLib"), "<no key>");
  EXPECT_EQ(platform::Testing::DanglingClassesRootReferences(), std::vector<std::string>{});
}

// The host names the control's three events from its class information, as the programs and a
// page script print them; there is no fourth.
TEST_F(TarvoXCtrlTest, ItsHostNamesItsThreeEvents) {
  EXPECT_EQ(host.EventName(DISPID_TarvoXCtrlEvents_ondisconnect), "ondisconnect");
  EXPECT_EQ(host.EventName(DISPID_TarvoXCtrlEvents_onstats), "onstats");
  EXPECT_EQ(host.EventName(DISPID_TarvoXCtrlEvents_onbuffering), "onbuffering");
  EXPECT_EQ(host.EventName(4), "");
}

TEST_F(TarvoXCtrlTest, NumbersAreClampedToTheirRanges) {
  struct Case {
    DISPID id;
    int32_t put;
    int32_t read;
  };
  const Case cases[] = {
      {DISPID_TarvoXCtrl_buffertime, -5, 0},      {DISPID_TarvoXCtrl_buffertime, 70000, 60000},
      {DISPID_TarvoXCtrl_bandwidth, 100, 4000},   {DISPID_TarvoXCtrl_bandwidth, 5000000, 3000000},
      {DISPID_TarvoXCtrl_Bufferalg, 7, 2},        {DISPID_TarvoXCtrl_Bufferalg, -1, 0},
      {DISPID_TarvoXCtrl_buffertime, 1500, 1500},
  };
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_buffertime), 3000);
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_bandwidth), 30000);
  for (const Case& c : cases) {
    const Variant value(c.put);
    ASSERT_EQ(host.SetProperty(c.id, *value.Get()), S_OK);
    EXPECT_EQ(GetInt(c.id), c.read) << c.id << " " << c.put;
  }
}

TEST_F(TarvoXCtrlTest, NullTextsAreRefused) {
  EXPECT_EQ(PutText(DISPID_TarvoXCtrl_Translator, nullptr), E_POINTER);
  EXPECT_EQ(PutText(DISPID_TarvoXCtrl_src, nullptr), E_POINTER);
  EXPECT_EQ(PutText(DISPID_TarvoXCtrl_UserName, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(PutText(DISPID_TarvoXCtrl_Options, "customlogo=\"x\""), S_OK);  // ignored
  ComPtr<ITarvoXCtrl> control;
  ASSERT_EQ(host.QueryControl(&control), S_OK);
  EXPECT_EQ(control->LoadVMail(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(StateString(), "Disconnected.");
}

TEST_F(TarvoXCtrlTest, AModeOtherThanVideoMailGetsNoSession) {
  const Variant clip(3);
  ASSERT_EQ(host.SetProperty(DISPID_TarvoXCtrl_mode, *clip.Get()), S_OK);
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_mode), 3);
  ASSERT_EQ(PutText(DISPID_TarvoXCtrl_src, "mailhost"), S_OK);
  ASSERT_EQ(host.InvokeMethod(DISPID_TarvoXCtrl_connect), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return StateString() != "Disconnected."; }));
  EXPECT_EQ(StateString(), std::string("Disconnected: Only video mail can be played here."));
}

// A player already running (its mutex held) is named in a box, and the start goes on; a player
// that cannot be started is named in another box. The page sees S_OK either way.
TEST_F(TarvoXCtrlTest, LaunchWarnsAboutARunningPlayerAndStillStartsOne) {
  std::vector<MessageBoxRequest> boxes;
  const MessageBoxResponder previous = SetMessageBoxResponder([&](const MessageBoxRequest& box) {
    boxes.push_back(box);
    return IDOK;
  });
  const std::unique_ptr<NamedMutex> running = NamedMutex::Create(kPlayerMutexName, true);
  ASSERT_TRUE(running);
  const Variant command("translator=\"http://t\" uin=\"1\" guid=\"g\" server=\"s\"");
  EXPECT_EQ(host.InvokeMethod(DISPID_TarvoXCtrl_Launch, {command.Get()}), S_OK);
  SetMessageBoxResponder(previous);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Video Mail Player is already opened. Close it first.");
  EXPECT_EQ(boxes[0].caption, "Video Mail.");
  EXPECT_EQ(boxes[0].flags & MB_ICONERROR, MB_ICONERROR);
  // No player lies beside the test program.
  EXPECT_EQ(boxes[1].text, "Launcher can't start vmail.");
  EXPECT_EQ(boxes[1].caption, "Info.");
}

// A page's PARAM elements reach the control through its puts, so the clamps hold and a value of
// the wrong kind is refused; what it saves is the extent and the seven page properties in their
// order, never the mode.
TEST_F(TarvoXCtrlTest, ParamsLoadThroughThePutsAndTheBagSavesTheExtentAndThePageProperties) {
  ComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(host.QueryControl(&persist), S_OK);
  ComPtr<MemoryPropertyBag> params = MemoryPropertyBag::Create();
  const std::pair<const char*, const char*> page[] = {{"src", "mailhost"},     {"UserName", "ann"},
                                                      {"buffertime", "70000"}, {"Bandwidth", "100"},
                                                      {"Bufferalg", "1"},      {"mode", "3"}};
  for (const auto& [name, value] : page) ASSERT_EQ(params->SetText(name, value), S_OK);
  ASSERT_EQ(persist->Load(params.Get(), nullptr), S_OK);
  EXPECT_EQ(GetText(DISPID_TarvoXCtrl_src), "mailhost");
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_buffertime), 60000);
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_bandwidth), 4000);
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_Bufferalg), 1);
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_mode), 0);

  ComPtr<MemoryPropertyBag> saved = MemoryPropertyBag::Create();
  ASSERT_EQ(persist->Save(saved.Get(), true, true), S_OK);
  EXPECT_EQ(saved->Names(), (std::vector<std::string>{"_cx", "_cy", "src", "UserName", "Password", "Channel",
                                                      "buffertime", "Bandwidth", "Bufferalg"}));
  // 10 pixels before any picture, in hundredths of a millimetre at 96 pixels an inch.
  EXPECT_EQ(BagNumber(saved, "_cx"), 264);
  EXPECT_EQ(BagNumber(saved, "_cy"), 264);
  EXPECT_EQ(BagText(saved, "UserName"), "ann");
  EXPECT_EQ(BagText(saved, "Password"), "");
  EXPECT_EQ(BagNumber(saved, "Bandwidth"), 4000);

  // A value that is no number is refused; the PARAMs after it still load.
  ComPtr<MemoryPropertyBag> wrong = MemoryPropertyBag::Create();
  ASSERT_EQ(wrong->SetText("buffertime", "soon"), S_OK);
  ASSERT_EQ(wrong->SetText("Bufferalg", "2"), S_OK);
  EXPECT_EQ(persist->Load(wrong.Get(), nullptr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_buffertime), 60000);
  EXPECT_EQ(GetInt(DISPID_TarvoXCtrl_Bufferalg), 2);
}

// What one control saves to a stream gives a second one the same state, byte for byte; a stream
// cut short stops the load with the read failure.
TEST_F(TarvoXCtrlTest, AStreamRoundTripGivesASecondControlTheSameState) {
  ASSERT_EQ(PutText(DISPID_TarvoXCtrl_src, "mailhost"), S_OK);
  ASSERT_EQ(PutText(DISPID_TarvoXCtrl_UserName, "ann"), S_OK);
  ASSERT_EQ(PutText(DISPID_TarvoXCtrl_Password, "secret"), S_OK);
  ASSERT_EQ(PutText(DISPID_TarvoXCtrl_Channel, "news"), S_OK);
  ASSERT_EQ(PutInt(DISPID_TarvoXCtrl_buffertime, 1500), S_OK);
  ASSERT_EQ(PutInt(DISPID_TarvoXCtrl_bandwidth, 64000), S_OK);
  ASSERT_EQ(PutInt(DISPID_TarvoXCtrl_Bufferalg, 2), S_OK);
  ComPtr<IPersistStreamInit> first;
  ASSERT_EQ(host.QueryControl(&first), S_OK);
  EXPECT_EQ(first->IsDirty(), S_OK);
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ASSERT_EQ(first->Save(stream.Get(), true), S_OK);
  EXPECT_EQ(first->IsDirty(), S_FALSE);
  uint64_t size = 0;
  ASSERT_EQ(first->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size, stream->Bytes().size());

  ComPtr<IPersistStreamInit> second;
  ASSERT_EQ(CoCreateInstance(CLSID_TarvoXCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStreamInit,
                             second.OutVoid()),
            S_OK);
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(second->Load(stream.Get()), S_OK);
  ComPtr<MemoryStream> again = MemoryStream::Create();
  ASSERT_EQ(second->Save(again.Get(), false), S_OK);
  EXPECT_EQ(again->Bytes(), stream->Bytes());
  ComPtr<ITarvoXCtrl> copy;
  ASSERT_EQ(second.As(&copy), S_OK);
  int32_t bandwidth = 0;
  ASSERT_EQ(copy->get_bandwidth(&bandwidth), S_OK);
  EXPECT_EQ(bandwidth, 64000);

  std::vector<uint8_t> bytes = stream->Bytes();
  bytes.resize(bytes.size() - 3);
  ComPtr<MemoryStream> cut = MemoryStream::Create(bytes);
  EXPECT_EQ(second->Load(cut.Get()), STG_E_READFAULT);
}

// The options a host of untrusted content asks for: both, on every interface the control
// answers. Other bits fail, and the desktop control's chat interface is no interface here.
TEST_F(TarvoXCtrlTest, SafetyOptionsCoverEveryInterfaceItAnswers) {
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(host.QueryControl(&safety), S_OK);
  // {31AADF86-C4F0-4C35-82C5-A393FEE94C9E}
  constexpr IID kChatSite = {0x31AADF86, 0xC4F0, 0x4C35, {0x82, 0xC5, 0xA3, 0x93, 0xFE, 0xE9, 0x4C, 0x9E}};
  constexpr uint32_t kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  constexpr uint32_t kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;
  struct Case {
    const IID* iid;
    uint32_t mask;
    uint32_t enabled;
    HRESULT result;
  };
  const Case cases[] = {
      {&IID_IDispatch, kCaller, kCaller, S_OK},
      {&IID_ITarvoXCtrl, kCaller | kData, kCaller | kData, S_OK},
      {&IID_IPersistPropertyBag, kData, kData, S_OK},
      {&IID_IPersistStreamInit, kData, kData, S_OK},
      {&IID_IDispatch, 0x4, 0x4, E_FAIL},
      {&IID_IDispatch, kCaller | 0x4, kCaller, E_FAIL},
      {&kChatSite, kCaller, kCaller, E_NOINTERFACE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, c.mask, c.enabled), c.result) << GuidToString(*c.iid);
  uint32_t supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, kCaller | kData);
  EXPECT_EQ(enabled, kCaller | kData);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(kChatSite, &supported, &enabled), E_NOINTERFACE);
}

// Before any picture the library's logo, 180 x 135, sits centred on white; at the handheld's
// 240 x 320 it starts at (30, 92). The screenshot is kept with the test's folder.
TEST_F(TarvoXCtrlTest, ItsLogoShowsCentredOnWhiteBeforeAnyPicture) {
  platform::Testing::HostWindow screen(WS_POPUP | WS_VISIBLE);
  ASSERT_TRUE(MoveWindow(screen.Get(), 0, 0, 240, 320, FALSE));
  ASSERT_EQ(host.CreateControl(CLSID_TarvoXCtrl, "", kStyle, RECT{0, 0, 240, 320}, screen.Get(), kControlId),
            S_OK);
  constexpr COLORREF kWhite = RGB(255, 255, 255);
  constexpr COLORREF kBlue = RGB(0x1F, 0x4E, 0x8C);
  constexpr COLORREF kPale = RGB(0xD6, 0xE4, 0xF5);
  struct Spot {
    int x, y;
    COLORREF colour;
  };
  const Spot spots[] = {
      {0, 0, kWhite},    {239, 319, kWhite},  // around the logo
      {29, 92, kWhite},  {30, 91, kWhite},    // just left of and above it
      {30, 92, kBlue},   {209, 92, kBlue},    // the band's two top corners
      {210, 92, kWhite}, {91, 153, kPale},    // right of it; inside the envelope
      {43, 222, kBlue},  {30, 226, kWhite},   // the rule near its foot; its last row
  };
  std::shared_ptr<Surface> shot;
  ASSERT_TRUE(PumpUntil([&] {
    shot = CaptureWindow(host.GetControlWindow());
    return shot && shot->Pixel(30, 92) == kBlue;
  }));
  for (const Spot& spot : spots)
    EXPECT_EQ(shot->Pixel(spot.x, spot.y), spot.colour) << spot.x << "," << spot.y;
  SaveWindowScreenshot(screen.Get(), testing::TempDir() + "pocket-control-logo.png");
}

class TarvoXCtrlMailTest : public TarvoXCtrlTest {
 protected:
  void SetUp() override {
    TarvoXCtrlTest::SetUp();
    ASSERT_TRUE(server.Running());
    Fakes::MailLayout layout;
    layout.video = false;
    std::vector<Fakes::MailFrame> frames;
    for (int i = 0; i < 3; ++i) frames.push_back({false, true, 20, std::string(12, static_cast<char>(i))});
    translator.Keep("mailhost", "12", "m1", Fakes::BuildMail(frames, layout));
    const Variant videoMail(1);
    ASSERT_EQ(host.SetProperty(DISPID_TarvoXCtrl_mode, *videoMail.Get()), S_OK);
    ASSERT_EQ(PutText(DISPID_TarvoXCtrl_Translator, server.Url(Fakes::FakeTranslator::kPath).c_str()), S_OK);
    ASSERT_EQ(PutText(DISPID_TarvoXCtrl_src, "mailhost"), S_OK);
  }

  Fakes::FakeHttpServer server;
  Fakes::FakeTranslator translator{server};
};

TEST_F(TarvoXCtrlMailTest, ALoadedMessageWaitsForPlayAndItsEndReportsBufferingZero) {
  ASSERT_EQ(LoadVMail("12", "m1"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !buffering.empty() && buffering.back() == 100; }));
  // Loaded, not playing: no end arrives while the message would long have played through.
  EXPECT_FALSE(PumpUntil([&] { return buffering.back() == 0; }, std::chrono::milliseconds(300)));
  ASSERT_EQ(host.InvokeMethod(DISPID_TarvoXCtrl_Play), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return buffering.back() == 0; }));
  EXPECT_EQ(disconnects, 0);
}

TEST_F(TarvoXCtrlMailTest, AMessageTheTranslatorRefusesReportsADisconnectionOnce) {
  ASSERT_EQ(LoadVMail("12", "unknown"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return disconnects > 0; }));
  EXPECT_NE(StateString().find("Can't open message."), std::string::npos) << StateString();
  EXPECT_FALSE(PumpUntil([&] { return disconnects > 1; }, std::chrono::milliseconds(200)));
}

// The translator refuses the message: the person sees "Can't load message: %i." once, in a box
// with no title owned by the control and shown on the page's thread, and the page then hears the
// disconnection with the session's reason in StateString.
TEST_F(TarvoXCtrlMailTest, AMessageTheTranslatorRefusesIsShownInOneBox) {
  std::vector<MessageBoxRequest> boxes;
  std::vector<uint32_t> boxThreads;
  const MessageBoxResponder previous = SetMessageBoxResponder([&](const MessageBoxRequest& box) {
    boxes.push_back(box);
    boxThreads.push_back(GetCurrentThreadId());
    return IDOK;
  });
  ASSERT_EQ(LoadVMail("12", "unknown"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return disconnects > 0; }));
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));  // a second box would come now
  SetMessageBoxResponder(previous);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't load message: -5.");
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, MB_OK);
  EXPECT_EQ(boxes[0].owner, host.GetControlWindow());
  EXPECT_EQ(boxThreads[0], GetCurrentThreadId());
  EXPECT_NE(StateString().find("Can't open message."), std::string::npos) << StateString();
}

// The loader's buffering report is written at once into the bottom strip of the control, over
// whatever the control showed there.
TEST_F(TarvoXCtrlMailTest, BufferingIsWrittenIntoTheStatusLine) {
  UpdateWindow(host.GetControlWindow());  // the logo first, so that no later painting covers the line
  // Taken as the report arrives: a statistics line may be written over it soon after.
  std::shared_ptr<Surface> shot;
  onBuffering = [&](int32_t percent) {
    if (percent == 100 && !shot) shot = CaptureWindow(host.GetControlWindow());
  };
  ASSERT_EQ(LoadVMail("12", "m1"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return shot != nullptr; }));
  // The same line drawn alone, as the control's client area would show it.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP sheet = CreateCompatibleBitmap(dc, kPlace.right, kPlace.bottom);
  HGDIOBJ previous = SelectObject(dc, sheet);
  DrawStatusLine(dc, kPlace, "Buffering done...");
  int differing = 0, written = 0;
  for (int y = kPlace.bottom - kStatusLineHeight; y < kPlace.bottom; ++y)
    for (int x = 0; x < kPlace.right; ++x) {
      const COLORREF expected = GetPixel(dc, x, y);
      if (shot->Pixel(x, y) != expected) ++differing;
      if (expected != RGB(255, 255, 255)) ++written;
    }
  SelectObject(dc, previous);
  DeleteObject(sheet);
  DeleteDC(dc);
  EXPECT_GT(written, 20);
  EXPECT_EQ(differing, 0);
}

// Each picture of a new size becomes the control's extent, in HIMETRIC, as its container reads it,
// and shows centred on white at its own size, nothing of the larger one before it around it. Each
// message replaces the one before while that one still plays: nothing its end reports reaches the
// next one's drawing.
TEST_F(TarvoXCtrlMailTest, TheExtentFollowsThePictureSizeInHimetric) {
  struct Case {
    const char* uid;
    int width, height;
    int32_t cx, cy;
  };
  const Case cases[] = {
      {"small", 64, 48, 1693, 1270}, {"large", 96, 72, 2540, 1905}, {"small", 64, 48, 1693, 1270}};
  ComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(host.QueryControl(&persist), S_OK);
  const auto extent = [&] {
    ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::Create();
    EXPECT_EQ(persist->Save(bag.Get(), false, true), S_OK);
    return std::pair{BagNumber(bag, "_cx"), BagNumber(bag, "_cy")};
  };
  for (const Case& c : cases) {
    const std::string mail = Fakes::PictureMail(c.width, c.height);
    ASSERT_FALSE(mail.empty());
    translator.Keep("mailhost", "12", c.uid, mail);
    ASSERT_EQ(LoadVMail("12", c.uid), S_OK);
    ASSERT_EQ(host.InvokeMethod(DISPID_TarvoXCtrl_Play), S_OK);
    EXPECT_TRUE(PumpUntil([&] {
      return extent() == std::pair{c.cx, c.cy};
    })) << c.uid
        << ": " << extent().first << " x " << extent().second << " " << StateString();
    // The grey picture at ((176 - width) / 2, (144 - height) / 2), white beside it (its bottom
    // right holds the elapsed time).
    const int left = (kPlace.right - c.width) / 2, top = (kPlace.bottom - c.height) / 2;
    const int right = left + c.width - 1;
    const POINT beside[] = {{left - 1, top}, {right + 1, top}, {left, top - 1}, {0, top}};
    const auto shown = [&] {
      std::shared_ptr<Surface> shot = CaptureWindow(host.GetControlWindow());
      if (!shot || !Fakes::Grey(shot->Pixel(left, top)) || !Fakes::Grey(shot->Pixel(right, top)))
        return false;
      for (const POINT at : beside)
        if (shot->Pixel(at.x, at.y) != RGB(255, 255, 255)) return false;
      return true;
    };
    EXPECT_TRUE(PumpUntil(shown)) << c.uid;
  }
}

// A host of untrusted content asks for the safe options before the page's PARAMs load; the
// translator the page names is still only ever a web address, so a local file is never read.
TEST_F(TarvoXCtrlMailTest, AnUntrustedPageCannotHaveItReadALocalFile) {
  ComPtr<MemoryPropertyBag> params = MemoryPropertyBag::Create();
  ASSERT_EQ(params->SetText("src", "mailhost"), S_OK);
  HostingOptions untrusted;
  untrusted.bag = params.Get();
  untrusted.untrusted = true;
  ASSERT_EQ(host.CreateControl(CLSID_TarvoXCtrl, "", kStyle, kPlace, window.Get(), kControlId, nullptr,
                               &events, untrusted),
            S_OK);
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(host.QueryControl(&safety), S_OK);
  uint32_t supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_NE(enabled, 0u);
  EXPECT_EQ(GetText(DISPID_TarvoXCtrl_src), "mailhost");
  const Variant videoMail(1);
  ASSERT_EQ(host.SetProperty(DISPID_TarvoXCtrl_mode, *videoMail.Get()), S_OK);
  ASSERT_EQ(PutText(DISPID_TarvoXCtrl_Translator, "file:///etc/passwd"), S_OK);
  ASSERT_EQ(LoadVMail("12", "m1"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return disconnects > 0; }));
  EXPECT_NE(StateString().find("Can't open message."), std::string::npos) << StateString();
  EXPECT_TRUE(server.Received().empty());
}

// The page hears of a failed message a second after it failed; a message the page loads in that
// second is not the one that failed, and nothing of that failure reaches it.
TEST_F(TarvoXCtrlMailTest, AMessageLoadedWhileTheLastFailureIsHeldHearsNothingOfIt) {
  ASSERT_EQ(LoadVMail("12", "unknown"), S_OK);
  EXPECT_FALSE(PumpUntil([&] { return disconnects > 0; }, std::chrono::milliseconds(300)));
  buffering.clear();
  ASSERT_EQ(LoadVMail("12", "m1"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !buffering.empty() && buffering.back() == 100; }));
  EXPECT_FALSE(PumpUntil([&] { return disconnects > 0; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(StateString(), "Disconnected.");
}

TEST_F(TarvoXCtrlMailTest, AfterDisconnectNoDisconnectionIsReported) {
  ASSERT_EQ(LoadVMail("12", "unknown"), S_OK);
  ASSERT_EQ(host.InvokeMethod(DISPID_TarvoXCtrl_disconnect), S_OK);
  EXPECT_FALSE(PumpUntil([&] { return disconnects > 0; }, std::chrono::milliseconds(1500)));
}

}  // namespace
}  // namespace RvPocket
