// The handheld side as two people meet it: two pocketlite programs, each with its own root
// folder, logged in to the messaging server fake and worked through their automation endpoints.
// Each step leaves a 240x320 screenshot in the scratch folder (or in $TARVO_SCREENSHOTS),
// named after the person and the step, for people to look at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/MainWindow.h"
#include "tests/support/ChildProcess.h"
#include "deskviewer/tests/ProgramOnFreePorts.h"
#include "platform/win32/Dialogs.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/App/tests/HandheldProgram.h"
#include "pocketlite/Calls/CallWindow.h"
#include "pocketlite/Calls/MonitorWindow.h"
#include "pocketlite/Calls/tests/CallSound.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Store/OleDate.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"

namespace {

#if defined(ZPR_SANITIZED_BUILD)
constexpr bool kVoiceChecked = false;
#else
constexpr bool kVoiceChecked = true;
#endif

using namespace PocketLite;
using DeskViewer::Testing::ChildProcess;
using PocketLite::Testing::HandheldProgram;
namespace support = PocketLite::Testing;

constexpr uint32_t kAnnId = 101, kBenId = 102;
constexpr double kAnnPitch = 110, kBenPitch = 220;
// The contact trees once both are logged in: Ann also has the built-in webcam and site.
constexpr const char* kAnnTree = "Online\n  Ben\n  cam\n  site\nOffline\nOthers\n";
constexpr const char* kBenTree = "Online\n  Ann\nOffline\nOthers\n";
constexpr size_t kPictureColours = 64;
// The clients' clock stands still at 2 January 2026, 03:04:05 UTC, so dated texts stay the same.
constexpr const char* kFixedTime = "1767323045";
constexpr const char* kFixedStamp = "1/2/2026 3:04:05 AM";
// The sound a listener's speaker must have written before the call ends: 0.8 s at 8 kHz.
constexpr size_t kHeardBytes = 44 + 12800;

Fakes::FakeMsgUser User(uint32_t id, const char* name, std::vector<uint32_t> contacts) {
  Fakes::FakeMsgUser user = Fakes::TestUser(id, name, std::move(contacts));
  user.nick = std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + (name + 1);
  return user;
}

// The pixels of the middle of a saved 240x320 screen, where the viewer and the monitoring
// window show the pictures they decoded.
std::vector<platform::COLORREF> MiddleOf(const std::string& path) {
  std::shared_ptr<platform::Surface> screen = platform::ReadPng(path);
  std::vector<platform::COLORREF> pixels;
  for (int y = 130; screen != nullptr && y < 190; ++y)
    for (int x = 80; x < 160; ++x) pixels.push_back(screen->Pixel(x, y));
  return pixels;
}

// How many colours the middle of a saved 240x320 screen holds: the viewer's start picture and
// its empty video area have a few flat ones, a decoded camera picture a great many.
size_t ColoursInTheMiddle(const std::string& path) {
  const std::vector<platform::COLORREF> pixels = MiddleOf(path);
  return std::set<platform::COLORREF>(pixels.begin(), pixels.end()).size();
}

// The bright (text) pixels of the call window's status strip on a saved screen (its file name):
// the strip lies below the window's Close button (3 pixels apart), 20 pixels high.
size_t StatusTextPixels(HandheldProgram& who, const std::string& shot) {
  const std::string windows = who.Ask("windows");
  const size_t close = windows.find("id=" + std::to_string(kCloseButton) + " \"Close\"");
  if (close == std::string::npos) return 0;
  const size_t end = windows.find('\n', close);
  const size_t rect = windows.rfind(" (", end);
  int left = 0, top = 0, right = 0, bottom = 0;
  if (rect == std::string::npos ||
      std::sscanf(windows.c_str() + rect, " (%d,%d)-(%d,%d)", &left, &top, &right, &bottom) != 4)
    return 0;
  std::shared_ptr<platform::Surface> screen =
      platform::ReadPng(support::ScreenshotFolder() + "/" + shot + ".png");
  size_t bright = 0;
  for (int y = bottom + 3; screen != nullptr && y < bottom + 23 && y < screen->Height(); ++y)
    for (int x = 0; x < screen->Width(); ++x) {
      const platform::COLORREF c = screen->Pixel(x, y);
      if ((c & 0xFF) >= 192 && ((c >> 8) & 0xFF) >= 192 && ((c >> 16) & 0xFF) >= 192) ++bright;
    }
  return bright;
}

// The server and both programs are started once: logging in is the slow part, and every step
// after it starts from the main dialogs and closes what it opened.
class HandheldEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A repeated run starts the programs anew: no message box is left over from the last one.
    expectedAnnBoxes.clear();
    expectedBenBoxes.clear();
    server = std::make_unique<Fakes::FakeMsgServer>(DefaultLinkKey());
    ASSERT_TRUE(server->Running());
    // Ann also has the built-in webcam and site among her contacts.
    server->AddUser(User(kAnnId, "ann", {kBenId, Fakes::kCamUserId, Fakes::kSiteUserId}));
    server->AddUser(User(kBenId, "ben", {kAnnId}));
    // Each speaks in a voice of its own into the microphone; what each hears is kept.
    const std::string scratch = support::Scratch();
    support::WriteVoice(scratch + "/ann-voice.wav", kAnnPitch, 3);
    support::WriteVoice(scratch + "/ben-voice.wav", kBenPitch, 3);
    for (const char* who : {"ann", "ben"}) {
      (who[0] == 'a' ? ann : ben) = std::make_unique<HandheldProgram>(
          who, server->Port(), std::vector<support::Setting>{},
          std::vector<std::string>{"TZ=UTC", std::string(kFixedTimeVariable) + "=" + kFixedTime,
                                   "TARVO_SOUND_IN=wavfile:" + scratch + "/" + who + "-voice.wav",
                                   "TARVO_SOUND_OUT=wavfile:" + HeardFile(who)});
    }
  }
  // Each step may run alone (in a process of its own) and on a loaded machine, where a client
  // may have logged in again and made its main dialog anew: each starts from both main dialogs
  // as they are now, with both logged in and seeing each other.
  void SetUp() override {
    annMain = ann->MainDialog();
    benMain = ben->MainDialog();
    ASSERT_TRUE(ann->TreeShows(annMain, kAnnTree)) << ann->Output();
    ASSERT_TRUE(ben->TreeShows(benMain, kBenTree)) << ben->Output();
  }
  static void TearDownTestSuite() {
    ann.reset();
    ben.reset();
    server.reset();
  }
  void TearDown() override {
    // No step leaves a message box behind that nobody expected.
    EXPECT_EQ(ann->Ask("boxes"), expectedAnnBoxes) << ann->Output();
    EXPECT_EQ(ben->Ask("boxes"), expectedBenBoxes) << ben->Output();
  }

  static std::string HeardFile(const std::string& who) {
    return support::Scratch() + "/" + who + "-heard.wav";
  }

  // Opens the chat with the contact from the main dialog: the chat window's handle.
  static std::string OpenChat(HandheldProgram& who, const std::string& mainDialog,
                              const std::string& contact) {
    who.SelectContact(mainDialog, contact);
    who.Command(mainDialog, ID_CONTACT_MESSAGES);
    return who.Window(contact + " - Messaging.");
  }

  static std::unique_ptr<Fakes::FakeMsgServer> server;
  static std::unique_ptr<HandheldProgram> ann, ben;
  static std::string annMain, benMain;
  static std::string expectedAnnBoxes, expectedBenBoxes;
};

