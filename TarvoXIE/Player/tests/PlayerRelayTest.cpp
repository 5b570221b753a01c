// The player control against the project's relay, with the test capture control broadcasting
// numbered pictures into the channel: the pictures the player draws count upwards, onstats comes
// at most once in five seconds of the control's clock, the broadcast's end reaches the page as
// one ondisconnect, a reconnect within the report delay keeps the new connection, the chat's
// private and public codes move the player between channels, and the player can go while it
// streams.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "TarvoXIE/Player/tests/PlayerTestSupport.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"
#include "platform/core/Clock.h"
#include "platform/gdi/Surface.h"
#include "platform/shell/Library.h"
#include "platform/ui/Inspect.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/capture/TestCaptureControl.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace TarvoXIE {
namespace {

using namespace platform;
using testing_support::PlayerPage;
using ZPRRelay::testing_support::RelayClient;
using ZPRRelay::testing_support::TestRelay;

constexpr const char* kChannel = "news";
constexpr const char* kPrivateChannel = "backstage";
constexpr const char* kAdminPassword = "adm";
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kCaptureId = 200;
constexpr uint32_t kSendingWaitMs = 10000;

// A clock that runs with the real one, ahead of it by what the test adds.
class SteppedClock {
 public:
  SteppedClock()
      : m_scope([this] {
          const auto real = std::chrono::steady_clock::now() - m_start;
          return m_base + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) +
                 m_offset.load();
        }) {}
  void Advance(uint64_t ms) { m_offset += ms; }

 private:
  // Read before the test clock is installed.
  const uint64_t m_base = NowMs();
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::atomic<uint64_t> m_offset{0};
  ScopedClockForTesting m_scope;
};

class PlayerRelayTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    m_captureEvents.Add(kCaptureId, Capture::DISPID_PgXCaptureEvents_onstate, IntEventHandler([this](int32_t state) {
                          if (state & Capture::kStateSending) m_sending.Set();
                        }));
    ASSERT_TRUE(m_relay->Running());
    ASSERT_FALSE(m_owner.CreateChannel(kChannel, kAdminPassword).empty());
    ASSERT_FALSE(m_owner.CreateChannel(kPrivateChannel, kAdminPassword).empty());
    ASSERT_EQ(m_module.Load(TEST_CAPTURE_CONTROL_PATH), DynamicLibrary::kLoaded) << m_module.Error();
    auto registerServer = reinterpret_cast<DllRegisterServerFunction>(m_module.Symbol(kDllRegisterServerName));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
  }
  void TearDown() override {
    StopBroadcast();
    OleUninitialize();
  }

  void StopBroadcast() {
    if (m_capture) m_capture->Stop();
    m_testControl.Reset();
    m_capture.Reset();
    m_captureHost.DestroyControl();
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(m_relay->MediaPort()); }

  // The test capture control beside the player, broadcasting into the channel.
  void StartBroadcast(const char* channel = kChannel) {
    ASSERT_EQ(m_captureHost.CreateControl(Capture::CLSID_PgCapture, "Capture", WS_CHILD, RECT{0, 0, 160, 120},
                                          m_captureWindow.Get(), kCaptureId, nullptr, &m_captureEvents),
              S_OK);
    ASSERT_EQ(m_captureHost.QueryControl(&m_capture), S_OK);
    ASSERT_EQ(m_capture.As(&m_testControl), S_OK);
    m_testControl->SetBroadcasting(true);
    const std::string options = "user=\"owner\" password=\"" + std::string(kAdminPassword) + "\" channel=\"" +
                                channel + "\" stype=\"4\" a=\"" + Address() + "\" fps=\"20\" ";
    ASSERT_EQ(m_capture->put_Options(OwnedBstr(options).Get()), S_OK);
    ASSERT_EQ(m_capture->Start(), S_OK);
    // The relay has a source once the broadcast reports sending.
    ASSERT_EQ(WaitWithMessages(m_sending, kSendingWaitMs), 1) << "the broadcast never started";
  }

  void Watch(PlayerPage& page, const char* channel = kChannel) {
    ASSERT_EQ(page.PutNumber("mode", 4), S_OK);
    ASSERT_EQ(page.PutText("src", Address().c_str()), S_OK);
    ASSERT_EQ(page.PutText("UserName", "viewer"), S_OK);
    ASSERT_EQ(page.PutText("Channel", channel), S_OK);
    ASSERT_EQ(page.PutNumber("buffertime", 0), S_OK);
    ASSERT_EQ(page.Call("connect"), S_OK);
  }

  // The number the player's window shows now; -1 while it shows something else.
  static int ShownNumber(PlayerPage& page) {
    HWND window = nullptr;
    ComPtr<IOleInPlaceObject> inPlace;
    if (FAILED(page.control.As(&inPlace)) || FAILED(inPlace->GetWindow(&window))) return -1;
    std::shared_ptr<Surface> shot = CaptureWindow(window);
    if (!shot || shot->Width() < kWidth || shot->Height() < kHeight) return -1;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const COLORREF colour = shot->Pixel(x, y);
        uint8_t* at = &pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
        at[0] = static_cast<uint8_t>(colour >> 16);
        at[1] = static_cast<uint8_t>(colour >> 8);
        at[2] = static_cast<uint8_t>(colour);
      }
    return Codecs::SyntheticPictureSource::ReadNumber(pixels.data(), kWidth, kHeight, kWidth * 3, false);
  }

  // Pumps until the window has shown `count` different numbers one after the other.
  static std::vector<int> ShownNumbers(PlayerPage& page, size_t count) {
    std::vector<int> numbers;
    page.PumpUntil([&] {
      const int shown = ShownNumber(page);
      if (shown >= 0 && (numbers.empty() || numbers.back() != shown)) numbers.push_back(shown);
      return numbers.size() >= count;
    });
    return numbers;
  }

  fakes::FakeWebPages m_web;
  std::unique_ptr<TestRelay> m_relay = std::make_unique<TestRelay>(m_web.Port());
  RelayClient m_owner{m_relay->BrokerAddress()};
  DynamicLibrary m_module;
  platform_testing::HostWindow m_captureWindow;
  ControlEventTable m_captureEvents;
  Event m_sending{EventKind::Manual};
  ControlHost m_captureHost;
  ComPtr<Capture::IPgXCapture> m_capture;
  ComPtr<test_capture::ITestCaptureControl> m_testControl;
};

