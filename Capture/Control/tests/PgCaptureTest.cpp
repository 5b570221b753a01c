// The capture control as hosts use it: made by its class, hosted in a window (which makes its
// capture engine over the synthetic devices), driven through its interface and IDispatch, saved
// and loaded, given chat codes, and broadcasting through a relay on loopback while its host hears
// onstate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Capture/Control/PgCapture.h"
#include "TarvoXIE/Host/testing/ScriptedPage.h"
#include "Capture/Graph/MediaSources.h"
#include "kernel/base/AttributeList.h"
#include "platform/audio/MemoryWave.h"
#include "platform/audio/PlaySound.h"
#include "platform/audio/WaveAudio.h"
#include "platform/com/Runtime.h"
#include "platform/com/Stream.h"
#include "platform/com/testing/RecordingSink.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/core/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Ui.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace Capture {
namespace {

using namespace platform;

constexpr uint32_t kWaitMs = 10000;
constexpr RECT kPlace{0, 0, 320, 240};
constexpr DWORD kStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr int kControlId = 1006;

ModuleLockCount g_locks;

HRESULT CreateControl(IUnknown* outer, REFIID iid, void** out) {
  return MakeComObject<CPgCapture>(iid, out, outer, &g_locks);
}

// A chat message: the text's byte count (big-endian) and the text, in a BSTR of exactly those
// bytes plus `extra` bytes more.
OwnedBstr ChatMessage(const std::string& text, size_t extra = 0) {
  std::string bytes;
  bytes.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
  bytes.push_back(static_cast<char>(text.size() & 0xFF));
  bytes += text;
  bytes.append(extra, ' ');
  if (bytes.size() % 2) bytes.push_back(' ');  // a BSTR holds whole UTF-16 units
  return OwnedBstr(SysAllocStringByteLen(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

class PgCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(ClassFactory::Create(CreateControl, &g_locks, IID_IClassFactory, factory.OutVoid()), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_PgCapture, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &m_cookie),
              S_OK);
  }
  void TearDown() override {
    m_host.DestroyControl();
    CoRevokeClassObject(m_cookie);
    CMediaSources::Deinit();
    OleUninitialize();
  }

  ComPtr<IPgXCapture> Make() {
    ComPtr<IPgXCapture> control;
    EXPECT_EQ(CoCreateInstance(CLSID_PgCapture, nullptr, CLSCTX_ALL, IID_IPgXCapture, control.OutVoid()),
              S_OK);
    return control;
  }
  // Hosted from a stream holding options, as the capture-server program places it.
  ComPtr<IPgXCapture> Host(const std::string& options) {
    ComPtr<IPgXCapture> made = Make();
    EXPECT_EQ(made->put_Options(OwnedBstr(std::string_view(options)).Get()), S_OK);
    ComPtr<IPersistStreamInit> persist;
    EXPECT_EQ(made.As(&persist), S_OK);
    ComPtr<MemoryStream> stream = MemoryStream::Create();
    EXPECT_EQ(persist->Save(stream.Get(), false), S_OK);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(m_host.CreateControl(CLSID_PgCapture, "Capture", kStyle, kPlace, m_window.Get(), kControlId,
                                   stream.Get()),
              S_OK);
    ComPtr<IPgXCapture> hosted;
    EXPECT_EQ(m_host.QueryControl(&hosted), S_OK);
    return hosted;
  }
  static CPgCapture& Object(const ComPtr<IPgXCapture>& control) {
    return static_cast<CPgCapture&>(*control.Get());
  }
  static std::string Options(IPgXCapture* control) {
    OwnedBstr text;
    EXPECT_EQ(control->get_Options(text.Out()), S_OK);
    return text.Utf8();
  }
  bool PumpUntil(const std::function<bool()>& done, uint32_t ms = kWaitMs) {
    const uint64_t end = NowMs() + ms;
    for (;;) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      if (done()) return true;
      if (NowMs() > end) return false;
      SleepMs(2);
    }
  }

  uint32_t m_cookie = 0;
  platform::Testing::HostWindow m_window;
  ControlHost m_host;
};

