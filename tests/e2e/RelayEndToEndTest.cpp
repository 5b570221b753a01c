// The browser library's relay sessions against the project's own relay server, on loopback: a
// capture session pushes picture and sound frames into a channel and viewer sessions receive
// them, every frame travelling through the relay's object broker as in the running programs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base/AttributeList.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"
#include "transport/Sessions/ZPRSource/tests/RelayStreamFormats.h"

namespace {

using namespace Transport;
using ZPRRelay::Testing::RelayClient;
using ZPRRelay::Testing::TestRelay;

constexpr uint32_t kWaitMs = 5000;
// How long the relay's stop may take at most here: far less than its sessions' socket limits.
constexpr uint32_t kStopWaitMs = 20000;
constexpr uint32_t kProbeGapMs = 20;
constexpr const char* kChannel = "news";
constexpr const char* kAdminPassword = "adm";
constexpr size_t kEveryFrame = std::numeric_limits<size_t>::max();

// One media frame as the sessions see it: a picture or a sound, and its bytes.
struct Frame {
  int32_t type;  // kItemVideoFrame or kItemAudioFrame
  std::string bytes;
  bool operator==(const Frame&) const = default;
};

// A picture that holds no place in a sequence: the capturer sends it whenever it has nothing
// else, as a live camera keeps sending, so that viewers can tell they are being served.
const Frame kProbe{kItemVideoFrame, std::string("\x01probe", 6)};

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7) & 0xFF);
  return bytes;
}

// Distinct frames of both kinds. A picture's first byte carries its flags (0x80 key frame; 0x20
// must stay clear or viewers take it for sound); a sound's own bytes are free, since its header
// goes in front of them.
std::vector<Frame> Sequence() {
  return {
      {kItemVideoFrame, "\x80" + Pattern(2999, 1)},
      {kItemAudioFrame, "speech 1"},
      {kItemVideoFrame, std::string(1, '\0') + Pattern(1499, 2)},
      {kItemAudioFrame, "\xA0\x80" + Pattern(300, 3)},
      {kItemVideoFrame, std::string(1, '\x80')},
      // The largest bodies the relay takes: 64,000 bytes with the 4-byte time stamp (and a
      // sound's 4-byte header).
      {kItemVideoFrame, "\x80" + Pattern(63995, 4)},
      {kItemAudioFrame, Pattern(63992, 5)},
      {kItemVideoFrame, std::string(1, '\0') + Pattern(99, 6)},
  };
}

std::unique_ptr<CFramePacket> PacketOf(const Frame& frame, int64_t time) {
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  const auto* data = reinterpret_cast<const uint8_t*>(frame.bytes.data());
  const int length = static_cast<int>(frame.bytes.size());
  CMediaFrameItem* item = nullptr;
  if (frame.type == kItemVideoFrame)
    item = new CVideoFrameItem(data, length, (data[0] & 0x80) != 0, 0);
  else
    item = new CAudioFrameItem(data, length, 1, 1);
  item->SetTime(time);
  packet->AddItem(item);
  return packet;
}

// The frame a viewer's packet carries: its last item.
Frame FrameOf(const CFramePacket& packet) {
  const auto* item = static_cast<const CMediaFrameItem*>(packet.GetItem(packet.GetCount() - 1));
  return {item->GetType(), std::string(reinterpret_cast<const char*>(item->GetData()),
                                       static_cast<size_t>(item->GetLength()))};
}

// The capture side as the uploader's send thread runs it: sends the frames it is given, in
// order, and a probe every few milliseconds while it has none. Ends at the first failed send.
class Capturer {
 public:
  Capturer(const std::string& address, const char* password)
      : m_Session(nullptr, nullptr, address.c_str(), "owner", password, kChannel, &m_Stop, nullptr, 0) {}
  ~Capturer() {
    m_Stop.Set();
    if (m_Thread.joinable()) m_Thread.join();
  }