std::unique_ptr<Fakes::FakeMsgServer> HandheldEndToEnd::server;
std::unique_ptr<HandheldProgram> HandheldEndToEnd::ann, HandheldEndToEnd::ben;
std::string HandheldEndToEnd::annMain, HandheldEndToEnd::benMain;
std::string HandheldEndToEnd::expectedAnnBoxes, HandheldEndToEnd::expectedBenBoxes;

// SetUp has seen each list the other online; the frames are titled with the own names.
TEST_F(HandheldEndToEnd, EachSeesTheOtherOnline) {
  ann->Window("Ann - TarvoCam.");
  ben->Window("Ben - TarvoCam.");
  ann->Screenshot("contacts");
  ben->Screenshot("contacts");
}

TEST_F(HandheldEndToEnd, ChatGoesBothWays) {
  const std::string annChat = OpenChat(*ann, annMain, "Ben");
  ann->Ask("settext\t" + annChat + "\t" + std::to_string(IDC_CHAT_INPUT) + "\tHello Ben & all <3");
  ann->Click(annChat, IDC_CHAT_SEND);
  EXPECT_TRUE(
      ann->TextShows(annChat, IDC_CHAT_HISTORY, std::string(kFixedStamp) + ", Ann> Hello Ben & all <3"));

  const std::string benChat = OpenChat(*ben, benMain, "Ann");
  EXPECT_TRUE(
      ben->TextShows(benChat, IDC_CHAT_HISTORY, std::string(kFixedStamp) + ", Ann> Hello Ben & all <3"));
  ben->Ask("settext\t" + benChat + "\t" + std::to_string(IDC_CHAT_INPUT) + "\tHi Ann, fine here");
  ben->Click(benChat, IDC_CHAT_SEND);
  EXPECT_TRUE(
      ben->TextShows(benChat, IDC_CHAT_HISTORY, std::string(kFixedStamp) + ", Ben> Hi Ann, fine here"));
  // Ann's open chat shows the answer below her own line.
  EXPECT_TRUE(
      ann->TextShows(annChat, IDC_CHAT_HISTORY, std::string(kFixedStamp) + ", Ben> Hi Ann, fine here"));
  ann->Screenshot("chat");
  ben->Screenshot("chat");
  ann->Command(annChat, platform::IDCANCEL);
  ben->Command(benChat, platform::IDCANCEL);
}

