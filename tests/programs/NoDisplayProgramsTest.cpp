// Every program of the build started as from a terminal, a script or a remote shell with no
// display: DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER and TARVO_UI_BACKEND unset, standard input
// at its end. None may wait for a person who cannot see it: each either does its job headless
// (and ends by itself, or serves until it is stopped) or says that there is no display and how
// to give it one, and ends at once with kExitNoDisplay.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "deskviewer/tests/ChildProcess.h"
#include "platform/core/Clock.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace {

using DeskViewer::Testing::ChildProcess;

// Generous for a sanitizer build on a busy machine; a program that waits for a person never ends.
constexpr uint32_t kEndLimitMs = 20000;

enum class Outcome {
  kSaysNoDisplay,  // needs a person at its windows: its message, then kExitNoDisplay
  kEnds,           // does its job headless and ends by itself with `code`
  kServes,         // does its job headless: it takes connections on {port} until stopped
};

struct ProgramRun {
  const char* name;
  // args[0] is a program in the build's program folder. "{port}" stands for a free port whose
  // neighbour is free too, "{web}" for the port of the public web pages (the test's own), "{dir}"
  // for the test's scratch folder.
  std::vector<std::string> args;
  Outcome outcome;
  int code = 0;
  const char* says = "";  // what its output holds
  // Runs before the program, each to its end with 0 (registrations and settings).
  std::vector<std::vector<std::string>> before = {};
  const char* logsIn = nullptr;  // the user it logs in at the web pages, if any
};

void PrintTo(const ProgramRun& run, std::ostream* os) { *os << run.name; }

// Whether something takes a connection on 127.0.0.1 at port.
bool Accepts(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return connected;
}

const char kSightSettings[] = "HKCU\\Software\\TARVO Sight Lite 1.0\\Tarvo Sight Lite\\Settings";

class ProgramWithoutDisplay : public ::testing::TestWithParam<ProgramRun> {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TARVO_UI_BACKEND"}) unsetenv(name);
    // Never a real camera, microphone or sound card.
    setenv("TARVO_CAPTURE_DEVICES", "synthetic", 1);
    setenv("TARVO_SOUND_OUT", "none", 1);
    setenv("TARVO_SOUND_IN", "null", 1);
    // The programs inherit it: a script's standard input, already at its end.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    port_ = ZPRRelay::Testing::FreePortPair();
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(web_.Running());
    dir_ = ::testing::TempDir();
    if (!dir_.empty() && dir_.back() == '/') dir_.pop_back();
    std::ofstream(dir_ + "/users.txt") << "id=\"1\" email=\"ann@example.com\" password=\"pw\" nick=\"ann\"\n";
  }

  std::vector<std::string> Expand(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{port}", std::to_string(port_)},
                                       std::pair<std::string, std::string>{"{web}", std::to_string(web_.Port())},
                                       std::pair<std::string, std::string>{"{dir}", dir_}})
        for (size_t at; (at = arg.find(key)) != std::string::npos;) arg.replace(at, key.size(), value);
    }
    args[0] = std::string(PROGRAM_DIR) + "/" + args[0];
    return args;
  }

  Fakes::FakeWebPages web_;
  uint16_t port_ = 0;
  std::string dir_;
};

