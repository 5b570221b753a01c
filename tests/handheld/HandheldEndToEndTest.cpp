// The handheld side as two people meet it: two pocketlite programs, each with its own root
// folder, logged in to the messaging server fake and worked through their automation endpoints.
// Each step leaves a 240x320 screenshot in the scratch folder (or in $TARVO_SCREENSHOTS),
// named after the person and the step, for people to look at.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/MainWindow.h"
#include "deskviewer/tests/ChildProcess.h"
#include "platform/win32/Dialogs.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/App/tests/HandheldProgram.h"
#include "pocketlite/Calls/CallWindow.h"
#include "pocketlite/Calls/MonitorWindow.h"
#include "pocketlite/Link/LinkKey.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"

namespace {

using namespace PocketLite;
using DeskViewer::testing_support::ChildProcess;
using PocketLite::testing_support::HandheldProgram;
namespace support = PocketLite::testing_support;

constexpr uint32_t kAnnId = 101, kBenId = 102;

fakes::FakeMsgUser User(uint32_t id, const char* name, std::vector<uint32_t> contacts) {
  fakes::FakeMsgUser user = fakes::TestUser(id, name, std::move(contacts));
  user.nick = std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + (name + 1);
  return user;
}

// The server and both programs are started once: logging in is the slow part, and every step
// after it starts from the main dialogs and closes what it opened.
class HandheldEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = std::make_unique<fakes::FakeMsgServer>(DefaultLinkKey());
    ASSERT_TRUE(server->Running());
    // Ann also has the built-in webcam and site among her contacts.
    server->AddUser(User(kAnnId, "ann", {kBenId, fakes::kCamUserId, fakes::kSiteUserId}));
    server->AddUser(User(kBenId, "ben", {kAnnId}));
    ann = std::make_unique<HandheldProgram>("ann", server->Port());
    ben = std::make_unique<HandheldProgram>("ben", server->Port());
    annMain = ann->Window("TarvoCam Lite");
    benMain = ben->Window("TarvoCam Lite");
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

  // `from` sends `text` to the contact `to` in a chat window it opens from the main dialog.
  static std::string OpenChat(HandheldProgram& who, const std::string& mainDialog, const std::string& contact) {
    who.SelectContact(mainDialog, contact);
    who.Command(mainDialog, ID_CONTACT_MESSAGES);
    return who.Window(contact + " - Messaging.");
  }

  static std::unique_ptr<fakes::FakeMsgServer> server;
  static std::unique_ptr<HandheldProgram> ann, ben;
  static std::string annMain, benMain;
  static std::string expectedAnnBoxes, expectedBenBoxes;
};

std::unique_ptr<fakes::FakeMsgServer> HandheldEndToEnd::server;
std::unique_ptr<HandheldProgram> HandheldEndToEnd::ann, HandheldEndToEnd::ben;
std::string HandheldEndToEnd::annMain, HandheldEndToEnd::benMain;
std::string HandheldEndToEnd::expectedAnnBoxes, HandheldEndToEnd::expectedBenBoxes;

TEST_F(HandheldEndToEnd, EachSeesTheOtherOnline) {
  ann->Window("Ann - TarvoCam.");
  ben->Window("Ben - TarvoCam.");
  EXPECT_TRUE(ann->TreeShows(annMain, "Online\n  Ben\n  cam\n  site\nOffline\nOthers\n")) << ann->Output();
  EXPECT_TRUE(ben->TreeShows(benMain, "Online\n  Ann\nOffline\nOthers\n")) << ben->Output();
  ann->Screenshot("contacts");
  ben->Screenshot("contacts");
}

TEST_F(HandheldEndToEnd, ChatGoesBothWays) {
  const std::string annChat = OpenChat(*ann, annMain, "Ben");
  ann->Ask("settext\t" + annChat + "\t" + std::to_string(IDC_CHAT_INPUT) + "\tHello Ben & all <3");
  ann->Click(annChat, IDC_CHAT_SEND);
  EXPECT_TRUE(ann->TextShows(annChat, IDC_CHAT_HISTORY, ", Ann> Hello Ben & all <3"));

  const std::string benChat = OpenChat(*ben, benMain, "Ann");
  EXPECT_TRUE(ben->TextShows(benChat, IDC_CHAT_HISTORY, ", Ann> Hello Ben & all <3"));
  ben->Ask("settext\t" + benChat + "\t" + std::to_string(IDC_CHAT_INPUT) + "\tHi Ann, fine here");
  ben->Click(benChat, IDC_CHAT_SEND);
  EXPECT_TRUE(ben->TextShows(benChat, IDC_CHAT_HISTORY, ", Ben> Hi Ann, fine here"));
  // Ann's open chat shows the answer below her own line.
  EXPECT_TRUE(ann->TextShows(annChat, IDC_CHAT_HISTORY, ", Ben> Hi Ann, fine here"));
  ann->Screenshot("chat");
  ben->Screenshot("chat");
  ann->Command(annChat, platform::IDCANCEL);
  ben->Command(benChat, platform::IDCANCEL);
}