  bool Connected() const { return m_Session.IsConnected() != 0; }
  // One frame on the caller's thread, before Start: the session's result.
  bool SendNow(const Frame& frame) { return m_Session.SendFrame(PacketOf(frame, 40).get(), &m_Stop); }
  // From another thread, as the player control sends input; it uses a connection of its own.
  int SendInput(const char* text) { return m_Session.SendInput(text); }
  void Start() {
    m_Thread = std::thread([this] { Run(); });
  }
  void Push(const std::vector<Frame>& frames) {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Queue.insert(m_Queue.end(), frames.begin(), frames.end());
  }
  // Waits until the thread ended: a send failed.
  bool WaitEnded(uint32_t ms) {
    std::unique_lock<std::mutex> hold(m_Lock);
    return m_Changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_bEnded; });
  }

 private:
  void Run() {
    for (int64_t time = 0; !m_Stop.IsSet(); time += 40) {
      Frame frame = kProbe;
      {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (!m_Queue.empty()) {
          frame = m_Queue.front();
          m_Queue.pop_front();
        }
      }
      if (!m_Session.SendFrame(PacketOf(frame, time).get(), &m_Stop)) break;
      if (frame == kProbe) m_Stop.Wait(kProbeGapMs);
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    m_bEnded = true;
    m_Changed.notify_all();
  }

  platform::Event m_Stop;  // before the session, which borrows it
  CZPRSourceSession m_Session;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::deque<Frame> m_Queue;
  bool m_bEnded = false;
  std::thread m_Thread;
};

// A viewer as the loader runs it, on a thread of its own: opens a session and reads packets. A
// session that fails its first read (the relay refused it) is opened again, up to `attempts`
// times, since viewers are refused until the capturer's session has reached the channel. Frames
// other than probes are kept, in order, until `wanted` came; then, or at the first failed read,
// the viewer ends.
class Viewer {
 public:
  Viewer(const std::string& address, const char* password, size_t wanted, int attempts = 200)
      : m_Address(address), m_Password(password), m_Wanted(wanted), m_Attempts(attempts) {
    m_Thread = std::thread([this] { Run(); });
  }
  ~Viewer() {
    m_Stop.Set();
    m_Thread.join();
  }

  // Waits until a first packet came: the relay serves this viewer.
  bool WaitServed(uint32_t ms) {
    return WaitUntil(ms, [&] { return m_pFirst != nullptr; });
  }
  bool WaitEnded(uint32_t ms) {
    return WaitUntil(ms, [&] { return m_bEnded; });
  }

  // Read after WaitServed or WaitEnded.
  const CFramePacket* FirstPacket() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_pFirst.get();
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Frames;
  }
  // The result and error text of the read that ended the viewer.
  int LastResult() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_nLastResult;
  }
  std::string LastError() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_strLastError;
  }

 private:
  template <class Done>
  bool WaitUntil(uint32_t ms, Done done) {
    std::unique_lock<std::mutex> hold(m_Lock);
    return m_Changed.wait_for(hold, std::chrono::milliseconds(ms), done);
  }

  void Run() {
    for (int attempt = 0; attempt < m_Attempts && !m_Stop.IsSet(); ++attempt) {
      CZPRSourceSession session(nullptr, nullptr, m_Address.c_str(), "viewer", m_Password.c_str(), kChannel,
                                &m_Stop, nullptr, 1);
      if (!session.IsConnected()) {
        Finish(-100, session.GetError().GetText());
        return;
      }
      std::unique_ptr<CFramePacket> packet;
      int result = session.GetFrame(packet, &m_Stop);
      if (result != 0) {
        Finish(result, session.GetError().GetText(), false);
        m_Stop.Wait(kProbeGapMs);
        continue;
      }
      Keep(std::move(packet), true);
      while (!HasAll() && (result = session.GetFrame(packet, &m_Stop)) == 0) Keep(std::move(packet), false);
      Finish(result, session.GetError().GetText());
      return;
    }
    Finish(m_nLastResult, m_strLastError);
  }

  void Keep(std::unique_ptr<CFramePacket> packet, bool first) {
    const Frame frame = FrameOf(*packet);
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!(frame == kProbe)) m_Frames.push_back(frame);
    if (first) m_pFirst = std::move(packet);
    m_Changed.notify_all();
  }

  bool HasAll() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Frames.size() >= m_Wanted;
  }

  void Finish(int result, const std::string& error, bool ended = true) {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_nLastResult = result;
    m_strLastError = error;
    m_bEnded = ended;
    m_Changed.notify_all();
  }

  const std::string m_Address;
  const std::string m_Password;
  platform::Event m_Stop;
  const size_t m_Wanted;
  const int m_Attempts;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::unique_ptr<CFramePacket> m_pFirst;
  std::vector<Frame> m_Frames;
  int m_nLastResult = 0;
  std::string m_strLastError;
  bool m_bEnded = false;
  std::thread m_Thread;
};