TEST_F(PgCaptureTest, WithoutAWindowEveryCommandFailsAndTheOptionsListTheDevices) {
  ComPtr<IPgXCapture> control = Make();
  ASSERT_TRUE(control);
  EXPECT_EQ(control->Start(), E_FAIL);
  EXPECT_EQ(control->Stop(), E_FAIL);
  EXPECT_EQ(control->Setup(), E_FAIL);
  EXPECT_EQ(control->TogglePreview(), E_FAIL);
  EXPECT_EQ(control->AVIPlay(), E_FAIL);
  EXPECT_EQ(control->AVIStop(), E_FAIL);
  EXPECT_EQ(control->SendShot(nullptr), E_FAIL);
  EXPECT_EQ(control->AddMessage(CPgCapture::kChatSnapshot, nullptr, 0), E_FAIL);
  EXPECT_EQ(control->AddMessage(CPgCapture::kChatClientOn, nullptr, 0), S_OK);
  EXPECT_EQ(control->AddMessage(CPgCapture::kChatPrivateAccepted, ChatMessage("ch=\"7\"", 1).Get(), 9),
            E_FAIL);
  EXPECT_EQ(control->put_Target(nullptr), E_POINTER);

  // The default text, with the device lists and no selected device.
  const ZPRKernel::AttributeList list(Options(control.Get()).c_str());
  EXPECT_STREQ(list.Get("ch", "").GetBuffer(), "138");
  EXPECT_STREQ(list.Get("u", "").GetBuffer(), "Administrator");
  EXPECT_STREQ(list.Get("fps", "").GetBuffer(), "3");
  const int videos = CMediaSources::GetVideoDevices();
  ASSERT_GT(videos, 0) << "the synthetic camera is listed";
  EXPECT_EQ(list.GetInt("videodevices", -1), videos);
  EXPECT_EQ(list.GetInt("audiodevices", -1), CMediaSources::GetAudioDevices());
  const std::vector<MediaSourceEntry>* devices = nullptr;
  CMediaSources::GetVideoDevices(&devices);
  EXPECT_EQ(list.Get(("videodevices" + std::to_string(videos - 1)).c_str(), "").GetBuffer(),
            devices->back().name);
  EXPECT_EQ(list.GetInt("videodevice", -1), -1);

  // A text that is no list is kept, and refused.
  EXPECT_EQ(control->put_Options(OwnedBstr(std::string("ch=\"5")).Get()), S_OK);
  EXPECT_EQ(control->put_Options(nullptr), S_OK);
}

TEST_F(PgCaptureTest, OptionsSurviveSaveAndLoadAndReachTheHostedEngine) {
  const std::string options = "ch=\"news\" rk=\"key\" a=\"127.0.0.1:9\" stype=\"4\" videodevice=\"0\" ";
  ComPtr<IPgXCapture> control = Host(options);
  ASSERT_TRUE(control);
  CCaptureWindow* engine = Object(control).CaptureWindow();
  ASSERT_NE(engine, nullptr) << "the window made the engine";
  EXPECT_NE(engine->Menu(), nullptr) << "the capture window found its menu among the resources";

  const ZPRKernel::AttributeList list(Options(control.Get()).c_str());
  EXPECT_STREQ(list.Get("ch", "").GetBuffer(), "news");
  EXPECT_STREQ(list.Get("rk", "").GetBuffer(), "key");
  EXPECT_EQ(list.GetInt("videodevice", -1), engine->VideoDevice());
  EXPECT_EQ(list.GetInt("audiodevice", -1), engine->AudioDevice());

  // Saved again from the hosted control, the stream gives a new one the same text.
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(control.As(&persist), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE) << "just loaded";
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ASSERT_EQ(persist->Save(stream.Get(), true), S_OK);
  uint64_t size = 0;
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size, stream->Bytes().size());
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  ComPtr<IPgXCapture> copy = Make();
  ComPtr<IPersistStreamInit> loader;
  ASSERT_EQ(copy.As(&loader), S_OK);
  ASSERT_EQ(loader->Load(stream.Get()), S_OK);
  EXPECT_EQ(Object(copy).OptionsText(), options);

  // Through IDispatch: the put and the get of dispatch id 1.
  VARIANT value;
  VariantInit(&value);
  const Variant changed(std::string("ch=\"other\" "));
  ASSERT_EQ(m_host.SetProperty(DISPID_PgXCapture_Options, *changed.Get()), S_OK);
  ASSERT_EQ(m_host.GetProperty(DISPID_PgXCapture_Options, &value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(value.bstrVal).rfind("ch=\"other\" ", 0), 0u);
  VariantClear(&value);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  // The methods reach the engine once it exists.
  EXPECT_EQ(m_host.InvokeMethod(DISPID_PgXCapture_TogglePreview), S_OK);
  EXPECT_EQ(m_host.InvokeMethod(DISPID_PgXCapture_Setup), S_OK);
  EXPECT_EQ(m_host.InvokeMethod(DISPID_PgXCapture_AVIStop), S_OK);
  const Variant comment(std::string("hello"));
  EXPECT_EQ(m_host.InvokeMethod(DISPID_PgXCapture_SendShot, {comment.Get()}), S_OK);
}

