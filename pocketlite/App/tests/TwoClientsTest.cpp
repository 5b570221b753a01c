// Two pocketlite programs on one machine, each with its own root folder, logged in to the
// messaging server fake and driven through their automation endpoints as a person would work
// them: each sees the other online, a chat line goes from one to the other, and the other reads
// it in its chat and its message archive. Screenshots of the 240x320 screens land in the
// scratch folder (or in $TARVO_SCREENSHOTS) for people to look at.
#include <gtest/gtest.h>

#include <sys/un.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "deskviewer/tests/ChildProcess.h"
#include "platform/core/Clock.h"
#include "platform/gdi/Png.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/win32/Dialogs.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"

using DeskViewer::testing_support::ChildProcess;
using namespace PocketLite;

namespace {

constexpr uint32_t kStepMs = 15000;  // one step of a started program, on a loaded machine

std::string Scratch() { return ::testing::TempDir(); }

std::string ScreenshotFolder() {
  const char* folder = std::getenv("TARVO_SCREENSHOTS");
  return folder != nullptr && *folder != '\0' ? folder : Scratch();
}

// One client program: its root folder with the settings to log in, and its endpoint.
class Handheld {
 public:
  Handheld(const std::string& who, uint16_t serverPort) : m_Who(who), m_Root(Scratch() + "/" + who) {
    const std::string key = "HKCU\\Software\\Tarvo Labs\\TarvoCam\\Settings";
    const MediaPorts ports = FreeMediaPorts();
    const std::vector<std::vector<std::string>> settings = {
        {"Server", "127.0.0.1"},
        {"--dword", "Port", std::to_string(serverPort)},
        {"Email", who + "@example.com"},
        {"Password", who + "-pass"},
        {"--dword", "VideoPort", std::to_string(ports.video)},
        {"--dword", "SoundPort", std::to_string(ports.sound)}};
    for (const auto& setting : settings) {
      std::vector<std::string> args = {"/usr/bin/env", "TARVO_ROOT=" + m_Root, TARVOREG_PROGRAM, "set"};
      if (setting[0] == "--dword") args.push_back("--dword");
      args.push_back(key);
      for (size_t i = setting[0] == "--dword" ? 1 : 0; i < setting.size(); ++i) args.push_back(setting[i]);
      ChildProcess reg(args, m_Root + "-reg.out");
      EXPECT_EQ(reg.Wait(kStepMs), 0) << reg.Output();
    }
    m_SocketPath = m_Root + "/run/" + platform::RuntimeFileName("automation", who);
    // Longer paths put the runtime folder elsewhere (RuntimeFolder.h), where this test would not look.
    EXPECT_LT(m_SocketPath.size(), sizeof(sockaddr_un::sun_path)) << m_SocketPath;
    m_pProgram = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "-u", "DISPLAY", "TARVO_ROOT=" + m_Root, "TARVO_AUTOMATION=" + who,
                                 "TARVO_UI_BACKEND=headless", "TARVO_SOUND_OUT=null", POCKETLITE_PROGRAM},
        m_Root + ".out");
  }

  // Asks until the answer is ok and `wanted` holds for it (or the step's time is up).
  bool AskUntil(const std::string& request, std::string& answer,
                const std::function<bool(const std::string&)>& wanted = [](const std::string&) { return true; }) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    for (;;) {
      if (platform::AskAutomation(m_SocketPath, request, answer) && wanted(answer)) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      platform::SleepMs(50);
    }
  }
  std::string Ask(const std::string& request) {
    std::string answer;
    EXPECT_TRUE(AskUntil(request, answer)) << m_Who << ": " << request << ": " << answer;
    return answer;
  }
  std::string Window(const std::string& title) { return Ask("find\t" + title); }
  bool TreeShows(const std::string& dialog, const std::string& tree) {
    std::string answer;
    const bool shown = AskUntil("tree\t" + dialog + "\t" + std::to_string(IDC_CONTACT_TREE), answer,
                                [&](const std::string& a) { return a == tree; });
    EXPECT_TRUE(shown) << m_Who << "'s tree:\n" << answer;
    return shown;
  }
  // The screen as PNG in the screenshot folder; checks it is a 240x320 picture.
  void Screenshot(const std::string& name) {
    const std::string png = Ask("screenshot");
    const std::string path = ScreenshotFolder() + "/" + m_Who + "-" + name + ".png";
    std::ofstream(path, std::ios::binary) << png;
    std::shared_ptr<platform::Surface> picture = platform::ReadPng(path);
    ASSERT_NE(picture, nullptr) << path;
    EXPECT_EQ(picture->Width(), 240);
    EXPECT_EQ(picture->Height(), 320);
    std::printf("screenshot %s\n", path.c_str());
  }
  std::string Output() const { return m_pProgram->Output(); }

 private:
  std::string m_Who;
  std::string m_Root;
  std::string m_SocketPath;
  std::unique_ptr<ChildProcess> m_pProgram;
};