// One calls, the other accepts, and the caller holds Audio Out and talks: the other hears the
// caller's voice. Then the other way round; each call ends from the caller's Close, which closes
// the other's window too.
TEST_F(HandheldEndToEnd, PushToTalkCallsBothWays) {
  struct Direction {
    HandheldProgram* caller;
    const std::string* callerMain;
    const char* callerName;
    HandheldProgram* callee;
    const char* calleeName;
    double pitch;  // the caller's voice
    std::string* calleeBoxes;
  };
  const Direction directions[] = {
      {ann.get(), &annMain, "Ann", ben.get(), "Ben", kAnnPitch, &expectedBenBoxes},
      {ben.get(), &benMain, "Ben", ann.get(), "Ann", kBenPitch, &expectedAnnBoxes},
  };
  for (const Direction& d : directions) {
    SCOPED_TRACE(d.callerName);
    const std::string heard = HeardFile(d.calleeName[0] == 'A' ? "ann" : "ben");
    // What an earlier call wrote must not pass for what this one is heard to say.
    ::unlink(heard.c_str());
    d.callee->Ask("answer\t" + std::to_string(platform::IDYES));
    d.caller->SelectContact(*d.callerMain, d.calleeName);
    d.caller->Command(*d.callerMain, ID_CONTACT_CALL);
    const std::string callerTitle = std::string(d.calleeName) + kCallTitleSuffix;
    const std::string calleeTitle = std::string(d.callerName) + kCallTitleSuffix;
    const std::string callerWindow = d.caller->Window(callerTitle);
    d.callee->Window(calleeTitle);
    *d.calleeBoxes += std::string(kIncomingCallTitle) + "|" + kAcceptQuestion + "\n";
    // The callee listens as a call starts; the caller switches from listening to talking. The
    // audio buttons show once the media has started (which sets Audio In on): the click is
    // refused until then and asked again, as a person waits for the button to appear.
    d.caller->Click(callerWindow, kAudioOutButton);
    struct stat info {};
    for (uint32_t i = 0; i < support::kStepMs / 20 && !(stat(heard.c_str(), &info) == 0 &&
                                                        static_cast<size_t>(info.st_size) > kHeardBytes);
         ++i)
      platform::SleepMs(20);
    d.caller->Screenshot(std::string("call-to-") + d.calleeName + "-talking");
    d.callee->Screenshot(std::string("call-from-") + d.callerName + "-listening");
    d.caller->Click(callerWindow, kCloseButton);
    EXPECT_TRUE(d.caller->WindowGone(callerTitle));
    EXPECT_TRUE(d.callee->WindowGone(calleeTitle)) << "the other side's window stays";
    // The speaker's file is complete once the call has closed its device, shortly after the window.
    LpcWav::PcmSound sound;
    std::string error;
    for (uint32_t i = 0; i < support::kStepMs / 20 && !LpcWav::ReadWav(heard, sound, error); ++i)
      platform::SleepMs(20);
    // Voice between programs is real time: sanitizer builds run them many times slower on a
    // loaded machine, so they run the same road and leave what was heard unchecked.
    if (!kVoiceChecked) continue;
    double pitch = 0, rms = 0;
    support::Heard(heard, pitch, rms);
    EXPECT_NEAR(pitch, d.pitch, d.pitch / 10) << heard;
    EXPECT_GT(rms, 500) << heard;
  }
}