// Codes 12 and 13 read Length bytes of the message: the byte count n, then n bytes of text.
TEST_F(PgCaptureTest, ChatMessagesAreReadOnlyWithinTheirLengthAndTheString) {
  ComPtr<IPgXCapture> control = Host("ch=\"public\" rk=\"pkey\" ");
  ASSERT_TRUE(control);
  const std::string text = "ch=\"7\"";  // 6 bytes
  const int16_t exact = static_cast<int16_t>(text.size() + 2);
  struct Case {
    int16_t code;
    size_t extra;  // bytes after the text in the string
    int16_t length;
    HRESULT expected;
  } cases[] = {
      {CPgCapture::kChatPrivateAccepted, 2, 2, E_INVALIDARG},
      {CPgCapture::kChatPrivateAccepted, 2, -4, E_INVALIDARG},
      {CPgCapture::kChatPrivateAccepted, 0, exact, E_INVALIDARG},  // n + 2 == Length
      {CPgCapture::kChatPrivateAccepted, 2, static_cast<int16_t>(exact + 1), S_OK},
      {CPgCapture::kChatPrivateAccepted, 2, 400, E_INVALIDARG},  // beyond the string
      {CPgCapture::kChatGoPublic, 0, exact, S_OK},
      {CPgCapture::kChatGoPublic, 2, static_cast<int16_t>(exact + 1), E_INVALIDARG},
      {CPgCapture::kChatGoPublic, 0, 1, E_INVALIDARG},
      {CPgCapture::kChatGoPublic, 0, -32768, E_INVALIDARG},
      {99, 0, -5, S_OK},  // other codes read nothing
  };
  for (const Case& c : cases) {
    const OwnedBstr message = ChatMessage(text, c.extra);
    EXPECT_EQ(control->AddMessage(c.code, message.Get(), c.length), c.expected)
        << "code " << c.code << ", length " << c.length;
  }
  // A count that runs past the string.
  const OwnedBstr lying = OwnedBstr(SysAllocStringByteLen("\x7F\xFFxx", 4));
  EXPECT_EQ(control->AddMessage(CPgCapture::kChatGoPublic, lying.Get(), 4), E_INVALIDARG);
  EXPECT_EQ(control->AddMessage(CPgCapture::kChatPrivateAccepted, nullptr, 8), E_INVALIDARG);
}

TEST_F(PgCaptureTest, PrivateSessionsSteerTheEngineWithinLimitsAndGoingPublicRestoresTheChannel) {
  ComPtr<IPgXCapture> control = Host("ch=\"public\" rk=\"pkey\" ");
  ASSERT_TRUE(control);
  CCaptureWindow& engine = *Object(control).CaptureWindow();

  struct Case {
    std::string text;
    int bandwidth;
    int fps;
  } cases[] = {
      {"ch=\"priv\" rk=\"k2\" b=\"64000\" fps=\"12\"", 64000, 12},
      {"b=\"99999999\" fps=\"500\"", CPgCapture::kMaxPrivateBandwidth, CCaptureWindow::kMaxFps},
      {"b=\"-7\" fps=\"-3\"", 0, 0},
  };
  for (const Case& c : cases) {
    const OwnedBstr message = ChatMessage(c.text, 1);
    ASSERT_EQ(control->AddMessage(CPgCapture::kChatPrivateAccepted, message.Get(),
                                  static_cast<int16_t>(c.text.size() + 3)),
              S_OK)
        << c.text;
    EXPECT_EQ(engine.Bandwidth(), c.bandwidth) << c.text;
    EXPECT_EQ(engine.FrameRate(), c.fps) << c.text;
    EXPECT_EQ(Object(control).PrivateMode(), 1);
  }
  EXPECT_EQ(engine.ChannelInfo().Setup().ChannelName, "priv");
  EXPECT_EQ(engine.ChannelInfo().Login().RefKey, "k2");

  // Back to the channel and key of the options, at the channel's own rates.
  const OwnedBstr back = ChatMessage("x");
  ASSERT_EQ(control->AddMessage(CPgCapture::kChatGoPublic, back.Get(), 3), S_OK);
  EXPECT_EQ(engine.ChannelInfo().Setup().ChannelName, "public");
  EXPECT_EQ(engine.ChannelInfo().Login().RefKey, "pkey");
  EXPECT_EQ(engine.Bandwidth(), 0);
  EXPECT_EQ(engine.FrameRate(), 0);
  EXPECT_EQ(Object(control).PrivateMode(), 0);

  // Options without "ch" and "rk": going public keeps the engine's channel and key.
  ASSERT_EQ(control->put_Options(OwnedBstr(std::string("a=\"127.0.0.1:9\" ")).Get()), S_OK);
  const std::string privText = "ch=\"p2\" rk=\"k3\" b=\"5\"";
  const OwnedBstr priv = ChatMessage(privText, 1);
  ASSERT_EQ(control->AddMessage(CPgCapture::kChatPrivateAccepted, priv.Get(),
                                static_cast<int16_t>(privText.size() + 3)),
            S_OK);
  ASSERT_EQ(control->AddMessage(CPgCapture::kChatGoPublic, back.Get(), 3), S_OK);
  EXPECT_EQ(engine.ChannelInfo().Setup().ChannelName, "p2");
  EXPECT_EQ(engine.ChannelInfo().Login().RefKey, "k3");
  EXPECT_EQ(engine.Bandwidth(), 0);

  // The chat target is held once and let go with the window.
  platform::Testing::RecordingSink target;
  const Variant targetValue(static_cast<IDispatch*>(&target));
  ASSERT_EQ(m_host.SetProperty(DISPID_ChatSite_Target, *targetValue.Get()), S_OK);
  EXPECT_EQ(target.References(), 3);  // its own, the variant's, the control's
  m_host.DestroyControl();
  EXPECT_EQ(target.References(), 2);
}

