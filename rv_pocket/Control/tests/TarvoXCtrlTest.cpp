// The handheld player control as the video-mail programs host it: registered from its module,
// created by class id into a window, driven through IDispatch and heard through its events. A
// message from the fake translator loads and waits for Play; the end of the message is reported
// as buffering 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Library.h"
#include "platform/registry/testing/RegistryText.h"
#include "platform/ui/Ui.h"
#include "rv_pocket/Control/TarvoXCtrl.h"
#include "tests/fakes/http/FakeTranslator.h"
#include "tests/fakes/http/VideoMailBuilder.h"

namespace RvPocket {
namespace {

using namespace platform;

constexpr int kControlId = 100;
constexpr RECT kPlace{0, 0, 176, 144};
constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE;
constexpr auto kWait = std::chrono::seconds(5);

std::string ReadText(const std::string& key, const std::string& name = "") {
  return platform::testing_support::RegistryText(HKEY_CLASSES_ROOT, key, name);
}

class TarvoXCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TARVO_SOUND_OUT", "none", 1);
    unsetenv("http_proxy");
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_TRUE(HttpRequestObject::RegisterHttpRequestForTesting());
    ASSERT_EQ(m_module.Load(RV_POCKET_MODULE_PATH), DynamicLibrary::kLoaded) << m_module.Error();
    auto reg = reinterpret_cast<DllRegisterServerFunction>(m_module.Symbol(kDllRegisterServerName));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    events.Add(kControlId, DISPID_TarvoXCtrlEvents_onbuffering,
               IntEventHandler([this](int32_t percent) { buffering.push_back(percent); }));
    events.Add(kControlId, DISPID_TarvoXCtrlEvents_ondisconnect, [this](const DispatchArguments&) {
      ++disconnects;
      return S_OK;
    });
    ASSERT_EQ(host.CreateControl(CLSID_TarvoXCtrl, "", kStyle, kPlace, window.Get(), kControlId, nullptr, &events),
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
  platform_testing::HostWindow window;
  ControlEventTable events;
  ControlHost host;
  std::vector<int32_t> buffering;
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
}

TEST_F(TarvoXCtrlTest, NumbersAreClampedToTheirRanges) {
  struct Case {
    DISPID id;
    int32_t put;
    int32_t read;
  };
  const Case cases[] = {
      {DISPID_TarvoXCtrl_buffertime, -5, 0},        {DISPID_TarvoXCtrl_buffertime, 70000, 60000},
      {DISPID_TarvoXCtrl_bandwidth, 100, 4000},     {DISPID_TarvoXCtrl_bandwidth, 5000000, 3000000},
      {DISPID_TarvoXCtrl_Bufferalg, 7, 2},          {DISPID_TarvoXCtrl_Bufferalg, -1, 0},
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
  const MessageBoxResponder previous =
      SetMessageBoxResponder([&](const MessageBoxRequest& box) {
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

class TarvoXCtrlMailTest : public TarvoXCtrlTest {
 protected:
  void SetUp() override {
    TarvoXCtrlTest::SetUp();
    ASSERT_TRUE(server.Running());
    fakes::MailLayout layout;
    layout.video = false;
    std::vector<fakes::MailFrame> frames;
    for (int i = 0; i < 3; ++i) frames.push_back({false, true, 20, std::string(12, static_cast<char>(i))});
    translator.Keep("mailhost", "12", "m1", fakes::BuildMail(frames, layout));
    const Variant videoMail(1);
    ASSERT_EQ(host.SetProperty(DISPID_TarvoXCtrl_mode, *videoMail.Get()), S_OK);
    ASSERT_EQ(PutText(DISPID_TarvoXCtrl_Translator, server.Url(fakes::FakeTranslator::kPath).c_str()), S_OK);
    ASSERT_EQ(PutText(DISPID_TarvoXCtrl_src, "mailhost"), S_OK);
  }

  fakes::FakeHttpServer server;
  fakes::FakeTranslator translator{server};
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

TEST_F(TarvoXCtrlMailTest, AfterDisconnectNoDisconnectionIsReported) {
  ASSERT_EQ(LoadVMail("12", "unknown"), S_OK);
  ASSERT_EQ(host.InvokeMethod(DISPID_TarvoXCtrl_disconnect), S_OK);
  EXPECT_FALSE(PumpUntil([&] { return disconnects > 0; }, std::chrono::milliseconds(1500)));
}

}  // namespace
}  // namespace RvPocket