// Ben refuses Ann's call: his window leaves at once, and Ann's, which waited for him, tells her
// so in its status strip (the refusal is longer than the waiting text, so the strip holds more
// text than before) and stays, with the call over, until she closes it.
TEST_F(HandheldEndToEnd, ARefusedCallTellsTheCaller) {
  const std::string callerTitle = std::string("Ben") + kCallTitleSuffix;
  ann->SelectContact(annMain, "Ben");
  ann->Command(annMain, ID_CONTACT_CALL);
  const std::string window = ann->Window(callerTitle);
  const std::string question = std::string(kIncomingCallTitle) + "|" + kAcceptQuestion + "\n";
  std::string boxes;
  ASSERT_TRUE(ben->AskUntil("boxes", boxes, [&](const std::string& b) {
    return b == expectedBenBoxes + question;
  })) << boxes;
  expectedBenBoxes += question;
  ann->Screenshot("call-to-Ben-waiting");
  const size_t waiting = StatusTextPixels(*ann, "ann-call-to-Ben-waiting");
  ASSERT_GT(waiting, 0u) << "no status text while waiting";

  ben->Ask("answer\t" + std::to_string(platform::IDNO));
  EXPECT_TRUE(ben->WindowGone(std::string("Ann") + kCallTitleSuffix));
  size_t refused = waiting;
  for (uint32_t i = 0; i < support::kStepMs / 200 && refused <= waiting; ++i) {
    if (i > 0) platform::SleepMs(200);
    ann->Screenshot("call-to-Ben-refused");
    refused = StatusTextPixels(*ann, "ann-call-to-Ben-refused");
  }
  EXPECT_GT(refused, waiting) << "the caller's strip still shows the waiting text";
  // Well after the refused call's link has ended, the window still tells her.
  platform::SleepMs(500);
  EXPECT_EQ(ann->Window(callerTitle), window);
  ann->Click(window, kCloseButton);
  EXPECT_TRUE(ann->WindowGone(callerTitle));
}

// Ann watches the built-in webcam: its pictures arrive in the monitoring window, where the
// client decodes and draws them: the middle of her screen, black until a picture comes, fills
// with the camera's colours and changes from one picture to the next.
TEST_F(HandheldEndToEnd, MonitoringShowsTheWebcamsPictures) {
  ann->SelectContact(annMain, "cam");
  ann->Command(annMain, ID_CONTACT_MONITOR);
  const std::string window = ann->Window(std::string("cam") + kMonitorTitleSuffix);
  for (int i = 0; i < 300 && server->Webcam().PicturesSent() < 10; ++i) platform::SleepMs(20);
  EXPECT_GE(server->Webcam().PicturesSent(), 10u);
  const std::string shot = support::ScreenshotFolder() + "/ann-monitoring.png";
  size_t colours = 0;
  std::vector<platform::COLORREF> first, later;
  for (int i = 0; i < 100 && (colours < kPictureColours || later.empty() || later == first); ++i) {
    if (i > 0) platform::SleepMs(100);
    ann->Screenshot("monitoring");
    colours = ColoursInTheMiddle(shot);
    if (colours < kPictureColours) continue;
    (first.empty() ? first : later) = MiddleOf(shot);
  }
  EXPECT_GE(colours, kPictureColours) << "no picture in the middle of the monitoring window";
  EXPECT_FALSE(later.empty() || later == first) << "the monitoring window shows one picture only";
  ann->Click(window, kMonitorCloseButton);
  EXPECT_TRUE(ann->WindowGone(std::string("cam") + kMonitorTitleSuffix));
}