// A broadcast from the synthetic camera and microphone through a relay: the host hears the
// capture state while it captures, then sending video and sound, then capturing only after Stop.
TEST_F(PgCaptureTest, ABroadcastReportsCapturingThenSendingThenNotSending) {
  ZPRRelay::Testing::TestRelay relay;
  ASSERT_TRUE(relay.Running());
  ZPRRelay::Testing::RelayClient owner(relay.BrokerAddress());
  ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
  const std::string options =
      "fixmedia=\"y\" stype=\"4\" a=\"127.0.0.1:" + std::to_string(relay.MediaPort()) +
      "\" ch=\"news\" user=\"camera\" password=\"adm\" channel=\"news\" video=\"9\" "
      "audio=\"1\" width=\"160\" height=\"120\" fps=\"10\" bandwidth=\"120000\" b=\"200000\" ";
  ComPtr<IPgXCapture> control = Host(options);
  ASSERT_TRUE(control);
  Object(control).CaptureWindow()->SetSettleWait(0);
  platform::Testing::RecordingSink sink(DIID__IPgXCaptureEvents);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(control.As(&container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__IPgXCaptureEvents, point.Out()), S_OK);
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  auto states = [&] {
    std::vector<int32_t> values;
    for (const auto& call : sink.Calls()) {
      EXPECT_EQ(call.id, DISPID_PgXCaptureEvents_onstate);
      EXPECT_EQ(call.flags, DISPATCH_METHOD);
      if (call.arguments.size() != 1 || call.arguments[0].Type() != VT_I4) {
        ADD_FAILURE() << "onstate carries one 4-byte integer";
        return values;
      }
      values.push_back(call.arguments[0].Get()->lVal);
    }
    return values;
  };
  constexpr int32_t kSendingBoth = kStateSendingVideo | kStateSendingAudio;
  ASSERT_EQ(control->Start(), S_OK);
  ASSERT_TRUE(PumpUntil([&] {
    const auto values = states();
    return !values.empty() && (values.back() & kSendingBoth) == kSendingBoth;
  })) << testing::PrintToString(states());
  ASSERT_EQ(control->Stop(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return (states().back() & kStateSending) == 0; }));

  const std::vector<int32_t> values = states();
  // While sending: both media sent and captured, and the preview shown.
  constexpr int32_t kBroadcasting =
      kSendingBoth | kStateCapturingVideo | kStateCapturingAudio | kStatePreview;
  EXPECT_NE(std::find(values.begin(), values.end(), kBroadcasting), values.end())
      << testing::PrintToString(values);
  // Capturing both media before anything is sent; sending only while the graph captures.
  EXPECT_EQ(values.front() & kStateSending, 0) << testing::PrintToString(values);
  for (int32_t value : values) {
    if (value & kStateSendingVideo) {
      EXPECT_TRUE(value & kStateCapturingVideo) << value;
    }
    if (value & kStateSendingAudio) {
      EXPECT_TRUE(value & kStateCapturingAudio) << value;
    }
  }
  EXPECT_EQ(values.back() & (kStateCapturingVideo | kStateCapturingAudio),
            kStateCapturingVideo | kStateCapturingAudio)
      << "the graph keeps capturing for the preview";
  point->Unadvise(cookie);
}