// Frame by frame, so that a failure names the frame instead of printing 64 KB.
void ExpectSameFrames(const std::vector<Frame>& got, const std::vector<Frame>& sent) {
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].type, sent[i].type) << "frame " << i;
    EXPECT_TRUE(got[i].bytes == sent[i].bytes)
        << "frame " << i << ": " << got[i].bytes.size() << " bytes, sent " << sent[i].bytes.size();
  }
}

class RelayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Web.Running());
    ASSERT_TRUE(m_pRelay->Running());
    ASSERT_TRUE(m_Owner.Retranslator());
    ASSERT_FALSE(m_Owner.CreateChannel(kChannel, kAdminPassword).empty());
  }
  std::string MediaAddress() const { return "127.0.0.1:" + std::to_string(m_nMediaPort); }

  void SetViewerPassword(const char* password) {
    const std::string owner = std::string("admin=\"owner\" password=\"") + kAdminPassword + "\" ";
    const ZPRKernel::AttributeList admin(owner.c_str());
    auto options = m_Owner.Bind<ZPRRelay::ChannelOptionsStub>(
        m_Owner.GetPart(m_Owner.OpenChannel(kChannel), "GetChannelOptions", admin));
    ASSERT_TRUE(options);
    const std::string settings =
        std::string("viewer_password=\"") + password + "\" admin_password=\"" + kAdminPassword + "\" ";
    ASSERT_EQ(options->PutSettings(settings.c_str()), 0);
  }

  Fakes::FakeWebPages m_Web;
  std::unique_ptr<TestRelay> m_pRelay = std::make_unique<TestRelay>(m_Web.Port());
  const uint16_t m_nMediaPort = m_pRelay->MediaPort();
  RelayClient m_Owner{m_pRelay->BrokerAddress()};
};

TEST_F(RelayEndToEnd, FramesReachEveryViewerIntactAndInOrder) {
  Capturer capturer(MediaAddress(), kAdminPassword);
  ASSERT_TRUE(capturer.Connected());
  capturer.Start();
  const std::vector<Frame> sequence = Sequence();
  Viewer first(MediaAddress(), "", sequence.size());
  Viewer second(MediaAddress(), "", sequence.size());
  for (Viewer* viewer : {&first, &second}) {
    ASSERT_TRUE(viewer->WaitServed(kWaitMs)) << viewer->LastError();
    Transport::Testing::ExpectRelayFormatsThenFrame(*viewer->FirstPacket());
  }

  // The relay serves no input commands: it closes that connection unanswered and the stream goes on.
  EXPECT_EQ(capturer.SendInput("input=5"), 0);
  capturer.Push(sequence);
  for (Viewer* viewer : {&first, &second}) {
    ASSERT_TRUE(viewer->WaitEnded(kWaitMs)) << viewer->Frames().size() << " frames came";
    EXPECT_EQ(viewer->LastResult(), 0) << viewer->LastError();
    ExpectSameFrames(viewer->Frames(), sequence);
  }
  EXPECT_EQ(m_Web.Registrations(), 1);  // the channel was announced to the directory
}