TEST_F(PlayerRelayTest, LivePicturesCountUpStatsAreRationedAndTheEndIsReportedOnce) {
  SteppedClock clock;
  PlayerPage page;
  StartBroadcast();
  Watch(page);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") == "Connected."; })) << page.Get("StateString");

  // Each picture drawn shows the next numbers of the broadcast, unscaled in a window its size.
  const std::vector<int> numbers = ShownNumbers(page, 5);
  ASSERT_EQ(numbers.size(), 5u) << "pictures shown: " << testing::PrintToString(numbers);
  for (size_t i = 1; i < numbers.size(); ++i) {
    const int step = (numbers[i] - numbers[i - 1] + 16) % 16;
    EXPECT_TRUE(step >= 1 && step <= 4) << testing::PrintToString(numbers);
  }
  // Kept with the test folder (ZPR_KEEP_TEST_TMP) for a person to look at.
  SaveWindowScreenshot(page.window.Get(), testing::TempDir() + "player-relay.png");

  // The loader reports statistics many times a second; the page hears none until five seconds
  // of the clock have passed since connect, then one, and again one after five more.
  page.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(page.Count("onstats"), 0u);
  clock.Advance(kStatsPeriodMs);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("onstats") == 1; }));
  page.Pump(std::chrono::milliseconds(500));
  EXPECT_EQ(page.Count("onstats"), 1u);
  clock.Advance(kStatsPeriodMs);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("onstats") == 2; }));
  const std::string stats = page.events.back();
  EXPECT_EQ(stats.rfind("onstats ", 0), 0u) << stats;

  // The broadcast ends; the relay keeps its viewers on keep-alives until it goes itself, and the
  // page hears the end once.
  StopBroadcast();
  page.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(page.Count("ondisconnect"), 0u);
  m_relay.reset();
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("ondisconnect") == 1; }));
  page.Pump(std::chrono::milliseconds(kEndReportDelayMs + 300));
  EXPECT_EQ(page.Count("ondisconnect"), 1u) << testing::PrintToString(page.events);
  EXPECT_EQ(page.Get("StateString").rfind("Disconnected", 0), 0u);
}

TEST_F(PlayerRelayTest, AReconnectWithinTheReportDelayKeepsTheNewConnection) {
  PlayerPage page;
  StartBroadcast();
  Watch(page);
  ASSERT_EQ(ShownNumbers(page, 2).size(), 2u);
  ASSERT_EQ(page.Call("disconnect"), S_OK);
  ASSERT_EQ(page.Call("connect"), S_OK);
  // Well past the first connection's report delay: its late report ends nothing.
  page.Pump(std::chrono::milliseconds(kEndReportDelayMs + 800));
  EXPECT_EQ(page.Count("ondisconnect"), 0u) << testing::PrintToString(page.events);
  EXPECT_EQ(page.Get("StateString"), "Connected.");
  EXPECT_EQ(ShownNumbers(page, 3).size(), 3u) << "the new connection's pictures are drawn";
}

// The chat's private code moves the player to the channel it names, the public code back to the
// channel the page set. Only the private channel has a broadcast: the relay ends a viewer of the
// public one at once.
TEST_F(PlayerRelayTest, PrivateAndPublicCodesSwitchTheChannel) {
  PlayerPage page;
  StartBroadcast(kPrivateChannel);
  Watch(page, kChannel);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString").rfind("Disconnected: ", 0) == 0; }));

  const std::string parameters = std::string("ch=\"") + kPrivateChannel + "\" rk=\"k1\"";
  std::string privateMessage = std::string("\0\1x\0", 4) + static_cast<char>(parameters.size()) + parameters;
  BSTR message = SysAllocStringByteLen(privateMessage.data(), static_cast<uint32_t>(privateMessage.size()));
  EXPECT_EQ(page.control->AddMessage(12, message, static_cast<int16_t>(privateMessage.size())), S_OK);
  SysFreeString(message);
  EXPECT_EQ(page.Get("Channel"), kPrivateChannel);
  EXPECT_EQ(page.Get("ReferenceKey"), "k1");
  EXPECT_EQ(ShownNumbers(page, 2).size(), 2u) << "the private channel's pictures are drawn";
  EXPECT_EQ(page.Get("StateString"), "Connected.");

  const std::string publicMessage("\0\2ab", 4);
  message = SysAllocStringByteLen(publicMessage.data(), 4);
  EXPECT_EQ(page.control->AddMessage(13, message, 4), S_OK);
  SysFreeString(message);
  EXPECT_EQ(page.Get("Channel"), kChannel);
  // The page never set a reference key, so the private one stays.
  EXPECT_EQ(page.Get("ReferenceKey"), "k1");
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString").rfind("Disconnected: ", 0) == 0; }))
      << "the public channel has no broadcast";
}

TEST_F(PlayerRelayTest, ThePlayerGoesWhileItStreams) {
  auto page = std::make_unique<PlayerPage>();
  StartBroadcast();
  Watch(*page);
  ASSERT_EQ(ShownNumbers(*page, 2).size(), 2u);
  page.reset();
}

}  // namespace
}  // namespace TarvoXIE