// Ann opens the site: the server names the relay, and the client starts the handheld viewer,
// which plays the relay's channel. The viewer's screen changes as the capture's pictures come.
TEST_F(HandheldEndToEnd, ASiteOpensTheHandheldViewerPlayingTheRelaysChannel) {
  const std::string scratch = support::Scratch();
  std::unique_ptr<ChildProcess> web, relay;
  const uint16_t webPort =
      DeskViewer::Testing::StartWebProgram(web, FAKEWEB_PROGRAM, scratch + "/fakeweb.out");
  ASSERT_NE(webPort, 0) << (web ? web->Output() : "");
  const uint16_t mediaPort =
      DeskViewer::Testing::StartRelayProgram(relay, ZPRRELAY_PROGRAM, "127.0.0.1:" + std::to_string(webPort),
                                             scratch + "/zprrelay.out", {}, support::kStepMs);
  ASSERT_NE(mediaPort, 0) << (relay ? relay->Output() : "");
  // The site's one channel, as the viewer's site list names it.
  ChildProcess capture({VIEWERCAPTURE_PROGRAM, "127.0.0.1:" + std::to_string(mediaPort), "Ethernet", "adm",
                        "--fps", "10", "--seconds", "60", "--budget", "12000"},
                       scratch + "/capture.out");
  ASSERT_NE(ZPRRelay::Testing::ServedViewer(mediaPort, "Ethernet", support::kStepMs), nullptr)
      << capture.Output() << relay->Output();
  server->SetSiteAddress(0x7f000001, mediaPort);
  // A short buffer, so that pictures show soon after the start.
  support::WriteSettings(ann->Root(), {{"BufferTime", "200"}},
                         std::string("HKCU\\") + DeskViewer::kSettingsKey);

  ann->SelectContact(annMain, "site");
  ann->Command(annMain, ID_CONTACT_MONITOR);
  const std::string viewer = support::EndpointPath(ann->Root(), "ann-norvane");
  std::string window;
  ASSERT_TRUE(
      support::AskEndpointUntil(viewer, "find\tZPR Video", window, [](const std::string&) { return true; }))
      << window << ann->Output();
  // Playing: the capture's coloured pictures fill the middle of the screen, where the viewer
  // shows a black picture until one arrives.
  size_t colours = 0;
  for (int i = 0; i < 100 && colours < kPictureColours; ++i) {
    if (i > 0) platform::SleepMs(100);
    support::SaveScreenshot(viewer, "ann-site-viewer");
    colours = ColoursInTheMiddle(support::ScreenshotFolder() + "/ann-site-viewer.png");
  }
  EXPECT_GE(colours, kPictureColours) << "no picture in the middle of the viewer's screen\n"
                                      << capture.Output();
  std::string boxes;
  EXPECT_TRUE(support::AskEndpointUntil(viewer, "boxes", boxes, [](const std::string&) { return true; }));
  EXPECT_EQ(boxes, "");
  // Exit from the soft-key menu ends the viewer, and its endpoint with it.
  support::AskEndpointUntil(viewer, "command\t" + window + "\t" + std::to_string(DeskViewer::IDM_EXIT), boxes,
                            [](const std::string&) { return true; });
  std::string gone;
  for (int i = 0; i < 200 && platform::AskAutomation(viewer, "windows", gone, 500); ++i)
    platform::SleepMs(20);
  EXPECT_FALSE(platform::AskAutomation(viewer, "windows", gone, 500)) << "the viewer still runs";
}

}  // namespace