TEST_F(RelayEndToEnd, ViewerAndAdminPasswordsAreEnforced) {
  // A capture client without the channel's admin password is closed before any acknowledgement.
  Capturer intruder(MediaAddress(), "wrong");
  ASSERT_TRUE(intruder.Connected());  // the request went out; the relay answers nothing
  EXPECT_FALSE(intruder.SendNow(kProbe));

  Capturer capturer(MediaAddress(), kAdminPassword);
  ASSERT_TRUE(capturer.Connected());
  capturer.Start();
  Viewer open(MediaAddress(), "", kEveryFrame);
  ASSERT_TRUE(open.WaitServed(kWaitMs)) << open.LastError();  // the capturer holds the channel now

  SetViewerPassword("vw");
  Viewer refused(MediaAddress(), "bad", kEveryFrame, 1);
  ASSERT_TRUE(refused.WaitEnded(kWaitMs));
  EXPECT_EQ(refused.FirstPacket(), nullptr);
  EXPECT_EQ(refused.LastResult(), -3);
  EXPECT_EQ(refused.LastError(), "GetFrame. Can't get ZPR frame.");
  // The viewer password and the admin password both let a viewer in.
  for (const char* password : {"vw", kAdminPassword}) {
    Viewer viewer(MediaAddress(), password, 0, 1);  // leaves after its first packet
    ASSERT_TRUE(viewer.WaitEnded(kWaitMs)) << password;
    EXPECT_NE(viewer.FirstPacket(), nullptr) << password << ": " << viewer.LastError();
  }
}

// A capture client that opens again (as the uploader does after a failure) feeds the viewers
// already watching, and a viewer that comes back is served again with the formats first.
TEST_F(RelayEndToEnd, CapturersAndViewersMayLeaveAndComeBack) {
  const std::vector<Frame> sequence = Sequence();
  auto capturer = std::make_unique<Capturer>(MediaAddress(), kAdminPassword);
  capturer->Start();
  auto viewer = std::make_unique<Viewer>(MediaAddress(), "", sequence.size());
  ASSERT_TRUE(viewer->WaitServed(kWaitMs)) << viewer->LastError();
  capturer.reset();
  capturer = std::make_unique<Capturer>(MediaAddress(), kAdminPassword);
  capturer->Start();
  capturer->Push(sequence);
  ASSERT_TRUE(viewer->WaitEnded(kWaitMs)) << viewer->Frames().size() << " frames came";
  ExpectSameFrames(viewer->Frames(), sequence);

  viewer.reset();  // the channel's last viewer leaves: the capturer is slowed down until the next
  viewer = std::make_unique<Viewer>(MediaAddress(), "", sequence.size());
  ASSERT_TRUE(viewer->WaitServed(kWaitMs)) << viewer->LastError();
  Transport::Testing::ExpectRelayFormatsThenFrame(*viewer->FirstPacket());
  capturer->Push(sequence);
  ASSERT_TRUE(viewer->WaitEnded(kWaitMs)) << viewer->Frames().size() << " frames came";
  ExpectSameFrames(viewer->Frames(), sequence);
}

TEST_F(RelayEndToEnd, StoppingTheRelayEndsCaptureAndViewingAtOnce) {
  Capturer capturer(MediaAddress(), kAdminPassword);
  ASSERT_TRUE(capturer.Connected());
  capturer.Start();
  Viewer viewer(MediaAddress(), "", kEveryFrame);
  ASSERT_TRUE(viewer.WaitServed(kWaitMs)) << viewer.LastError();

  // The sessions keep their minute-long socket limits, far longer than the waits here: only the
  // relay's closing can end them within those. The relay is stopped on a thread of its own, so
  // that a stop that waited for those limits shows as a stop that has not returned.
  bool capturerEnded = false;
  bool viewerEnded = false;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kStopWaitMs, [&] { m_pRelay.reset(); }, nullptr,
      [&] {
        capturerEnded = capturer.WaitEnded(kWaitMs);
        viewerEnded = viewer.WaitEnded(kWaitMs);
      }))
      << "the stop waits for its sessions' time-outs";
  EXPECT_TRUE(capturerEnded);
  ASSERT_TRUE(viewerEnded);
  EXPECT_EQ(viewer.LastResult(), -3);
  EXPECT_EQ(viewer.LastError(), "GetFrame. Can't get ZPR frame.");
}

}  // namespace