// A page hosts the control as xiehost does; its script gives it a broadcast to the relay and
// waits on its one event by name while it starts sending, and again when the relay goes.
TEST_F(PgCaptureTest, APageScriptWaitsOnOnstateByName) {
  SetWaveOutDeviceName("none");  // the relay's end beeps
  auto relay = std::make_unique<ZPRRelay::Testing::TestRelay>();
  ASSERT_TRUE(relay->Running());
  ZPRRelay::Testing::RelayClient owner(relay->BrokerAddress());
  ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
  TarvoXIE::Testing::ScriptedPage page;
  ASSERT_EQ(page.Host("<object id=\"cam\" classid=\"clsid:5E50769C-7454-493D-B113-70FF9F7CB7E3\" "
                      "width=\"320\" height=\"240\"></object>"),
            1)
      << page.Transcript();
  // One word without blanks: the pairs need none between them.
  const std::string options = "set Options fixmedia=\"y\"stype=\"4\"a=\"127.0.0.1:" +
                              std::to_string(relay->MediaPort()) +
                              "\"ch=\"news\"user=\"camera\"password=\"adm\"channel=\"news\"video=\"9\""
                              "audio=\"0\"width=\"160\"height=\"120\"fps=\"10\"";
  page.Run({options.c_str(), "call Start", "wait onstate"});
  auto sending = [&] {
    for (const std::string& line : page.PrintedStartingWith("event onstate ")) {
      const int32_t state = std::stoi(line.substr(std::strlen("event onstate ")));
      if (state & kStateSendingVideo) return true;
    }
    return false;
  };
  ASSERT_TRUE(page.PumpUntil(sending, kWaitMs)) << page.Transcript();
  EXPECT_TRUE(page.Printed("wait onstate ok")) << page.Transcript();

  const size_t before = page.PrintedStartingWith("event onstate ").size();
  relay.reset();
  page.Run({"wait onstate"});
  ASSERT_TRUE(page.PumpUntil([&] { return page.PrintedStartingWith("wait onstate ok").size() == 2; }, kWaitMs))
      << page.Transcript();
  const std::vector<std::string> states = page.PrintedStartingWith("event onstate ");
  ASSERT_GT(states.size(), before);
  EXPECT_EQ(std::stoi(states.back().substr(std::strlen("event onstate "))) & kStateSending, 0)
      << page.Transcript();
  EXPECT_TRUE(page.PrintedStartingWith("event event").empty()) << page.Transcript();
  page.Run({"call Stop"});
  page.PumpUntilPrinted("call Stop ok", kWaitMs);
}

// The relay goes while the control broadcasts: the control goes offline, and the person hears
// the error beep on the sound output, once, and sees no box.
TEST_F(PgCaptureTest, ALostRelayEndsTheBroadcastWithTheErrorBeep) {
  SetWaveOutDeviceName("memory");
  memory_wave::Clear();
  int boxes = 0;
  const MessageBoxResponder before = SetMessageBoxResponder([&](const MessageBoxRequest&) { return ++boxes, IDOK; });
  auto relay = std::make_unique<ZPRRelay::Testing::TestRelay>();
  ASSERT_TRUE(relay->Running());
  ZPRRelay::Testing::RelayClient owner(relay->BrokerAddress());
  ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
  const std::string options = "fixmedia=\"y\" stype=\"4\" a=\"127.0.0.1:" + std::to_string(relay->MediaPort()) +
                              "\" ch=\"news\" user=\"camera\" password=\"adm\" channel=\"news\" video=\"9\" "
                              "audio=\"0\" width=\"160\" height=\"120\" fps=\"10\" ";
  ComPtr<IPgXCapture> control = Host(options);
  ASSERT_TRUE(control);
  CCaptureWindow& window = *Object(control).CaptureWindow();
  window.SetSettleWait(0);
  ASSERT_EQ(control->Start(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return (window.StateValue() & kStateSendingVideo) != 0; }));
  EXPECT_EQ(memory_wave::PlayedBytes(), 0u) << "no beep while all is well";

  relay.reset();
  ASSERT_TRUE(PumpUntil([&] { return !window.Online(); }));
  const WavSound beep = MessageBeepSound(MB_ICONERROR);
  ASSERT_TRUE(memory_wave::WaitPlayed(beep.samples.size(), kWaitMs));
  PumpUntil([] { return false; }, 300);  // a second beep would come now
  EXPECT_EQ(memory_wave::TakePlayed(), beep.samples);
  EXPECT_EQ(boxes, 0);
  SetMessageBoxResponder(before);
  SetWaveOutDeviceName("none");
}

}  // namespace
}  // namespace Capture
