// The test capture control in broadcasting mode, created through the registry and hosted in a
// window as the capture-server program hosts the capture control: it sends pictures through the
// project's relay to a raw viewer, and its host's handler hears sending (1|4) after the relay's
// first acknowledgement, and not sending (0) when stopped or when its session drops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/shell/Library.h"
#include "platform/ui/Ui.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/capture/TestCaptureControl.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

using namespace platform;
using namespace Capture;
using ZPRRelay::Testing::MediaClient;
using ZPRRelay::Testing::RelayClient;
using ZPRRelay::Testing::ServedViewer;
using ZPRRelay::Testing::TestRelay;

namespace {

constexpr uint32_t kWaitMs = 5000;
constexpr const char* kChannel = "news";
constexpr const char* kAdminPassword = "adm";
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr size_t kTimeStampBytes = 4;
constexpr int kControlId = 1006;

class TestControlBroadcast : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_pRelay->Running());
    ASSERT_FALSE(m_Owner.CreateChannel(kChannel, kAdminPassword).empty());
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_EQ(m_Module.Load(TEST_CAPTURE_CONTROL_PATH), DynamicLibrary::kLoaded) << m_Module.Error();
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(m_Module.Symbol(kDllRegisterServerName));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);

    ASSERT_TRUE(m_Dialog.Get());
    m_Events.Add(kControlId, DISPID_PgXCaptureEvents_onstate, IntEventHandler([this](int32_t state) {
                   m_States.push_back(state);
                   m_Heard.Set();
                 }));
    ASSERT_EQ(m_Host.CreateControl(CLSID_PgCapture, "Capture", WS_CHILD, RECT{0, 0, 160, 120}, m_Dialog.Get(),
                                   kControlId, nullptr, &m_Events),
              S_OK);
    ASSERT_EQ(m_Host.QueryControl(&m_Control), S_OK);
    ASSERT_EQ(m_Control.As(&m_Test), S_OK);
    m_Test->SetBroadcasting(true);

    const std::string options =
        "user=\"owner\" password=\"" + std::string(kAdminPassword) + "\" channel=\"" + kChannel +
        "\" stype=\"4\" a=\"127.0.0.1:" + std::to_string(m_pRelay->MediaPort()) + "\" fps=\"25\" ";
    ASSERT_EQ(m_Control->put_Options(OwnedBstr(options).Get()), S_OK);
  }

  void TearDown() override {
    m_Test.Reset();
    m_Control.Reset();
    m_Host.DestroyControl();
    OleUninitialize();
  }

  // The states the host's handler heard, in order.
  const std::vector<int32_t>& States() const { return m_States; }

  // Runs this thread's messages until the control's window has fired a state the broadcast
  // thread posted.
  void DeliverPostedState() { ASSERT_EQ(WaitWithMessages(m_Heard, kWaitMs), 1); }

  Fakes::FakeWebPages m_Web;
  std::unique_ptr<TestRelay> m_pRelay = std::make_unique<TestRelay>(m_Web.Port());
  RelayClient m_Owner{m_pRelay->BrokerAddress()};
  DynamicLibrary m_Module;
  platform::Testing::HostWindow m_Dialog;
  ControlEventTable m_Events;
  ControlHost m_Host;
  ComPtr<IPgXCapture> m_Control;
  ComPtr<Fakes::ITestCaptureControl> m_Test;
  std::vector<int32_t> m_States;
  Event m_Heard{EventKind::Auto};
};

TEST_F(TestControlBroadcast, PicturesReachARawViewerAndTheStateFollowsTheSession) {
  ASSERT_EQ(m_Control->Start(), S_OK);
  std::unique_ptr<MediaClient> viewer = ServedViewer(m_pRelay->MediaPort(), kChannel, kWaitMs);
  ASSERT_TRUE(viewer);
  DeliverPostedState();
  EXPECT_EQ(States(), std::vector<int32_t>{kStateSendingVideo | kStateCapturingVideo});

  // From the first key frame on, every picture decodes and shows the next numbers.
  auto decoder = Codecs::WaveletFrameDecoder::Create(kWidth, kHeight, true);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> picture(kWidth * kHeight * 3);
  std::vector<int> numbers;
  for (int frames = 0; numbers.size() < 4 && frames < 100; ++frames) {
    const std::string body = viewer->ReadFrame(kWaitMs);
    ASSERT_GT(body.size(), kTimeStampBytes) << "no frame came";
    const auto* payload = reinterpret_cast<const uint8_t*>(body.data()) + kTimeStampBytes;
    const bool key = (payload[0] & 0x80) != 0;
    if (numbers.empty() && !key) continue;
    ASSERT_TRUE(decoder->Decode(payload, body.size() - kTimeStampBytes, key, picture.data()));
    numbers.push_back(
        Transport::Testing::SyntheticPictureSource::ReadNumber(picture.data(), kWidth, kHeight, kWidth * 3, true));
  }
  ASSERT_EQ(numbers.size(), 4u) << "no key frame came";
  for (size_t i = 1; i < numbers.size(); ++i) {
    ASSERT_NE(numbers[i], -1) << "picture " << i << " is not a synthetic picture";
    const int step = (numbers[i] - numbers[i - 1] + 16) % 16;
    EXPECT_TRUE(step >= 1 && step <= 3) << numbers[i - 1] << " then " << numbers[i];
  }

  ASSERT_EQ(m_Control->Stop(), S_OK);
  EXPECT_EQ(States(), (std::vector<int32_t>{kStateSendingVideo | kStateCapturingVideo, 0}));
  ASSERT_EQ(m_Control->Stop(), S_OK);  // nothing was sending: no second report
  EXPECT_EQ(States().size(), 2u);
}

TEST_F(TestControlBroadcast, ADroppedSessionReportsNotSending) {
  ASSERT_EQ(m_Control->Start(), S_OK);
  std::unique_ptr<MediaClient> viewer = ServedViewer(m_pRelay->MediaPort(), kChannel, kWaitMs);
  ASSERT_TRUE(viewer);
  DeliverPostedState();
  m_pRelay.reset();
  DeliverPostedState();
  EXPECT_EQ(States(), (std::vector<int32_t>{kStateSendingVideo | kStateCapturingVideo, 0}));
  // Stopping afterwards has nothing more to report.
  ASSERT_EQ(m_Control->Stop(), S_OK);
  EXPECT_EQ(States().size(), 2u);
}

}  // namespace
