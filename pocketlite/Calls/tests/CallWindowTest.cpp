// The call and monitoring windows against the messaging server fake and its webcam, on one
// user-interface thread with real links and datagrams on loopback and the memory sound device.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "outside/mvqcore/testing/SpeechSignals.h"
#include "platform/audio/MemoryWave.h"
#include "platform/audio/WaveAudio.h"
#include "platform/core/testing/ScopedTestSetting.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "pocketlite/Calls/CallWindow.h"
#include "pocketlite/Calls/MonitorWindow.h"
#include "pocketlite/Calls/RemovalMessages.h"
#include "pocketlite/Link/BlowfishStream.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"
#include "tests/fakes/msgserver/SignalClient.h"
#include "tests/support/LoopbackListener.h"

using namespace PocketLite::Testing;

namespace PocketLite {
namespace {

using Fakes::FakeMsgServer;
using Fakes::FakeMsgUser;
using Fakes::SignalClient;
using platform::ScriptedUser;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kWaitMs = 8000;
// A hello time-out that cannot run out while a test waits.
constexpr uint32_t kHelloNeverMs = 60000;

// --- what the clients tell each other ---

TEST(MediaNegotiation, CodecChoiceTable) {
  struct Case {
    uint8_t family, quality;
    int choice;
  } cases[] = {{0, 5, 0}, {1, 0, 0}, {2, 1, 0}, {2, 2, 1}, {3, 0, 0},
               {3, 1, 1}, {4, 0, 0}, {4, 7, 1}, {5, 0, 1}, {9, 3, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(CodecChoice(c.family, c.quality), c.choice) << int(c.family) << "/" << int(c.quality);
}

TEST(MediaNegotiation, ChannelTable) {
  struct Case {
    uint8_t flags;
    int channel, videoFlag;
  } cases[] = {{0x0C, 8, 1}, {0x06, 4, 1}, {0x03, 2, 0}, {0x01, 1, 0},
               {0x0F, 8, 1}, {0x00, 0, 0}, {0xF0, 0, 0}};
  for (const Case& c : cases) {
    std::optional<ChannelChoice> choice = ChooseChannel(c.flags);
    EXPECT_EQ(choice ? choice->channel : 0, c.channel) << int(c.flags);
    EXPECT_EQ(choice ? choice->videoFlag : 0, c.videoFlag) << int(c.flags);
  }
}

TEST(MediaNegotiation, MediaBlockLayoutAndLength) {
  MediaBlock block;
  block.family = 4;
  block.quality = 1;
  block.kind = kMediaOffer;
  block.sendsSound = 1;
  block.receivesVideo = 1;
  block.receivesSound = 1;
  block.width = 176;
  block.height = 144;
  const std::vector<uint8_t> bytes = EncodeMediaBlock(block);
  const std::vector<uint8_t> expected = {4, 0, 1, 1, 0, 0, 0,   0, 1,   0, 0, 0, 1, 0,
                                         0, 0, 1, 0, 0, 0, 176, 0, 144, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  std::optional<MediaBlock> back = DecodeMediaBlock(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 176);
  EXPECT_EQ(back->receivesSound, 1u);
  // Another length than 28 is no block at all.
  for (size_t length : {0u, 27u, 29u})
    EXPECT_FALSE(DecodeMediaBlock(std::vector<uint8_t>(length, 1))) << length;

  const CSignalMessage message = MediaMessage(2400, 1976u | 1977u << 16, block);
  EXPECT_EQ(message.Number(MediaField::Value), 2u);
  EXPECT_EQ(message.Number(MediaField::Ports), 1976u | 1977u << 16);
  EXPECT_TRUE(message.Has(MediaField::TextA));
  EXPECT_EQ(message.Bytes(MediaField::Block), expected);
}

TEST(MediaWindowTexts, StatisticsAndCloseReasons) {
  EXPECT_EQ(StatisticsText(1024 * 3 * 64, 30, 3000), "Playing [64.0 kBit/s, 10.0 fps] ...");
  EXPECT_EQ(StatisticsText(1024 * 3 * 5 + 512 * 3, 4, 3000), "Playing [ 5.5 kBit/s,  1.3 fps] ...");
  // 80 kbit/s over 3 s: 32-bit arithmetic would have wrapped at bits x 10000.
  EXPECT_EQ(StatisticsText(uint64_t{80} * 1024 * 3, 0, 3000), "Playing [80.0 kBit/s,  0.0 fps] ...");
  EXPECT_EQ(StatisticsText(100, 1, 0), "");

  CSignalMessage close(kMsgClose);
  EXPECT_EQ(CloseReasonText(close), "Disconnected: no reason given ...");
  close.SetText(CloseField::Reason, "");
  EXPECT_EQ(CloseReasonText(close), "...");
  close.SetText(CloseField::Reason, kClosedSessionText);
  EXPECT_EQ(CloseReasonText(close), "Other side closed the session....");
}

// --- windows on loopback ---

// A peer on a call's link that writes bytes of its choice, enciphered with the shared built-in
// key as every client's are, so the window's link reads exactly those bytes.
class RawPeer {
 public:
  RawPeer() = default;
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer() { Close(); }

  // Connects to the loopback `port` from the loopback address `from` (any of 127.0.0.1-254).
  bool Connect(uint16_t port, const char* from = "127.0.0.1") {
    m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_nFd >= 0 && ::inet_pton(AF_INET, from, &source.sin_addr) == 1 &&
           ::bind(m_nFd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
           ::connect(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Takes the connection that comes to `listener` within `ms`.
  bool Accept(int listener, int ms) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, ms) != 1) return false;
    m_nFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_nFd >= 0;
  }
  void Send(std::vector<uint8_t> bytes) {
    m_Out.Encipher(bytes.data(), bytes.size());
    EXPECT_EQ(::send(m_nFd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void Send(const CSignalMessage& message) {
    std::vector<uint8_t> frame;
    ASSERT_GT(WriteMessage(message, frame), 0);
    Send(std::move(frame));
  }
  void Close() {
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = -1;
  }

 private:
  int m_nFd = -1;
  CBlowfishStream m_Out{DefaultLinkKey()};
};

CSignalMessage Hello(uint32_t userId) {
  CSignalMessage hello(kMsgHello);
  hello.SetNumber(HelloField::Version, kHelloVersion).SetNumber(HelloField::UserId, userId);
  return hello;
}

// What a stranger may do on a call's link before (or instead of) a hello; none of it is the
// peer the call waits for.
struct StrangerMove {
  const char* name;
  std::function<void(RawPeer&)> act;
};

const std::vector<StrangerMove>& StrangerMoves() {
  static const std::vector<StrangerMove> moves = {
      {"closes at once", [](RawPeer& peer) { peer.Close(); }},
      {"says nothing", [](RawPeer&) {}},
      {"sends 3 bytes",
       [](RawPeer& peer) {
         peer.Send({'W', kMsgHello, 12});
       }},
      {"sends 3 bytes and closes",
       [](RawPeer& peer) {
         peer.Send({'W', kMsgHello, 12});
         peer.Close();
       }},
      {"sends a negative length",
       [](RawPeer& peer) {
         peer.Send({'W', kMsgHello, 0x10, 0x80, 0, 0, 0, 0});
       }},
      {"sends 64 random bytes",
       [](RawPeer& peer) {
         std::mt19937 random(64);
         std::vector<uint8_t> bytes(64);
         for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
         peer.Send(bytes);
       }},
      {"sends media before its hello",
       [](RawPeer& peer) {
         MediaBlock block;
         block.kind = kMediaStart;
         block.sendsSound = 1;
         block.receivesSound = 1;
         peer.Send(MediaMessage(kOwnRate, 0, block));
       }},
      {"closes the call before its hello",
       [](RawPeer& peer) {
         CSignalMessage close(kMsgClose);
         peer.Send(close.SetText(CloseField::Reason, kRejectedText));
       }},
      {"names another user", [](RawPeer& peer) { peer.Send(Hello(77)); }},
      // The link's own notices travel in the same stream as the peer's frames.
      {"writes the link's closed notice", [](RawPeer& peer) { peer.Send(CSignalMessage(kMsgClosed)); }},
      {"writes a failed connect",
       [](RawPeer& peer) {
         CSignalMessage error(kMsgError);
         peer.Send(error.SetNumber(ErrorField::Code, kErrorConnectFailed).SetNumber(ErrorField::Local, 1));
       }},
  };
  return moves;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetWaveOutDeviceName("memory");
    platform::SetWaveInDeviceName("memory");
    platform::memory_wave::Clear();
    CUdpEndpoint::SetWaitForTesting(50);
    CPeerConnection::SetReleaseWaitForTesting(500);
    SetStatisticsPeriodForTesting(300);
    ASSERT_TRUE(server.Running());
    for (uint32_t id : {1u, 2u}) {
      FakeMsgUser u;
      u.id = id;
      u.email = id == 1 ? "alice@example.com" : "bob@example.com";
      u.password = "pw";
      u.nick = id == 1 ? "Alice" : "Bob";
      u.contacts = {3 - id};
      server.AddUser(u);
    }
    ASSERT_TRUE(alice.Connect(server.Port()));
    ASSERT_EQ(alice.Login("alice@example.com", "pw"), 1u);
    ASSERT_TRUE(bob.Connect(server.Port()));
    ASSERT_EQ(bob.Login("bob@example.com", "pw"), 2u);
  }
  void TearDown() override {
    SetStatisticsPeriodForTesting(0);
    CPeerConnection::SetReleaseWaitForTesting(0);
    CUdpEndpoint::SetWaitForTesting(0);
    platform::memory_wave::Clear();
  }

  // Runs the thread's messages until done() holds; false after `ms`.
  bool PumpUntil(const std::function<bool()>& done, uint32_t ms = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      user.Pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      usleep(2000);
    }
  }
  void PumpFor(uint32_t ms) {
    PumpUntil([] { return false; }, ms);
  }

  CallStart Outgoing(SignalClient& from, uint32_t ownId, uint32_t to, const MediaPorts& ports) {
    CallStart start;
    start.context.ownId = ownId;
    start.context.ports = ports;
    start.serverLink = &from.Link();
    start.contactId = to;
    start.contactName = to == 1 ? "Alice" : "Bob";
    return start;
  }

  // Alice calls Bob: the ringing call, and in `port` its listener's port from the invitation Bob
  // got (0 when none came).
  std::unique_ptr<CConference> Ring(uint16_t& port) {
    port = 0;
    std::unique_ptr<CConference> caller = StartCall(Outgoing(alice, 1, 2, FreeMediaPorts()));
    if (!caller) return nullptr;
    if (std::unique_ptr<CSignalMessage> invitation = Invitation(bob))
      port = static_cast<uint16_t>(invitation->Number(RequestField::Port));
    return caller;
  }

  // The invitation the server forwards to `client`.
  std::unique_ptr<CSignalMessage> Invitation(SignalClient& client) {
    std::unique_ptr<CSignalMessage> invitation;
    PumpUntil([&] {
      invitation = client.Expect(kMsgRequest, 10);
      return invitation != nullptr;
    });
    return invitation;
  }

  // A person's click on a window's button; the window comes to the top first, as the two
  // clients' windows lie on one screen here.
  bool Press(platform::HWND window, int id) {
    platform::SetWindowPos(window, platform::HWND_TOP, 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    return user.ClickControl(window, id);
  }

  // The callee reaches the caller's listener at `port`, says hello and accepts: it must be greeted
  // and rung, then get the caller's media start and offer.
  ::testing::AssertionResult CompleteAsCallee(uint16_t port) {
    SignalClient callee;
    if (!callee.Connect(port)) return ::testing::AssertionFailure() << "the callee cannot connect";
    callee.Send(Hello(2));
    std::unique_ptr<CSignalMessage> first;
    if (!PumpUntil([&] { return (first = callee.Next(10)) != nullptr; }))
      return ::testing::AssertionFailure() << "no answer to the callee's hello";
    if (first->Type() != kMsgHello)
      return ::testing::AssertionFailure()
             << "the callee got type " << first->Type() << " " << first->Text(CloseField::Reason);
    std::unique_ptr<CSignalMessage> ring, start, offer;
    if (!PumpUntil([&] { return (ring = callee.Expect(kMsgRing, 10)) != nullptr; }))
      return ::testing::AssertionFailure() << "the callee was not rung";
    callee.Send(CSignalMessage(kMsgAccept));
    if (!PumpUntil([&] { return (start = callee.Expect(kMsgMedia, 10)) != nullptr; }) ||
        !PumpUntil([&] { return (offer = callee.Expect(kMsgMedia, 10)) != nullptr; }))
      return ::testing::AssertionFailure() << "no media start and offer after the accept";
    if (start->Bytes(MediaField::Block).at(3) != kMediaStart ||
        offer->Bytes(MediaField::Block).at(3) != kMediaOffer)
      return ::testing::AssertionFailure() << "the media blocks came in another order";
    return ::testing::AssertionSuccess();
  }

  static bool Talking(CConference& conference) {
    return conference.Window() != nullptr && conference.Window()->Session().HasGraph();
  }

  // Plays `pitch` into the microphone until the speaker has played two blocks, and gives the
  // pitch heard. The talker then falls silent: what was fed ahead and not yet recorded is
  // dropped, or the next talker's microphone, which the memory device shares, would send it.
  double Hear(double pitch) {
    platform::memory_wave::Clear();
    Mvq::Testing::SyntheticVoice voice(pitch);
    std::vector<uint8_t> played;
    PumpUntil([&] {
      if (platform::memory_wave::PendingRecording() < 12800) {
        const std::vector<uint8_t> pcm = voice.Next(3200);
        platform::memory_wave::FeedRecording(pcm.data(), pcm.size());
      }
      return platform::memory_wave::PlayedBytes() >= 3 * 6400;
    });
    played = platform::memory_wave::TakePlayed();
    platform::memory_wave::Clear();
    if (played.size() < 3 * 6400) return 0;
    return Mvq::Testing::EstimatePitchHz(played.data() + 6400, 2 * 6400);
  }

  FakeMsgServer server{DefaultLinkKey()};
  SignalClient alice, bob;
  ScriptedUser user{ScriptedUser::Options{false, ScriptedUser::kStallLimitMs}};
};

TEST_F(WindowTest, TwoClientsCallAndTalkInTurnThenCallAgain) {
  const MediaPorts alicePorts = FreeMediaPorts(), bobPorts = FreeMediaPorts();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<CConference> caller = StartCall(Outgoing(alice, 1, 2, alicePorts));
    ASSERT_TRUE(caller);
    EXPECT_TRUE(CallWindowExists());
    EXPECT_EQ(caller->Window()->StatusText(), kWaitingText);
    // Only one call at a time.
    EXPECT_FALSE(StartCall(Outgoing(alice, 1, 2, alicePorts)));

    std::unique_ptr<CSignalMessage> invitation = Invitation(bob);
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->Number(RequestField::Kind), kRequestCall);
    EXPECT_EQ(invitation->Number(RequestField::Address), kLoopback);
    user.AnswerMessageBoxes({platform::IDYES});
    // StartCall holds one call window per process; the callee's window is made beside the
    // caller's here as the callee's own process would make it.
    std::unique_ptr<CConference> callee;
    CallInvitation incoming{1, invitation->Number(RequestField::Address),
                            static_cast<uint16_t>(invitation->Number(RequestField::Port))};
    callee = std::make_unique<CConference>(
        MediaWindowContext{nullptr, nullptr, bob.Link().LocalAddress(), 2, DefaultLinkKey(), bobPorts},
        CPeerListener::Create(DefaultLinkKey()), 1, "Alice- Pocafon", &incoming);
    ASSERT_EQ(user.MessageBoxes().size(), static_cast<size_t>(round + 1));
    EXPECT_EQ(user.MessageBoxes().back().text, kAcceptQuestion);
    EXPECT_EQ(user.MessageBoxes().back().caption, kIncomingCallTitle);

    ASSERT_TRUE(PumpUntil([&] { return Talking(*caller) && Talking(*callee); }));
    CCallWindow& a = *caller->Window();
    CCallWindow& b = *callee->Window();
    // Neither side sends pictures: sound only, no video view, both listening.
    EXPECT_EQ(a.VideoView(), nullptr);
    EXPECT_EQ(b.VideoView(), nullptr);
    EXPECT_TRUE(a.AudioIn() && !a.AudioOut());
    EXPECT_EQ(a.CodecChoiceValue(), 1);
    EXPECT_EQ(static_cast<int>(a.Session().ReceiveFormat().videoType), alicePorts.video);
    EXPECT_EQ(static_cast<int>(a.Session().SendFormat().audioType), bobPorts.sound);
    EXPECT_TRUE(platform::IsWindowVisible(platform::GetDlgItem(a.m_hWnd, kAudioOutButton)));

    // Alice talks: Audio Out turns Audio In off; Bob hears her pitch.
    ASSERT_TRUE(Press(a.m_hWnd, kAudioOutButton));
    EXPECT_TRUE(a.AudioOut() && !a.AudioIn());
    EXPECT_TRUE(a.Session().Graph()->GetCaptureSource());
    EXPECT_FALSE(a.Session().Graph()->GetAudioInSource());
    EXPECT_NEAR(Hear(110), 110.0, 10.0);

    // Then Bob talks and Alice listens.
    ASSERT_TRUE(Press(a.m_hWnd, kAudioInButton));
    ASSERT_TRUE(Press(b.m_hWnd, kAudioOutButton));
    EXPECT_TRUE(a.AudioIn() && !a.AudioOut());
    EXPECT_NEAR(Hear(220), 220.0, 15.0);
    EXPECT_TRUE(PumpUntil([&] { return a.StatusText().rfind("Playing [", 0) == 0; }));

    // One closes (Alice, then Bob): the other reads why, and its window goes when the link ends,
    // the caller's as well as the callee's.
    CCallWindow& closer = round == 0 ? a : b;
    CCallWindow& other = round == 0 ? b : a;
    ASSERT_TRUE(Press(closer.m_hWnd, kCloseButton));
    ASSERT_TRUE(PumpUntil([&] { return b.m_hWnd == nullptr && a.m_hWnd == nullptr; }));
    EXPECT_EQ(other.StatusText(), "Other side closed the session....");
    caller.reset();
    callee.reset();
    EXPECT_FALSE(CallWindowExists());
  }
}

// Push-to-talk where the sound input cannot be opened: the talker is told (a message and the
// status line), the buttons go back to listening, and the call goes on: the peer's voice is heard.
TEST_F(WindowTest, TalkingWithoutASoundInputTellsTheTalkerAndKeepsListening) {
  const MediaPorts alicePorts = FreeMediaPorts(), bobPorts = FreeMediaPorts();
  std::unique_ptr<CConference> caller = StartCall(Outgoing(alice, 1, 2, alicePorts));
  ASSERT_TRUE(caller);
  std::unique_ptr<CSignalMessage> invitation = Invitation(bob);
  ASSERT_TRUE(invitation);
  user.AnswerMessageBoxes({platform::IDYES, platform::IDOK});
  CallInvitation incoming{1, invitation->Number(RequestField::Address),
                          static_cast<uint16_t>(invitation->Number(RequestField::Port))};
  auto callee = std::make_unique<CConference>(
      MediaWindowContext{nullptr, nullptr, bob.Link().LocalAddress(), 2, DefaultLinkKey(), bobPorts},
      CPeerListener::Create(DefaultLinkKey()), 1, "Alice- Pocafon", &incoming);
  ASSERT_TRUE(PumpUntil([&] { return Talking(*caller) && Talking(*callee); }));
  CCallWindow& a = *caller->Window();
  CCallWindow& b = *callee->Window();

  platform::SetWaveInDeviceName("none");
  ASSERT_TRUE(Press(a.m_hWnd, kAudioOutButton));
  ASSERT_EQ(user.MessageBoxes().size(), 2u);
  EXPECT_EQ(user.MessageBoxes().back().text, kNoSoundInputMessage);
  EXPECT_EQ(a.StatusText(), kNoSoundInputText);
  EXPECT_TRUE(a.AudioIn() && !a.AudioOut());
  EXPECT_EQ(platform::SendMessage(platform::GetDlgItem(a.m_hWnd, kAudioOutButton), platform::BM_GETCHECK, 0, 0),
            platform::BST_UNCHECKED);
  EXPECT_FALSE(a.Session().Graph()->GetCaptureSource());
  EXPECT_TRUE(a.Session().Graph()->GetAudioInSource());

  // Bob, whose microphone works, is heard.
  platform::SetWaveInDeviceName("memory");
  ASSERT_TRUE(Press(b.m_hWnd, kAudioOutButton));
  EXPECT_TRUE(b.AudioOut());
  EXPECT_NEAR(Hear(220), 220.0, 15.0);
  EXPECT_TRUE(a.m_hWnd != nullptr && b.m_hWnd != nullptr);
}

TEST_F(WindowTest, CallerTakesOnlyTheCalleeWhileWaiting) {
  std::unique_ptr<CConference> caller = StartCall(Outgoing(alice, 1, 2, FreeMediaPorts()));
  ASSERT_TRUE(caller);
  std::unique_ptr<CSignalMessage> invitation = Invitation(bob);
  ASSERT_TRUE(invitation);
  const uint16_t port = static_cast<uint16_t>(invitation->Number(RequestField::Port));
  CSignalMessage hello(kMsgHello);

  // A stranger reaches the listener first and names somebody else: refused, the caller waits.
  SignalClient stranger;
  ASSERT_TRUE(stranger.Connect(port));
  stranger.Send(hello.SetNumber(HelloField::Version, 2).SetNumber(HelloField::UserId, 77));
  std::unique_ptr<CSignalMessage> refusal;
  ASSERT_TRUE(PumpUntil([&] { return (refusal = stranger.Expect(kMsgClose, 10)) != nullptr; }));
  EXPECT_EQ(refusal->Text(CloseField::Reason), kWrongPeerText);
  PumpUntil([&] { return caller->Window()->PeerLink() == nullptr; });
  EXPECT_EQ(caller->Window()->PeerLink(), nullptr);

  // The callee says who it is and is greeted and rung; a second connection meets a collision.
  SignalClient callee;
  ASSERT_TRUE(callee.Connect(port));
  callee.Send(hello.SetNumber(HelloField::UserId, 2));
  std::unique_ptr<CSignalMessage> greeting, ring;
  ASSERT_TRUE(PumpUntil([&] { return (greeting = callee.Expect(kMsgHello, 10)) != nullptr; }));
  EXPECT_EQ(greeting->Number(HelloField::UserId), 1u);
  ASSERT_TRUE(PumpUntil([&] { return (ring = callee.Expect(kMsgRing, 10)) != nullptr; }));
  SignalClient late;
  ASSERT_TRUE(late.Connect(port));
  ASSERT_TRUE(PumpUntil([&] { return (refusal = late.Expect(kMsgClose, 10)) != nullptr; }));
  EXPECT_EQ(refusal->Text(CloseField::Reason), kCollisionText);

  // Accepting makes the caller start and offer its media; a block of the wrong size is ignored.
  callee.Send(CSignalMessage(kMsgAccept));
  std::unique_ptr<CSignalMessage> start, offer;
  ASSERT_TRUE(PumpUntil([&] { return (start = callee.Expect(kMsgMedia, 10)) != nullptr; }));
  ASSERT_TRUE(PumpUntil([&] { return (offer = callee.Expect(kMsgMedia, 10)) != nullptr; }));
  EXPECT_EQ(start->Bytes(MediaField::Block).at(3), kMediaStart);
  EXPECT_EQ(offer->Bytes(MediaField::Block).at(3), kMediaOffer);
  CSignalMessage odd = MediaMessage(1200, 0, MediaBlock{});
  odd.SetBytes(MediaField::Block, std::vector<uint8_t>(27, 4));
  callee.Send(odd);
  PumpFor(100);
  EXPECT_FALSE(caller->Window()->Session().HasGraph());
  EXPECT_EQ(caller->Window()->PeerCapabilities().family, 0);

  // The callee's reason shows in the strip.
  CSignalMessage close(kMsgClose);
  callee.Send(close.SetText(CloseField::Reason, kRejectedText));
  ASSERT_TRUE(
      PumpUntil([&] { return caller->Window()->StatusText() == "Other side rejected your invitation!..."; }));
}

// A peer that connects first and never says hello waits on its own only for the hello
// time-out: it is then refused and dropped, and the real callee is greeted, not refused.
TEST_F(WindowTest, ASilentPeerIsDroppedAfterTheHelloTimeOut) {
  SetPeerHelloTimeoutForTesting(100);
  uint16_t port = 0;
  std::unique_ptr<CConference> caller = Ring(port);
  ASSERT_TRUE(caller);
  ASSERT_NE(port, 0);

  SignalClient silent;
  ASSERT_TRUE(silent.Connect(port));
  ASSERT_TRUE(PumpUntil([&] { return caller->Window()->UnverifiedPeerCount() == 1; }));
  EXPECT_EQ(caller->Window()->PeerLink(), nullptr);
  std::unique_ptr<CSignalMessage> refusal;
  ASSERT_TRUE(PumpUntil([&] { return (refusal = silent.Expect(kMsgClose, 10)) != nullptr; }));
  EXPECT_EQ(refusal->Text(CloseField::Reason), kWrongPeerText);
  EXPECT_EQ(caller->Window()->UnverifiedPeerCount(), 0u);

  SignalClient callee;
  ASSERT_TRUE(callee.Connect(port));
  CSignalMessage hello(kMsgHello);
  callee.Send(hello.SetNumber(HelloField::Version, 2).SetNumber(HelloField::UserId, 2));
  // The first answer is the caller's greeting, not a refusal.
  std::unique_ptr<CSignalMessage> first;
  ASSERT_TRUE(PumpUntil([&] { return (first = callee.Next(10)) != nullptr; }));
  ASSERT_EQ(first->Type(), kMsgHello) << first->Text(CloseField::Reason);
  // Verified, the callee is never dropped for the time-out.
  PumpFor(300);
  EXPECT_NE(caller->Window()->PeerLink(), nullptr);
  SetPeerHelloTimeoutForTesting(0);
}

// Whatever a stranger does on the caller's listener before the callee comes ends only the
// stranger's own connection: the call stays, and the callee that comes next completes it, also
// when silent strangers at other addresses have taken every place.
TEST_F(WindowTest, AStrangerOnTheCallersListenerNeitherEndsNorBlocksTheCall) {
  for (const StrangerMove& move : StrangerMoves()) {
    SCOPED_TRACE(move.name);
    uint16_t port = 0;
    std::unique_ptr<CConference> caller = Ring(port);
    ASSERT_TRUE(caller);
    ASSERT_NE(port, 0);
    RawPeer stranger;
    ASSERT_TRUE(stranger.Connect(port));
    move.act(stranger);
    PumpFor(200);
    if (caller->WindowHandle() == nullptr) {
      ADD_FAILURE() << "the stranger ended the call";
      continue;
    }
    EXPECT_FALSE(caller->Window()->WasRefused());
    EXPECT_EQ(caller->Window()->StatusText(), kWaitingText);
    EXPECT_TRUE(CompleteAsCallee(port));
    EXPECT_NE(caller->WindowHandle(), nullptr);
    stranger.Close();
    caller.reset();
    PumpFor(20);
  }
  // Silent strangers at other addresses fill the listener (each address to its share): the
  // callee, from an address of its own, still takes a place and completes the call in time. The
  // strangers' hello time-out outlasts the callee's waits: a callee that got a place only once
  // they were dropped would not complete.
  const platform::Testing::ScopedTestSetting helloTimeout(&SetPeerHelloTimeoutForTesting, kHelloNeverMs);
  struct Crowd {
    const char* name;
    int addresses;
    int each;
  };
  for (const Crowd& crowd : {Crowd{"strangers at two addresses", 2, 2}, Crowd{"strangers at three addresses", 3, 2},
                             Crowd{"strangers at many addresses", 12, 2}}) {
    SCOPED_TRACE(crowd.name);
    uint16_t port = 0;
    std::unique_ptr<CConference> caller = Ring(port);
    ASSERT_TRUE(caller);
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int a = 0; a < crowd.addresses; ++a) {
      const std::string from = "127.0.0." + std::to_string(a + 2);
      for (int i = 0; i < crowd.each; ++i) {
        strangers.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(strangers.back()->Connect(port, from.c_str())) << from;
        // The window takes each before the next comes, as it would between real arrivals.
        PumpFor(10);
      }
    }
    EXPECT_TRUE(CompleteAsCallee(port));
    EXPECT_NE(caller->WindowHandle(), nullptr);
    strangers.clear();
    caller.reset();
    PumpFor(20);
  }
}

// The callee waits for the caller's hello as the caller waits for the callee's: whatever else
// comes first, or nothing within the hello time-out, ends the callee's window; the caller's own
// hello keeps it.
TEST_F(WindowTest, TheCalleeTakesOnlyTheCallerWhoseHelloComesInTime) {
  SetPeerHelloTimeoutForTesting(200);
  std::vector<StrangerMove> moves = StrangerMoves();
  moves.push_back({"the caller's own hello", [](RawPeer& peer) { peer.Send(Hello(1)); }});
  for (const StrangerMove& move : moves) {
    SCOPED_TRACE(move.name);
    const bool caller = move.name == std::string("the caller's own hello");
    uint16_t port = 0;
    const int listener = ::Testing::ListenOnLoopback(0, 4, &port);
    ASSERT_GE(listener, 0);
    CallInvitation incoming{1, kLoopback, port};
    user.AnswerMessageBoxes({platform::IDYES});
    CConference callee(MediaWindowContext{nullptr, nullptr, kLoopback, 2, DefaultLinkKey(), FreeMediaPorts()},
                       CPeerListener::Create(DefaultLinkKey()), 1, "Alice- Pocafon", &incoming);
    ASSERT_NE(callee.WindowHandle(), nullptr);
    RawPeer peer;
    ASSERT_TRUE(peer.Accept(listener, static_cast<int>(kWaitMs)));
    move.act(peer);
    if (caller) {
      PumpFor(600);
      EXPECT_NE(callee.WindowHandle(), nullptr);
    } else {
      EXPECT_TRUE(PumpUntil([&] { return callee.WindowHandle() == nullptr; }, 3000));
    }
    peer.Close();
    ::close(listener);
  }
  SetPeerHelloTimeoutForTesting(0);
}

// A sound-only call says it is connected once its media runs, though no picture ever comes.
TEST_F(WindowTest, ASoundOnlyCallSaysConnectedWhenItsMediaStarts) {
  uint16_t port = 0;
  std::unique_ptr<CConference> caller = Ring(port);
  ASSERT_TRUE(caller);
  SignalClient callee;
  ASSERT_TRUE(callee.Connect(port));
  callee.Send(Hello(2));
  ASSERT_TRUE(PumpUntil([&] { return callee.Expect(kMsgRing, 10) != nullptr; }));
  callee.Send(CSignalMessage(kMsgAccept));
  ASSERT_TRUE(PumpUntil([&] { return callee.Expect(kMsgMedia, 10) != nullptr; }));
  EXPECT_EQ(caller->Window()->StatusText(), kWaitingText);
  // The callee answers with sound both ways and no pictures; it never sends a datagram, so no
  // statistics replace the status.
  MediaBlock answer;
  answer.family = kOwnCodecFamily;
  answer.quality = kOwnQuality;
  answer.kind = kMediaAnswer;
  answer.sendsSound = 1;
  answer.receivesSound = 1;
  callee.Send(MediaMessage(kOwnRate, FreeMediaPorts().Word(), answer));
  ASSERT_TRUE(PumpUntil([&] { return caller->Window()->Session().HasGraph(); }));
  EXPECT_EQ(caller->Window()->VideoView(), nullptr);
  EXPECT_EQ(caller->Window()->StatusText(), kConnectedText);
}

// The callee's No reaches the caller: the callee's window leaves the screen at once and refuses
// over a link of its own; the caller reads why and keeps the window, with the call over and
// nobody else taken for it, until its user closes it.
TEST_F(WindowTest, ARefusalReachesTheCallerWhoKeepsItOnScreenUntilClose) {
  std::unique_ptr<CConference> caller = StartCall(Outgoing(alice, 1, 2, FreeMediaPorts()));
  ASSERT_TRUE(caller);
  std::unique_ptr<CSignalMessage> invitation = Invitation(bob);
  ASSERT_TRUE(invitation);
  const uint16_t port = static_cast<uint16_t>(invitation->Number(RequestField::Port));
  // The callee's window as its own process would make it (StartCall allows one call window per
  // process).
  CallInvitation incoming{1, invitation->Number(RequestField::Address), port};
  user.AnswerMessageBoxes({platform::IDNO});
  CConference callee(MediaWindowContext{nullptr, nullptr, kLoopback, 2, DefaultLinkKey(), FreeMediaPorts()},
                     CPeerListener::Create(DefaultLinkKey()), 1, "Alice- Pocafon", &incoming);
  ASSERT_EQ(user.MessageBoxes().size(), 1u);
  EXPECT_EQ(user.MessageBoxes().back().text, kAcceptQuestion);
  EXPECT_TRUE(callee.WindowHandle() == nullptr || !platform::IsWindowVisible(callee.WindowHandle()));

  ASSERT_TRUE(PumpUntil([&] {
    return caller->Window()->StatusText() == "Other side rejected your invitation!...";
  })) << caller->Window()->StatusText();
  ASSERT_TRUE(
      PumpUntil([&] { return callee.WindowHandle() == nullptr && caller->Window()->PeerLink() == nullptr; }));
  PumpFor(200);
  ASSERT_NE(caller->WindowHandle(), nullptr);
  EXPECT_TRUE(platform::IsWindowVisible(caller->WindowHandle()));
  EXPECT_TRUE(caller->Window()->WasRefused());
  EXPECT_EQ(caller->Window()->StatusText(), "Other side rejected your invitation!...");
  EXPECT_FALSE(caller->Window()->Session().HasGraph());
  SignalClient late;
  EXPECT_FALSE(late.Connect(port)) << "the refused call still listens";

  platform::SendMessage(caller->WindowHandle(), platform::WM_COMMAND, kCloseButton, 0);
  EXPECT_EQ(caller->WindowHandle(), nullptr);
}

// The removals a main dialog stand-in was posted, by their lParam.
std::vector<platform::LPARAM> g_removals;

platform::LRESULT RemovalRecorderProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                      platform::LPARAM lParam) {
  if (message == RemoveConferenceMessage()) g_removals.push_back(lParam);
  return platform::DefWindowProc(window, message, wParam, lParam);
}

// The next call may come in before the main dialog has read the removal the last call's window
// posted: that stale removal must not take the new call with it.
TEST_F(WindowTest, ARemovalPostedByAnEarlierCallWindowIsNotTheNewCalls) {
  platform::WNDCLASS wc;
  wc.lpfnWndProc = &RemovalRecorderProc;
  wc.lpszClassName = "RemovalRecorder";
  platform::RegisterClass(&wc);
  platform::HWND dialog = platform::CreateWindowEx(0, "RemovalRecorder", "main", platform::WS_POPUP, 0, 0, 10,
                                                   10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  g_removals.clear();
  const MediaPorts ports = FreeMediaPorts();
  auto outgoing = [&] {
    CallStart start = Outgoing(alice, 1, 2, ports);
    start.context.mainDialog = dialog;
    return StartCall(start);
  };
  std::unique_ptr<CConference> first = outgoing();
  ASSERT_TRUE(first);
  platform::SendMessage(first->WindowHandle(), platform::WM_COMMAND, kCloseButton, 0);
  ASSERT_TRUE(PumpUntil([&] { return g_removals.size() == 1; }));
  const platform::LPARAM stale = g_removals[0];
  EXPECT_TRUE(first->PostedRemoval(stale));
  first.reset();

  std::unique_ptr<CConference> second = outgoing();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->PostedRemoval(stale));
  platform::SendMessage(second->WindowHandle(), platform::WM_COMMAND, kCloseButton, 0);
  ASSERT_TRUE(PumpUntil([&] { return g_removals.size() == 2; }));
  EXPECT_TRUE(second->PostedRemoval(g_removals[1]));
  second.reset();
  platform::DestroyWindow(dialog);
}

TEST_F(WindowTest, WatchingTheCamShowsPictures) {
  alice.Send(Fakes::Request(1, Fakes::kCamUserId, kLoopback, 0, kRequestMonitor));
  std::unique_ptr<CSignalMessage> answer;
  ASSERT_TRUE(PumpUntil([&] { return (answer = alice.Expect(kMsgRequest, 10)) != nullptr; }));
  ASSERT_EQ(answer->Number(RequestField::Kind), kRequestMonitorAnswer);
  MonitorStart start;
  start.context.ownId = 1;
  start.context.ports = FreeMediaPorts();
  start.serverLink = &alice.Link();
  start.peerLink = CPeerConnection::Create(DefaultLinkKey());
  start.peerLink->SetRemoteAddress(answer->Number(RequestField::Address));
  start.peerLink->SetRemotePort(static_cast<uint16_t>(answer->Number(RequestField::Port)));
  start.contactName = "cam";
  std::unique_ptr<CMonitoring> monitoring = StartMonitoring(start);
  ASSERT_TRUE(monitoring);
  EXPECT_TRUE(MonitorWindowExists());
  EXPECT_FALSE(StartCall(Outgoing(alice, 1, 2, FreeMediaPorts())));
  CMonitorWindow& window = *monitoring->Window();
  EXPECT_EQ(window.GetWindowText(), "cam- WebCam");

  ASSERT_TRUE(PumpUntil([&] { return window.FramesShown() >= 3 && window.VideoView() != nullptr; }));
  EXPECT_EQ(window.DescriptionVersion(), 2);
  EXPECT_EQ(static_cast<int>(window.Session().ReceiveFormat().version), 20);
  EXPECT_EQ(static_cast<int>(window.Session().ReceiveFormat().extra), 1);  // channel 8
  ASSERT_TRUE(PumpUntil([&] {
    return window.StatusText().rfind("Playing [", 0) == 0 &&
           window.StatusText().find(" 0.0 fps") == std::string::npos;
  }));

  // The view shows the picture: not all of it is the black background.
  int lit = 0;
  EXPECT_TRUE(PumpUntil([&] {
    std::shared_ptr<platform::Surface> shot = platform::CaptureWindow(window.VideoView()->m_hWnd);
    if (!shot) return false;
    lit = 0;
    for (int y = 10; y < 110; y += 10)
      for (int x = 10; x < 150; x += 10) lit += (shot->Pixel(x, y) & 0xFFFFFF) != 0;
    return lit > 20;
  })) << lit
      << " points of the picture lit";
  monitoring.reset();
  EXPECT_FALSE(MonitorWindowExists());
}

TEST_F(WindowTest, MonitoringChoosesTheChannelOrClosesWithoutOne) {
  struct Case {
    uint8_t flags;
    bool secondVersion;
    int channelFlag;
  } cases[] = {{0x03, false, 0}, {0x00, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    Fakes::FakeWebcamOptions options;
    options.channelFlags = c.flags;
    options.secondVersion = c.secondVersion;
    Fakes::FakeWebcam webcam(DefaultLinkKey(), 0, "127.0.0.1", options);
    MonitorStart start;
    start.context.ports = FreeMediaPorts();
    start.serverLink = &alice.Link();
    start.peerLink = CPeerConnection::Create(DefaultLinkKey());
    start.peerLink->SetRemoteAddress(kLoopback);
    start.peerLink->SetRemotePort(webcam.Port());
    std::unique_ptr<CMonitoring> monitoring = StartMonitoring(start);
    ASSERT_TRUE(monitoring);
    CMonitorWindow& window = *monitoring->Window();
    if (c.channelFlag < 0) {
      ASSERT_TRUE(PumpUntil([&] { return monitoring->WindowHandle() == nullptr; }));
      ASSERT_FALSE(user.MessageBoxes().empty());
      EXPECT_EQ(user.MessageBoxes().back().text, kNoChannelText);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return window.FramesShown() >= 2; }));
    EXPECT_EQ(window.DescriptionVersion(), 1);
    EXPECT_EQ(static_cast<int>(window.Session().ReceiveFormat().version), 0);
    EXPECT_EQ(window.VideoFlag(), c.channelFlag);
  }
}

// A webcam peer that has not described its stream within the hello time-out of the link coming
// up holds the monitoring window no longer, whatever it did instead.
TEST_F(WindowTest, AWebcamThatDoesNotDescribeItsStreamInTimeIsLeft) {
  SetPeerHelloTimeoutForTesting(200);
  for (const StrangerMove& move : StrangerMoves()) {
    SCOPED_TRACE(move.name);
    uint16_t port = 0;
    const int listener = ::Testing::ListenOnLoopback(0, 4, &port);
    ASSERT_GE(listener, 0);
    MonitorStart start;
    start.context.ports = FreeMediaPorts();
    start.serverLink = &alice.Link();
    start.peerLink = CPeerConnection::Create(DefaultLinkKey());
    start.peerLink->SetRemoteAddress(kLoopback);
    start.peerLink->SetRemotePort(port);
    std::unique_ptr<CMonitoring> monitoring = StartMonitoring(start);
    ASSERT_TRUE(monitoring);
    RawPeer webcam;
    ASSERT_TRUE(webcam.Accept(listener, static_cast<int>(kWaitMs)));
    move.act(webcam);
    EXPECT_TRUE(PumpUntil([&] { return monitoring->WindowHandle() == nullptr; }, 3000));
    monitoring.reset();
    webcam.Close();
    ::close(listener);
  }
  SetPeerHelloTimeoutForTesting(0);
}

TEST_F(WindowTest, AVideoPortHeldByAnotherProgramShowsPortInUse) {
  Fakes::FakeWebcam webcam(DefaultLinkKey());
  MonitorStart start;
  start.context.ports = FreeMediaPorts();
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(start.context.ports.video);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  start.serverLink = &alice.Link();
  start.peerLink = CPeerConnection::Create(DefaultLinkKey());
  start.peerLink->SetRemoteAddress(kLoopback);
  start.peerLink->SetRemotePort(webcam.Port());
  std::unique_ptr<CMonitoring> monitoring = StartMonitoring(start);
  ASSERT_TRUE(monitoring);
  EXPECT_TRUE(PumpUntil([&] { return monitoring->Window()->StatusText() == kPortInUseText; }));
  EXPECT_EQ(monitoring->Window()->FramesShown(), 0u);
  monitoring.reset();
  close(holder);
}

}  // namespace
}  // namespace PocketLite