TEST_P(ProgramWithoutDisplay, RunsHeadlessOrSaysThereIsNoDisplay) {
  const ProgramRun& run = GetParam();
  for (size_t i = 0; i < run.before.size(); ++i) {
    ChildProcess step(Expand(run.before[i]), dir_ + "/before-" + std::to_string(i) + ".out");
    ASSERT_EQ(step.Wait(kEndLimitMs), 0) << step.Output();
  }
  ChildProcess program(Expand(run.args), dir_ + "/program.out");
  ASSERT_TRUE(program.Started());
  switch (run.outcome) {
    case Outcome::kSaysNoDisplay: {
      ASSERT_EQ(program.Wait(kEndLimitMs), platform::kExitNoDisplay) << program.Output();
      const std::string said = program.Output();
      EXPECT_NE(said.find(": no display to show its windows on: DISPLAY and WAYLAND_DISPLAY are unset"),
                std::string::npos)
          << said;
      break;
    }
    case Outcome::kEnds:
      ASSERT_EQ(program.Wait(kEndLimitMs), run.code) << program.Output();
      EXPECT_NE(program.Output().find(run.says), std::string::npos) << program.Output();
      break;
    case Outcome::kServes: {
      const uint64_t end = platform::NowMs() + kEndLimitMs;
      bool serving = false;
      while (!serving && program.Wait(0) == -1 && platform::NowMs() < end) {
        serving = Accepts(port_);
        if (!serving) platform::SleepMs(50);
      }
      ASSERT_TRUE(serving) << program.Output();
      if (run.logsIn != nullptr) {
        const uint64_t by = platform::NowMs() + kEndLimitMs;
        while (web_.LastLoginUser() != run.logsIn && platform::NowMs() < by) platform::SleepMs(50);
        EXPECT_EQ(web_.LastLoginUser(), run.logsIn) << program.Output();
      }
      EXPECT_EQ(program.Stop(kEndLimitMs), 0) << program.Output();
      EXPECT_NE(program.Output().find(run.says), std::string::npos) << program.Output();
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, ProgramWithoutDisplay,
    ::testing::Values(
        // The capture-server program: its login dialog needs a person, its scripted login none.
        ProgramRun{"Zprlite", {"zprlite"}, Outcome::kSaysNoDisplay},
        ProgramRun{"ZprliteWithScriptedLogin",
                   {"zprlite", "--login", "ann", "pw"},
                   Outcome::kServes,
                   0,
                   "",
                   {{"tarvoreg", "set", "--dword", kSightSettings, "LocalServerPort", "{port}"},
                    {"tarvoreg", "set", "--dword", kSightSettings, "LoginServerPortDefault", "{port}"},
                    {"tarvoreg", "set", "--dword", kSightSettings, "PublicServerPortDefault", "{port}"},
                    {"tarvoreg", "set", kSightSettings, "WebHost", "127.0.0.1"},
                    {"tarvoreg", "set", "--dword", kSightSettings, "WebPort", "{web}"}},
                   "ann"},
        ProgramRun{"Zprrelay", {"zprrelay", "{port}"}, Outcome::kServes, 0, "zprrelay: media sessions"},
        ProgramRun{"Fakeweb", {"fakeweb", "{port}"}, Outcome::kServes, 0, "fakeweb: public web pages"},
        ProgramRun{"Deskviewer", {"deskviewer"}, Outcome::kSaysNoDisplay},
        ProgramRun{"DeskviewerOnAChannel", {"deskviewer", "127.0.0.1:{port}", "ann", "pw", "ann"},
                   Outcome::kSaysNoDisplay},
        ProgramRun{"Viewerplay",
                   {"viewerplay", "127.0.0.1:{port}", "ann", "pw", "ann", "--seconds", "1", "--sound", "null"},
                   Outcome::kEnds,
                   3,
                   "Can't connect."},
        // A page hosted headless: it ends at the end of its commands (none).
        ProgramRun{"Xiehost",
                   {"xiehost", GADGET_PAGE},
                   Outcome::kEnds,
                   0,
                   "hosted safe",
                   {{"regsvr", GADGET_SERVER}}},
        ProgramRun{"Regsvr", {"regsvr", GADGET_SERVER}, Outcome::kEnds},
        ProgramRun{"Captureview", {"captureview"}, Outcome::kSaysNoDisplay},
        ProgramRun{"Capturewizard", {"capturewizard"}, Outcome::kSaysNoDisplay},
        ProgramRun{"Camcheck",
                   {"camcheck", "--pictures", "1", "--size", "160x120", "--out", "{dir}"},
                   Outcome::kEnds,
                   0,
                   "camcheck-0.png: 160x120"},
        ProgramRun{"RvvplayWindow", {"rvvplay", "{dir}/clip.rvv"}, Outcome::kSaysNoDisplay},
        ProgramRun{"Pocketlite", {"pocketlite"}, Outcome::kSaysNoDisplay},
        ProgramRun{"Fakemsgserver",
                   {"fakemsgserver", "--port", "{port}", "--users", "{dir}/users.txt"},
                   Outcome::kServes,
                   0,
                   "fakemsgserver: messaging server"},
        ProgramRun{"Pocketcall",
                   {"pocketcall", "--server", "{port}", "--email", "ann@example.com", "--password", "pw",
                    "--seconds", "1"},
                   Outcome::kEnds,
                   0,
                   "server link closed"},
        ProgramRun{"Norvane", {"norvane", "127.0.0.1:{port}", "ann", "pw", "ann"}, Outcome::kSaysNoDisplay},
        ProgramRun{"MailgateWithAMessage", {"mailgate", "{dir}/message.zvt"}, Outcome::kSaysNoDisplay},
        ProgramRun{"PostcardWithAMessage",
                   {"postcard", "translator=\"http://127.0.0.1:{port}/t\"", "server=\"mailhost\"", "uin=\"12\"",
                    "guid=\"m1\""},
                   Outcome::kSaysNoDisplay},
        ProgramRun{"Fakevideomail", {"fakevideomail", "--port", "{port}"}, Outcome::kServes, 0,
                   "fakevideomail: translator"},
        // No application manager is registered: its box is a line on standard error.
        ProgramRun{"Setup", {"Setup"}, Outcome::kEnds, 255, "ActiveSync must be installed first."},
        ProgramRun{"Videocodec", {"videocodec", "--help"}, Outcome::kEnds},
        ProgramRun{"Lpcwav", {"lpcwav"}, Outcome::kEnds, 2},
        ProgramRun{"Lpctrain", {"lpctrain"}, Outcome::kEnds, 2},
        ProgramRun{"Uigallery", {"uigallery"}, Outcome::kSaysNoDisplay},
        ProgramRun{"UigalleryScreenshot", {"uigallery", "--screenshot", "{dir}/gallery.png"}, Outcome::kEnds, 0,
                   "msctls_statusbar32"},
        ProgramRun{"Tarvoreg", {"tarvoreg", "dump"}, Outcome::kEnds}),
    [](const ::testing::TestParamInfo<ProgramRun>& info) { return std::string(info.param.name); });

}  // namespace
