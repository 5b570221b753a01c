#pragma once
// The player control against the project's relay, with the test capture control broadcasting
// numbered pictures into a channel: the fixture of the player's relay suites.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "TarvoXIE/Player/tests/PlayerTestSupport.h"
#include "platform/core/Clock.h"
#include "platform/gdi/Surface.h"
#include "platform/shell/Library.h"
#include "platform/ui/Inspect.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/capture/TestCaptureControl.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

namespace TarvoXIE::Testing {

using ZPRRelay::Testing::RelayClient;
using ZPRRelay::Testing::TestRelay;

inline constexpr const char* kChannel = "news";
inline constexpr const char* kPrivateChannel = "backstage";
inline constexpr const char* kAdminPassword = "adm";
inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;
inline constexpr int kCaptureId = 200;
inline constexpr uint32_t kSendingWaitMs = 10000;

// A clock that runs with the real one, ahead of it by what the test adds.
class SteppedClock {
 public:
  SteppedClock()
      : m_scope([this] {
          const auto real = std::chrono::steady_clock::now() - m_start;
          return m_base +
                 static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) +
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
    m_captureEvents.Add(kCaptureId, Capture::DISPID_PgXCaptureEvents_onstate,
                        IntEventHandler([this](int32_t state) {
                          if (state & Capture::kStateSending) m_sending.Set();
                        }));
    ASSERT_TRUE(m_relay->Running());
    ASSERT_FALSE(m_owner.CreateChannel(kChannel, kAdminPassword).empty());
    ASSERT_FALSE(m_owner.CreateChannel(kPrivateChannel, kAdminPassword).empty());
    ASSERT_EQ(m_module.Load(TEST_CAPTURE_CONTROL_PATH), DynamicLibrary::kLoaded) << m_module.Error();
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(m_module.Symbol(kDllRegisterServerName));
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
  static int ShownNumber(PlayerPage& page) { return ShownNumber(PlayerWindow(page)); }
  // The number a window shows the broadcast's picture with, stretched over the whole window or
  // at its own size: each picture pixel is read in the middle of the block it covers.
  static int ShownNumber(HWND window) {
    std::shared_ptr<Surface> shot = window ? CaptureWindow(window) : nullptr;
    if (!shot || shot->Width() < kWidth || shot->Height() < kHeight) return -1;
    const int blockX = shot->Width() / kWidth;
    const int blockY = shot->Height() / kHeight;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const COLORREF colour =
            shot->Pixel(x * shot->Width() / kWidth + blockX / 2, y * shot->Height() / kHeight + blockY / 2);
        uint8_t* at = &pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
        at[0] = static_cast<uint8_t>(colour >> 16);
        at[1] = static_cast<uint8_t>(colour >> 8);
        at[2] = static_cast<uint8_t>(colour);
      }
    return Transport::Testing::SyntheticPictureSource::ReadNumber(pixels.data(), kWidth, kHeight, kWidth * 3, false);
  }
  static HWND PlayerWindow(PlayerPage& page) {
    HWND window = nullptr;
    ComPtr<IOleInPlaceObject> inPlace;
    if (FAILED(page.control.As(&inPlace)) || FAILED(inPlace->GetWindow(&window))) return nullptr;
    return window;
  }

  // Pumps until the window has shown `count` different numbers one after the other.
  static std::vector<int> ShownNumbers(PlayerPage& page, size_t count) {
    return ShownNumbers(page, PlayerWindow(page), count);
  }
  static std::vector<int> ShownNumbers(PlayerPage& page, HWND window, size_t count) {
    std::vector<int> numbers;
    page.PumpUntil([&] {
      const int shown = ShownNumber(window);
      if (shown >= 0 && (numbers.empty() || numbers.back() != shown)) numbers.push_back(shown);
      return numbers.size() >= count;
    });
    return numbers;
  }

  Fakes::FakeWebPages m_web;
  std::unique_ptr<TestRelay> m_relay = std::make_unique<TestRelay>(m_web.Port());
  RelayClient m_owner{m_relay->BrokerAddress()};
  DynamicLibrary m_module;
  platform::Testing::HostWindow m_captureWindow;
  ControlEventTable m_captureEvents;
  Event m_sending{EventKind::Manual};
  ControlHost m_captureHost;
  ComPtr<Capture::IPgXCapture> m_capture;
  ComPtr<Fakes::ITestCaptureControl> m_testControl;
};

}  // namespace TarvoXIE::Testing