// One calls, the other accepts; each talks in turn with the push-to-talk buttons, and the caller
// ends the call, which closes the other's window too.
TEST_F(HandheldEndToEnd, PushToTalkCallsBothWays) {
  struct Direction {
    HandheldProgram* caller;
    std::string* callerMain;
    const char* callee;  // as the caller's tree shows him
    HandheldProgram* answerer;
    const char* callerName;
    std::string* expectedBoxes;
  };
  const Direction directions[] = {
      {ann.get(), &annMain, "Ben", ben.get(), "Ann", &expectedBenBoxes},
      {ben.get(), &benMain, "Ann", ann.get(), "Ben", &expectedAnnBoxes},
  };
  for (const Direction& d : directions) {
    SCOPED_TRACE(d.callerName);
    d.answerer->Ask("answer\t" + std::to_string(platform::IDYES));
    d.caller->SelectContact(*d.callerMain, d.callee);
    d.caller->Command(*d.callerMain, ID_CONTACT_CALL);
    const std::string callerWindow = d.caller->Window(std::string(d.callee) + kCallTitleSuffix);
    const std::string answererWindow = d.answerer->Window(std::string(d.callerName) + kCallTitleSuffix);
    *d.expectedBoxes += std::string(kIncomingCallTitle) + "|" + kAcceptQuestion + "\n";
    // The caller talks, then the other answers: one direction at a time.
    d.caller->Click(callerWindow, kAudioOutButton);
    d.answerer->Click(answererWindow, kAudioInButton);
    d.caller->Screenshot(std::string("call-talking-") + d.callerName);
    d.answerer->Screenshot(std::string("call-listening-") + d.callerName);
    d.caller->Click(callerWindow, kAudioInButton);
    d.answerer->Click(answererWindow, kAudioOutButton);
    d.caller->Click(callerWindow, kCloseButton);
    EXPECT_TRUE(d.caller->WindowGone(std::string(d.callee) + kCallTitleSuffix));
    EXPECT_TRUE(d.answerer->WindowGone(std::string(d.callerName) + kCallTitleSuffix)) << "the other side's window stays";
  }
}

// Ann watches the built-in webcam: its pictures arrive in the monitoring window.
TEST_F(HandheldEndToEnd, MonitoringShowsTheWebcamsPictures) {
  ann->SelectContact(annMain, "cam");
  ann->Command(annMain, ID_CONTACT_MONITOR);
  const std::string window = ann->Window(std::string("cam") + kMonitorTitleSuffix);
  for (int i = 0; i < 300 && server->Webcam().PicturesSent() < 10; ++i) platform::SleepMs(20);
  EXPECT_GE(server->Webcam().PicturesSent(), 10u);
  ann->Screenshot("monitoring");
  ann->Click(window, kMonitorCloseButton);
  EXPECT_TRUE(ann->WindowGone(std::string("cam") + kMonitorTitleSuffix));
}

// Ann opens the site: the server names the relay, and the client starts the handheld viewer,
// which plays the relay's channel. The viewer's screen changes as the capture's pictures come.
TEST_F(HandheldEndToEnd, ASiteOpensTheHandheldViewerPlayingTheRelaysChannel) {
  const std::string scratch = support::Scratch();
  const uint16_t webPort = ZPRRelay::testing_support::FreePortPair();
  ASSERT_NE(webPort, 0);
  ChildProcess web({FAKEWEB_PROGRAM, std::to_string(webPort)}, scratch + "/fakeweb.out");
  const uint16_t mediaPort = ZPRRelay::testing_support::FreePortPair();
  ASSERT_NE(mediaPort, 0);
  ChildProcess relay({ZPRRELAY_PROGRAM, std::to_string(mediaPort), "--web", "127.0.0.1:" + std::to_string(webPort)},
                     scratch + "/zprrelay.out");
  ASSERT_TRUE(relay.WaitForOutput("zprrelay: media sessions", support::kStepMs)) << relay.Output();
  // The site's one channel, as the viewer's site list names it.
  ChildProcess capture({VIEWERCAPTURE_PROGRAM, "127.0.0.1:" + std::to_string(mediaPort), "Ethernet", "adm", "--fps",
                        "10", "--seconds", "60", "--budget", "6000"},
                       scratch + "/capture.out");
  ASSERT_NE(ZPRRelay::testing_support::ServedViewer(mediaPort, "Ethernet", support::kStepMs), nullptr)
      << capture.Output() << relay.Output();
  server->SetSiteAddress(0x7f000001, mediaPort);
  // A short buffer, so that pictures show soon after the start.
  support::WriteSettings(ann->Root(), {{"BufferTime", "200"}},
                         std::string("HKCU\\") + DeskViewer::kSettingsKey);

  ann->SelectContact(annMain, "site");
  ann->Command(annMain, ID_CONTACT_MONITOR);
  const std::string viewer = support::EndpointPath(ann->Root(), "ann-norvane");
  std::string window;
  ASSERT_TRUE(support::AskEndpointUntil(viewer, "find\tZPR Video", window, [](const std::string&) { return true; }))
      << window << ann->Output();
  // Playing: two screens a moment apart differ (nothing else on the screen moves).
  std::string before = support::SaveScreenshot(viewer, "ann-site-viewer"), now;
  bool moving = false;
  for (int i = 0; i < 100 && !moving && !before.empty(); ++i) {
    platform::SleepMs(100);
    now = support::SaveScreenshot(viewer, "ann-site-viewer");
    moving = !now.empty() && now != before;
    before = now;
  }
  EXPECT_TRUE(moving) << "the viewer's screen never changed\n" << capture.Output();
  std::string boxes;
  EXPECT_TRUE(support::AskEndpointUntil(viewer, "boxes", boxes, [](const std::string&) { return true; }));
  EXPECT_EQ(boxes, "");
  // Exit from the soft-key menu ends the viewer, and its endpoint with it.
  support::AskEndpointUntil(viewer, "command\t" + window + "\t" + std::to_string(DeskViewer::IDM_EXIT), boxes,
                            [](const std::string&) { return true; });
  std::string gone;
  for (int i = 0; i < 200 && platform::AskAutomation(viewer, "windows", gone, 500); ++i) platform::SleepMs(20);
  EXPECT_FALSE(platform::AskAutomation(viewer, "windows", gone, 500)) << "the viewer still runs";
}

}  // namespace