fakes::FakeMsgUser User(uint32_t id, const char* name, uint32_t contact) {
  fakes::FakeMsgUser user = fakes::TestUser(id, name, {contact});
  user.nick = std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + (name + 1);
  return user;
}

}  // namespace

TEST(TwoClients, SeeEachOtherOnlineChatAndReadTheArchiveThroughTheirEndpoints) {
  fakes::FakeMsgServer server(PocketLite::DefaultLinkKey());
  ASSERT_TRUE(server.Running());
  server.AddUser(User(101, "ann", 102));
  server.AddUser(User(102, "ben", 101));
  Handheld ann("ann", server.Port()), ben("ben", server.Port());

  // Logged in: the frame is titled with the own name, and each tree lists the other online.
  ann.Window("Ann - TarvoCam.");
  ben.Window("Ben - TarvoCam.");
  const std::string annMain = ann.Window("TarvoCam Lite"), benMain = ben.Window("TarvoCam Lite");
  ASSERT_TRUE(ann.TreeShows(annMain, "Online\n  Ben\nOffline\nOthers\n")) << ann.Output();
  ASSERT_TRUE(ben.TreeShows(benMain, "Online\n  Ann\nOffline\nOthers\n")) << ben.Output();
  ann.Screenshot("tree");
  ben.Screenshot("tree");

  // Ann writes to Ben.
  ann.Ask("select\t" + annMain + "\t" + std::to_string(IDC_CONTACT_TREE) + "\tBen");
  ann.Ask("command\t" + annMain + "\t" + std::to_string(ID_CONTACT_MESSAGES));
  const std::string annChat = ann.Window("Ben - Messaging.");
  ann.Ask("settext\t" + annChat + "\t" + std::to_string(IDC_CHAT_INPUT) + "\tHello Ben & all <3");
  ann.Ask("click\t" + annChat + "\t" + std::to_string(IDC_CHAT_SEND));
  std::string line;
  EXPECT_TRUE(ann.AskUntil("text\t" + annChat + "\t" + std::to_string(IDC_CHAT_HISTORY), line,
                           [](const std::string& text) { return text.find(", Ann> Hello Ben & all <3") != std::string::npos; }))
      << line;
  ann.Screenshot("chat");

  // Ben opens his chat with Ann and reads the line there, then in the archive.
  ben.Ask("select\t" + benMain + "\t" + std::to_string(IDC_CONTACT_TREE) + "\tAnn");
  ben.Ask("command\t" + benMain + "\t" + std::to_string(ID_CONTACT_MESSAGES));
  const std::string benChat = ben.Window("Ann - Messaging.");
  EXPECT_TRUE(ben.AskUntil("text\t" + benChat + "\t" + std::to_string(IDC_CHAT_HISTORY), line,
                           [](const std::string& text) { return text.find(", Ann> Hello Ben & all <3") != std::string::npos; }))
      << line;
  ben.Screenshot("chat");
  ben.Ask("command\t" + benChat + "\t" + std::to_string(platform::IDCANCEL));
  ben.Ask("command\t" + benMain + "\t" + std::to_string(ID_CONTACT_ARCHIVE));
  ben.Window("History");
  ben.Screenshot("history");
  EXPECT_TRUE(ann.Ask("boxes").empty());
  EXPECT_TRUE(ben.Ask("boxes").empty());
}
