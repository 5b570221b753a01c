// Every program of the build started as from a terminal, a script or a remote shell with no
// display: DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER and TARVO_UI_BACKEND unset, standard input
// at its end. None may wait for a person who cannot see it: each either does its job headless
// (and ends by itself, or serves until it is stopped) or says that there is no display and how
// to give it one, and ends at once with kExitNoDisplay. Started so that its job fails, each says
// why on standard error and ends at once with a non-zero code: never waits, never reports success.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/ui/sdl/ProgramDisplay.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "tests/support/LoopbackListener.h"

namespace {

using DeskViewer::Testing::ChildProcess;

// Generous for a sanitizer build on a busy machine; a program that waits for a person never ends.
// A failed job ends at once (the main job after its dozen settings steps): ended within this, it
// did not wait for what used to run its course (a channel's 30 s, or for ever).
constexpr uint32_t kEndLimitMs = 20000;

enum class Outcome {
  kSaysNoDisplay,  // needs a person at its windows: its message, then kExitNoDisplay
  kEnds,           // does its job headless and ends by itself with `code`
  kServes,         // does its job headless: it takes connections on {port} until stopped
  kFails,          // its job fails: it ends by itself with `code`, saying `says` on standard error
};

struct ProgramRun {
  const char* name;
  // args[0] is a program in the build's program folder, or a path. "{port}" stands for a free port
  // whose neighbour is free too, "{free}" for another such port, "{web}" for the port of the public
  // web pages (the test's own), "{closed}" for a port that refuses connections, "{dir}" for the
  // test's scratch folder.
  std::vector<std::string> args;
  Outcome outcome;
  int code = 0;
  const char* says = "";  // what its output holds
  // Runs before the program, each to its end with 0 (registrations and settings).
  std::vector<std::vector<std::string>> before = {};
  const char* logsIn = nullptr;  // the user it logs in at the web pages, if any
  // Set for the program (and its before steps), each "NAME=value".
  std::vector<std::string> env = {};
  // A server started before the program and stopped after it; the program starts once it takes
  // connections on {port}.
  std::vector<std::string> alongside = {};
  // Something listens on {port} that takes connections and never answers: the port is taken.
  bool holdPort = false;
  // "user:password", the only login the web pages accept; every login is accepted without it.
  const char* webUser = nullptr;
  // What its output (and standard error) must not hold: advice that would not do its job, or a
  // figure that was never measured.
  const char* saysNot = nullptr;
};

void PrintTo(const ProgramRun& run, std::ostream* os) { *os << run.name; }

// Whether something takes a connection on 127.0.0.1 at port.
bool Accepts(uint16_t port) { return ::Testing::AcceptsOnLoopback(port); }

// What zprlite says when the capture control captures from no device.
const char kNoCaptureDeviceSays[] = "zprlite: No camera or microphone could be started";

const char kSightSettings[] = "HKCU\\Software\\TARVO Sight Lite 1.0\\Tarvo Sight Lite\\Settings";

// The capture-server program's profile: its relay on {port}, the login at that relay, the web
// pages at `webPort`; with `control`, the capture control registered.
std::vector<std::vector<std::string>> SightProfile(const char* webPort, bool control = true) {
  std::vector<std::vector<std::string>> steps = {
      {"tarvoreg", "set", "--dword", kSightSettings, "LocalServerPort", "{port}"},
      {"tarvoreg", "set", "--dword", kSightSettings, "LoginServerPortDefault", "{port}"},
      {"tarvoreg", "set", "--dword", kSightSettings, "PublicServerPortDefault", "{port}"},
      {"tarvoreg", "set", kSightSettings, "WebHost", "127.0.0.1"},
      {"tarvoreg", "set", "--dword", kSightSettings, "WebPort", webPort}};
  if (control) steps.push_back({"tarvoreg", "register", TARVOXIE_LIBRARY});
  return steps;
}

// pocketcall as ann, with `more` options, against a messaging server that knows ann and bob (who
// is offline); its --seconds are far longer than a failure may take.
ProgramRun PocketcallRefused(const char* name, std::vector<std::string> more, int code, const char* says) {
  std::vector<std::string> args = {"pocketcall", "--server", "{port}", "--email", "ann@example.com", "--seconds", "10"};
  args.insert(args.end(), more.begin(), more.end());
  ProgramRun run{name, args, Outcome::kFails, code, says};
  run.alongside = {"fakemsgserver", "--port", "{port}", "--users", "{dir}/users.txt"};
  return run;
}

// videocodec with `args`, one of whose files does not exist: a file failure in every mode (1, with
// the file's name and the system's reason), never the usage error that 2 is.
ProgramRun VideocodecWithoutItsFile(const char* name, std::vector<std::string> args, const char* says,
                                    std::vector<std::vector<std::string>> before = {}) {
  args.insert(args.begin(), "videocodec");
  return ProgramRun{name, args, Outcome::kFails, 1, says, std::move(before)};
}

// What videocodec says of a missing file.
#define VIDEOCODEC_MISSING(file) "/" file ": cannot be opened: No such file or directory"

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
    ASSERT_TRUE(NewPorts());
    ASSERT_TRUE(web_.Running());
    // Each case its own scratch folder and per-user root: all cases of this process share one
    // root otherwise, and a capture control one case registered there is still registered in the
    // next (which then broadcasts where it was to be refused), as are its settings and logs.
    dir_ = ::testing::TempDir();
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
    dir_ += "caseXXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr) << dir_;
    SetEnv(std::string(platform::kUserRootVariable) + "=" + dir_ + "/root");
    std::ofstream(dir_ + "/users.txt") << "id=\"1\" email=\"ann@example.com\" password=\"pw\" nick=\"ann\"\n"
                                          << "id=\"2\" email=\"bob@example.com\" password=\"pw\" nick=\"bob\"\n";
  }

  // Fresh free port pairs for {port} and {free}. They are only looked up: a program told one may
  // find it taken by another socket before it binds it, and the run is then tried again on new ones.
  bool NewPorts() {
    port_ = ZPRRelay::Testing::FreePortPair();
    do free_ = ZPRRelay::Testing::FreePortPair();
    while (free_ != 0 && free_ <= port_ + 1 && port_ <= free_ + 1);
    return port_ != 0 && free_ != 0;
  }

  // Whether a program that was to listen on {port} said it could not.
  static bool CouldNotListen(const ChildProcess& program) {
    const std::string said = program.Output() + program.ErrorOutput();
    return said.find("cannot listen") != std::string::npos || said.find("Cannot listen") != std::string::npos;
  }

  void TearDown() override {
    // Latest first, so that a variable set twice gets its value from before the test back.
    std::reverse(savedEnv_.begin(), savedEnv_.end());
    for (const auto& [name, value] : savedEnv_) {
      if (value.has_value())
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    if (held_ >= 0) ::close(held_);
  }

  void SetEnv(const std::string& assignment) {
    const size_t equals = assignment.find('=');
    const std::string name = assignment.substr(0, equals), value = Expand({"", assignment.substr(equals + 1)})[1];
    const char* old = std::getenv(name.c_str());
    savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  // The arguments with their placeholders filled in; args[0] found in the program folder unless
  // it is a path. Given a leading "", it expands the rest alone.
  std::vector<std::string> Expand(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{port}", std::to_string(port_)},
                                       std::pair<std::string, std::string>{"{free}", std::to_string(free_)},
                                       std::pair<std::string, std::string>{"{web}", std::to_string(web_.Port())},
                                       std::pair<std::string, std::string>{"{closed}", std::to_string(closed_.Port())},
                                       std::pair<std::string, std::string>{"{dir}", dir_}})
        for (size_t at; (at = arg.find(key)) != std::string::npos;) arg.replace(at, key.size(), value);
    }
    if (!args[0].empty() && args[0].find('/') == std::string::npos) args[0] = std::string(PROGRAM_DIR) + "/" + args[0];
    return args;
  }

  Fakes::FakeWebPages web_;
  ZPRRelay::Testing::ClosedPort closed_;
  uint16_t port_ = 0;
  uint16_t free_ = 0;
  int held_ = -1;
  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST_P(ProgramWithoutDisplay, RunsHeadlessOrSaysThereIsNoDisplay) {
  const ProgramRun& run = GetParam();
  if (run.webUser != nullptr) {
    const std::string login = run.webUser;
    web_.AddUser(login.substr(0, login.find(':')), login.substr(login.find(':') + 1), "session-1");
  }
  // A run whose server or program could not listen on {port} (another socket took it after it
  // was found free) is tried again on fresh ports; one that holds {port} on purpose is not.
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) {
      ASSERT_TRUE(NewPorts());
    }
    const bool mayTryAgain = !run.holdPort && attempt + 1 < ::Testing::kPortPairAttempts;
    for (const std::string& assignment : run.env) SetEnv(assignment);
    if (run.holdPort) {
      // A listener that never accepts: connections wait in its queue, unanswered.
      held_ = ::Testing::ListenOnLoopback(port_, 16);
      ASSERT_GE(held_, 0);
    }
    for (size_t i = 0; i < run.before.size(); ++i) {
      ChildProcess step(Expand(run.before[i]), dir_ + "/before-" + std::to_string(i) + ".out");
      ASSERT_EQ(step.Wait(kEndLimitMs), 0) << step.Output();
    }
    std::unique_ptr<ChildProcess> server;
    if (!run.alongside.empty()) {
      server = std::make_unique<ChildProcess>(Expand(run.alongside), dir_ + "/alongside.out");
      const uint64_t end = platform::NowMs() + kEndLimitMs;
      while (!Accepts(port_) && server->Wait(0) == -1 && platform::NowMs() < end) platform::SleepMs(20);
      if (!Accepts(port_) && mayTryAgain && CouldNotListen(*server)) continue;
      ASSERT_TRUE(Accepts(port_)) << server->Output();
    }
    ChildProcess program(Expand(run.args), dir_ + "/program.out",
                         run.outcome == Outcome::kFails ? dir_ + "/program.err" : "");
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
      case Outcome::kFails: {
        const int code = program.Wait(kEndLimitMs);
        ASSERT_NE(code, -1) << "still running after " << kEndLimitMs << " ms\n"
                            << program.Output() << program.ErrorOutput();
        // Its own relay's ports taken by another socket meanwhile, where the run is about
        // something else: the same run again on fresh ports.
        if (mayTryAgain && std::string(run.says).find("cannot listen") == std::string::npos &&
            (program.ErrorOutput() + program.Output()).find("cannot listen") != std::string::npos)
          continue;
        EXPECT_EQ(code, run.code) << program.Output() << program.ErrorOutput();
        EXPECT_NE(program.ErrorOutput().find(run.says), std::string::npos)
            << "stderr: " << program.ErrorOutput() << "\nstdout: " << program.Output();
        if (run.saysNot != nullptr) {
          EXPECT_EQ((program.Output() + program.ErrorOutput()).find(run.saysNot), std::string::npos)
              << "stderr: " << program.ErrorOutput() << "\nstdout: " << program.Output();
        }
        break;
      }
      case Outcome::kServes: {
        const uint64_t end = platform::NowMs() + kEndLimitMs;
        bool serving = false;
        while (!serving && program.Wait(0) == -1 && !CouldNotListen(program) && platform::NowMs() < end) {
          serving = Accepts(port_);
          if (!serving) platform::SleepMs(50);
        }
        if (!serving && mayTryAgain && CouldNotListen(program)) continue;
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
    if (run.saysNot != nullptr) {
      const std::string said = program.Output() + program.ErrorOutput();
      EXPECT_EQ(said.find(run.saysNot), std::string::npos) << said;
    }
    break;
  }
}

// The viewers that take a channel's password find it out of the process list: "-" in its place
// takes it from their variable or --password-file (standard input with "-"), before a display is
// looked for; one on the command line still works, warned about. With no password anywhere, or a
// file that cannot be read, the run is a usage error that reads and writes no setting.
TEST_F(ProgramWithoutDisplay, TheViewersTakeTheirPasswordFromTheEnvironmentOrAFile) {
  const std::string file = dir_ + "/password.txt";
  std::ofstream(file) << "pw\n";
  const std::string input = dir_ + "/input.txt";
  std::ofstream(input) << "pw\n";
  for (const auto& [program, variable] : {std::pair<std::string, std::string>{"deskviewer", "DESKVIEWER_PASSWORD"},
                                          {"norvane", "NORVANE_PASSWORD"}}) {
    const struct {
      const char* name;
      std::string env;  // "NAME=value" or ""
      std::string password;
      std::vector<std::string> more;
      int code;
      bool warned;
      std::string says;
    } cases[] = {
        {"environment", variable + "=pw", "-", {}, platform::kExitNoDisplay, false, "no display"},
        {"file", "", "-", {"--password-file", file}, platform::kExitNoDisplay, false, "no display"},
        {"standard input", "", "-", {"--password-file", "-"}, platform::kExitNoDisplay, false, "no display"},
        {"command line", variable + "=other", "pw", {}, platform::kExitNoDisplay, true, "no display"},
        {"none", "", "-", {}, 2, false, "no password: give it in " + variable + " or with --password-file FILE"},
        {"unreadable file", variable + "=pw", "-", {"--password-file", dir_ + "/missing"}, 2, false,
         "cannot read the password file " + dir_ + "/missing: No such file or directory"},
    };
    for (const auto& c : cases) {
      const std::string root = dir_ + "/root-" + program + "-" + std::to_string(&c - cases);
      std::filesystem::remove_all(root);
      std::filesystem::create_directories(root);
      std::string command = "exec /usr/bin/env -u " + variable + " TARVO_ROOT='" + root + "' ";
      if (!c.env.empty()) command += "'" + c.env + "' ";
      for (const std::string& arg : Expand({program, "127.0.0.1:{closed}", "ann", c.password, "ann"}))
        command += "'" + arg + "' ";
      for (const std::string& arg : c.more) command += "'" + arg + "' ";
      command += "<'" + input + "'";
      ChildProcess run({"/bin/sh", "-c", command}, dir_ + "/viewer.out", dir_ + "/viewer.err");
      const std::string trace = program + ", " + c.name;
      ASSERT_EQ(run.Wait(kEndLimitMs), c.code) << trace << ": " << run.ErrorOutput() << run.Output();
      const std::string said = run.ErrorOutput() + run.Output();
      EXPECT_NE(said.find(c.says), std::string::npos) << trace << ": " << said;
      EXPECT_EQ(said.find("shows in the process list") != std::string::npos, c.warned) << trace << ": " << said;
      if (c.code == 2) {
        EXPECT_NE(said.find("usage: " + program), std::string::npos) << trace << ": " << said;
        EXPECT_TRUE(std::filesystem::is_empty(root)) << trace << ": no setting is read or written";
      }
    }
  }
}

// The command zprlite prints for its unregistered capture control works as printed: a shell
// runs it and it registers the control, after which the same login broadcasts.
TEST_F(ProgramWithoutDisplay, ZprlitesRegisterCommandWorksAsPrinted) {
  // Its own relay's ports taken by another socket meanwhile: the same start on fresh ports.
  std::string said;
  for (int attempt = 0; attempt < ::Testing::kPortPairAttempts; ++attempt) {
    if (attempt > 0) {
      ASSERT_TRUE(NewPorts());
    }
    for (const std::vector<std::string>& step : SightProfile("{web}", false)) {
      ChildProcess before(Expand(step), dir_ + "/before.out");
      ASSERT_EQ(before.Wait(kEndLimitMs), 0) << before.Output();
    }
    ChildProcess refused(Expand({"zprlite", "--login", "ann", "pw", "--start"}), dir_ + "/refused.out",
                         dir_ + "/refused.err");
    const int code = refused.Wait(kEndLimitMs);
    said = refused.ErrorOutput();
    if (code != 4 && said.find("cannot listen") != std::string::npos) continue;
    ASSERT_EQ(code, 4) << said;
    break;
  }
  const std::string lead = "register it with ", end = " and start the program again.";
  const size_t from = said.find(lead), to = said.find(end);
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from) << said;
  const std::string command = said.substr(from + lead.size(), to - from - lead.size());
  ChildProcess registering({"/bin/sh", "-c", command}, dir_ + "/register.out");
  ASSERT_EQ(registering.Wait(kEndLimitMs), 0) << command << "\n" << registering.Output();

  // Another user, so that the login seen is this run's.
  ChildProcess program(Expand({"zprlite", "--login", "bob", "pw", "--start"}), dir_ + "/program.out");
  const uint64_t deadline = platform::NowMs() + kEndLimitMs;
  while (web_.LastLoginUser() != "bob" && program.Wait(0) == -1 && platform::NowMs() < deadline)
    platform::SleepMs(50);
  EXPECT_EQ(web_.LastLoginUser(), "bob") << program.Output();
  EXPECT_EQ(program.Wait(0), -1) << "it broadcasts until stopped: " << program.Output();
  EXPECT_EQ(program.Stop(kEndLimitMs), 0) << program.Output();
}

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, ProgramWithoutDisplay,
    ::testing::Values(
        // The capture-server program: its login dialog needs a person, its scripted login none.
        ProgramRun{"Zprlite", {"zprlite"}, Outcome::kSaysNoDisplay},
        // The headless run installs nothing: /install does not point to it.
        ProgramRun{"ZprliteInstall",
                   {"zprlite", "/install"},
                   Outcome::kSaysNoDisplay,
                   0,
                   "",
                   {},
                   nullptr,
                   {},
                   {},
                   false,
                   nullptr,
                   "--login"},
        ProgramRun{"ZprliteWithScriptedLogin",
                   {"zprlite", "--login", "ann", "pw"},
                   Outcome::kServes,
                   0,
                   "",
                   SightProfile("{web}"),
                   "ann"},
        // Headless, a failed login ends the program with its cause; nobody can try again.
        ProgramRun{"ZprliteLoginWithAWrongPassword",
                   {"zprlite", "--login", "ann", "wrong", "--start"},
                   Outcome::kFails,
                   3,
                   "Login failed for ann: the web pages refused the user name or password",
                   SightProfile("{web}"),
                   nullptr,
                   {},
                   {},
                   false,
                   "ann:right"},
        ProgramRun{"ZprliteLoginWithoutWebPages",
                   {"zprlite", "--login", "ann", "pw", "--start"},
                   Outcome::kFails,
                   3,
                   "cannot be reached",
                   SightProfile("{closed}")},
        ProgramRun{"ZprliteWithItsRelayPortTaken",
                   {"zprlite", "--login", "ann", "pw", "--start"},
                   Outcome::kFails,
                   3,
                   "this program's relay cannot listen on its media port",
                   SightProfile("{web}"),
                   nullptr,
                   {},
                   {},
                   true},
        ProgramRun{"ZprliteWithoutItsCaptureControl",
                   {"zprlite", "--login", "ann", "pw", "--start"},
                   Outcome::kFails,
                   4,
                   "Unable to initialize capture control. Its class is not registered: register it with ",
                   SightProfile("{web}", false)},
        // No camera and no microphone: nothing to broadcast, said in words for a program without
        // windows, at once rather than never.
        ProgramRun{"ZprliteWithoutACamera",
                   {"zprlite", "--login", "ann", "pw", "--start"},
                   Outcome::kFails,
                   4,
                   kNoCaptureDeviceSays,
                   SightProfile("{web}"),
                   nullptr,
                   {"TARVO_CAPTURE_DEVICES=hardware"}},
        // An option without its values is a usage error, told before a display is looked for.
        ProgramRun{"ZprliteLoginWithoutAPassword", {"zprlite", "--login", "ann"}, Outcome::kFails, 2,
                   "usage: zprlite [--login USER"},
        ProgramRun{"ZprliteBrokerVersionWithoutAVersion", {"zprlite", "--broker-version"}, Outcome::kFails, 2,
                   "usage: zprlite [--login USER"},
        // The main job with its relay's port taken: it never says "broadcasting", and ends with
        // the reason at once rather than after its waits.
        ProgramRun{"RunScriptWithItsRelayPortTaken",
                   {SCRIPTS_DIR "/run.sh"},
                   Outcome::kFails,
                   3,
                   "zprlite ended with code 3 before the channel came on the air",
                   {},
                   nullptr,
                   {"ZPR_BUILD_DIR=" PROGRAM_DIR "/..", "ZPR_RELAY_PORT={port}", "ZPR_WEB_PORT={free}",
                    "ZPR_RUN_SECONDS=5"},
                   {},
                   true},
        // Its web pages' port taken: the pages are never announced, and the job ends at once.
        ProgramRun{"RunScriptWithItsWebPortTaken",
                   {SCRIPTS_DIR "/run.sh"},
                   Outcome::kFails,
                   3,
                   "fakeweb ended with code 1 before it listened",
                   {},
                   nullptr,
                   {"ZPR_BUILD_DIR=" PROGRAM_DIR "/..", "ZPR_RELAY_PORT={free}", "ZPR_WEB_PORT={port}",
                    "ZPR_RUN_SECONDS=5"},
                   {},
                   true,
                   nullptr,
                   "Public web pages"},
        ProgramRun{"Zprrelay", {"zprrelay", "{port}"}, Outcome::kServes, 0, "zprrelay: media sessions"},
        ProgramRun{"Fakeweb", {"fakeweb", "{port}"}, Outcome::kServes, 0, "fakeweb: public web pages"},
        ProgramRun{"Deskviewer", {"deskviewer"}, Outcome::kSaysNoDisplay},
        ProgramRun{"DeskviewerOnAChannel",
                   {"deskviewer", "127.0.0.1:{port}", "ann", "pw", "ann"},
                   Outcome::kSaysNoDisplay},
        // Nothing listens: its summary leaves out the figures it never measured.
        ProgramRun{
            "Viewerplay",
            {"viewerplay", "127.0.0.1:{closed}", "ann", "pw", "ann", "--seconds", "1", "--sound", "null"},
            Outcome::kEnds,
            3,
            "Can't connect.",
            {},
            nullptr,
            {},
            {},
            false,
            nullptr,
            "-1 ms"},
        // A relay without that channel closes the connection before any frame: a refusal, not an
        // interruption.
        ProgramRun{
            "ViewerplayAskingForAChannelNotOnTheAir",
            {"viewerplay", "127.0.0.1:{port}", "ann", "pw", "nobody", "--seconds", "10", "--sound", "null"},
            Outcome::kFails,
            3,
            "no channel \"nobody\" is on the air there, or the relay takes no more viewers",
            {},
            nullptr,
            {},
            {"zprrelay", "{port}"},
            false,
            nullptr,
            "-1 ms"},
        // A page hosted headless: it ends at the end of its commands (none).
        ProgramRun{"Xiehost",
                   {"xiehost", GADGET_PAGE},
                   Outcome::kEnds,
                   0,
                   "hosted safe",
                   {{"regsvr", GADGET_SERVER}}},
        // A page or a script it cannot read hosts nothing: no page, or no commands to run.
        ProgramRun{"XiehostWithoutItsPage",
                   {"xiehost", "{dir}/missing.html"},
                   Outcome::kFails,
                   1,
                   "xiehost: cannot read ",
                   {},
                   nullptr,
                   {},
                   {},
                   false,
                   nullptr,
                   "usage:"},
        ProgramRun{"XiehostWithoutItsScript",
                   {"xiehost", "--script", "{dir}/missing.commands", GADGET_PAGE},
                   Outcome::kFails,
                   1,
                   "xiehost: cannot read the script ",
                   {{"regsvr", GADGET_SERVER}}},
        ProgramRun{"Regsvr", {"regsvr", GADGET_SERVER}, Outcome::kEnds},
        ProgramRun{"Captureview", {"captureview"}, Outcome::kSaysNoDisplay},
        ProgramRun{"Capturewizard", {"capturewizard"}, Outcome::kSaysNoDisplay},
        ProgramRun{"Camcheck",
                   {"camcheck", "--pictures", "1", "--size", "160x120", "--out", "{dir}"},
                   Outcome::kEnds,
                   0,
                   "camcheck-0.png: 160x120"},
        // Its failures go to standard error, its lists and pictures to standard output.
        ProgramRun{"CamcheckWithoutThatCamera",
                   {"camcheck", "--camera", "5", "--out", "{dir}"},
                   Outcome::kFails,
                   2,
                   "camcheck: no camera 5"},
        ProgramRun{"CamcheckWithoutItsFolder",
                   {"camcheck", "--pictures", "1", "--size", "160x120", "--out", "{dir}/missing"},
                   Outcome::kFails,
                   3,
                   "camcheck: cannot write "},
        ProgramRun{"RvvplayWindow", {"rvvplay", "{dir}/clip.rvv"}, Outcome::kSaysNoDisplay},
        // A clip it cannot open is said in words, not as a result code.
        ProgramRun{"RvvplayWithoutItsClip",
                   {"rvvplay", "--headless", "{dir}/h20.rvv"},
                   Outcome::kFails,
                   1,
                   "h20.rvv: No such file or directory"},
        ProgramRun{"RvvplayGivenAFolder",
                   {"rvvplay", "--headless", "rvvp:{dir}"},
                   Outcome::kFails,
                   1,
                   ": Is a directory"},
        ProgramRun{"Pocketlite", {"pocketlite"}, Outcome::kSaysNoDisplay},
        ProgramRun{"Fakemsgserver",
                   {"fakemsgserver", "--port", "{port}", "--users", "{dir}/users.txt"},
                   Outcome::kServes,
                   0,
                   "fakemsgserver: messaging server"},
        // Its --seconds are far longer than the refused connection takes, so a slow start cannot
        // turn the failure into a run out of time.
        ProgramRun{"PocketcallWithoutAServer",
                   {"pocketcall", "--server", "{port}", "--email", "ann@example.com", "--password", "pw",
                    "--seconds", "10"},
                   Outcome::kFails,
                   3,
                   "pocketcall: error: Failed to connect"},
        PocketcallRefused("PocketcallWithAWrongPassword", {"--password", "wrong"}, 3,
                          "pocketcall: error: Wrong e-mail or password."),
        PocketcallRefused("PocketcallCallingNobody", {"--password", "pw", "--call", "99"}, 4,
                          "pocketcall: error: No such user."),
        PocketcallRefused("PocketcallCallingAUserOffline", {"--password", "pw", "--call", "2"}, 4,
                          "pocketcall: error: The user is not online."),
        // A user id, a count or an action it cannot read is a usage error, not a wait for nobody.
        PocketcallRefused("PocketcallCallingAName", {"--password", "pw", "--call", "abc"}, 2, "usage: pocketcall"),
        PocketcallRefused("PocketcallWatchingAName", {"--password", "pw", "--monitor", "cam"}, 2,
                          "usage: pocketcall"),
        PocketcallRefused("PocketcallWithNoCalls", {"--password", "pw", "--call", "2", "--calls", "none"}, 2,
                          "usage: pocketcall"),
        PocketcallRefused("PocketcallWithAnUnknownAction", {"--password", "pw", "--at", "500:wave"}, 2,
                          "usage: pocketcall"),
        PocketcallRefused("PocketcallCallingItself", {"--password", "pw", "--call", "1"}, 5,
                          "pocketcall: cannot call its own user 1"),
        PocketcallRefused("PocketcallWatchingItself", {"--password", "pw", "--monitor", "1"}, 5,
                          "pocketcall: cannot watch its own user 1"),
        // A server that takes the connection and never answers the login.
        ProgramRun{"PocketcallAgainstASilentListener",
                   {"pocketcall", "--server", "{port}", "--email", "ann@example.com", "--password", "pw",
                    "--login-wait", "1000"},
                   Outcome::kFails,
                   3,
                   "pocketcall: no answer to the login within 1000 ms (messaging server 127.0.0.1:",
                   {},
                   nullptr,
                   {},
                   {},
                   true},
        ProgramRun{"PocketcallOutOfTimeBeforeTheLogin",
                   {"pocketcall", "--server", "{port}", "--email", "ann@example.com", "--password", "pw",
                    "--seconds", "1"},
                   Outcome::kFails,
                   3,
                   "pocketcall: time is up before the login was answered (messaging server 127.0.0.1:",
                   {},
                   nullptr,
                   {},
                   {},
                   true},
        // A relay where the messaging server should be: it speaks another protocol.
        ProgramRun{"PocketcallAgainstARelay",
                   {"pocketcall", "--server", "{port}", "--email", "ann@example.com", "--password", "pw",
                    "--seconds", "2"},
                   Outcome::kFails,
                   3,
                   "(messaging server 127.0.0.1:",
                   {},
                   nullptr,
                   {},
                   {"zprrelay", "{port}"}},
        ProgramRun{"Norvane", {"norvane", "127.0.0.1:{port}", "ann", "pw", "ann"}, Outcome::kSaysNoDisplay},
        ProgramRun{"MailgateWithAMessage", {"mailgate", "{dir}/message.zvt"}, Outcome::kSaysNoDisplay},
        ProgramRun{"PostcardWithAMessage",
                   {"postcard", "translator=\"http://127.0.0.1:{port}/t\"", "server=\"mailhost\"",
                    "uin=\"12\"", "guid=\"m1\""},
                   Outcome::kSaysNoDisplay},
        // Without a message they open the video-mail page, or say why they cannot.
        ProgramRun{"MailgateWithoutAPageOpener",
                   {"mailgate"},
                   Outcome::kFails,
                   3,
                   "mailgate: cannot open the video-mail page http://127.0.0.1/tarvoce: no page opener",
                   {},
                   nullptr,
                   {"PATH={dir}", "TARVO_MAIL_PAGE="}},
        ProgramRun{"MailgateWithAPageNothingOpens",
                   {"mailgate"},
                   Outcome::kFails,
                   3,
                   "mailgate: cannot open the video-mail page ftp://127.0.0.1/mail: only http and https",
                   {},
                   nullptr,
                   {"TARVO_MAIL_PAGE=ftp://127.0.0.1/mail"}},
        // A scheme is matched whatever its letter case: the page is taken, and only the missing
        // opener stops it.
        ProgramRun{"MailgateWithAPageInCapitals",
                   {"mailgate"},
                   Outcome::kFails,
                   3,
                   "mailgate: cannot open the video-mail page HTTP://127.0.0.1/tarvoce: no page opener",
                   {},
                   nullptr,
                   {"PATH={dir}", "TARVO_MAIL_PAGE=HTTP://127.0.0.1/tarvoce"}},
        ProgramRun{"PostcardWithoutAPageOpener",
                   {"postcard"},
                   Outcome::kFails,
                   3,
                   "postcard: cannot open the video-mail page http://127.0.0.1/tarvoce: no page opener",
                   {},
                   nullptr,
                   {"PATH={dir}", "TARVO_MAIL_PAGE="}},
        ProgramRun{"PostcardWithAPageNothingOpens",
                   {"postcard"},
                   Outcome::kFails,
                   3,
                   "postcard: cannot open the video-mail page file:///etc/passwd: only http and https",
                   {},
                   nullptr,
                   {"TARVO_MAIL_PAGE=file:///etc/passwd"}},
        ProgramRun{"Fakevideomail",
                   {"fakevideomail", "--port", "{port}"},
                   Outcome::kServes,
                   0,
                   "fakevideomail: translator"},
        // No application manager is registered: its box is a line on standard error.
        ProgramRun{"Setup", {"Setup"}, Outcome::kEnds, 255, "ActiveSync must be installed first."},
        ProgramRun{"Videocodec", {"videocodec", "--help"}, Outcome::kEnds},
        VideocodecWithoutItsFile("VideocodecMeasuringAMissingPicture",
                                 {"--codec", "9", "--bitrate", "32000", "{dir}/missing.ppm"},
                                 VIDEOCODEC_MISSING("missing.ppm")),
        VideocodecWithoutItsFile("VideocodecEncodingMissingPictures",
                                 {"encode", "--codec", "9", "--bitrate", "32000", "--raw", "{dir}/missing.rgb",
                                  "--size", "64x48", "--out", "{dir}/coded.zvid"},
                                 VIDEOCODEC_MISSING("missing.rgb")),
        VideocodecWithoutItsFile("VideocodecWritingAMissingPicture",
                                 {"pictures", "{dir}/missing.ppm", "--out", "{dir}/pictures.rgb"},
                                 VIDEOCODEC_MISSING("missing.ppm")),
        VideocodecWithoutItsFile("VideocodecDecodingAMissingStream",
                                 {"decode", "{dir}/missing.zvid", "--out", "{dir}/pictures.rgb"},
                                 VIDEOCODEC_MISSING("missing.zvid")),
        VideocodecWithoutItsFile("VideocodecDecodingAgainstAMissingReference",
                                 {"decode", "{dir}/coded.zvid", "--out", "{dir}/pictures.rgb", "--reference",
                                  "{dir}/missing.rgb"},
                                 VIDEOCODEC_MISSING("missing.rgb"),
                                 {{"videocodec", "encode", "--codec", "9", "--bitrate", "32000", "--synthetic", "2",
                                   "--size", "64x48", "--out", "{dir}/coded.zvid"}}),
        VideocodecWithoutItsFile("VideocodecComparingMissingPictures",
                                 {"compare", "--size", "64x48", "{dir}/missing.rgb", "{dir}/missing.rgb"},
                                 VIDEOCODEC_MISSING("missing.rgb")),
        ProgramRun{"Lpcwav", {"lpcwav"}, Outcome::kEnds, 2},
        // Seconds or a seed it cannot read are a usage error, not ten seconds of speech.
        ProgramRun{"LpcspeechWithSecondsItCannotRead",
                   {"lpcspeech", "{dir}/speech.wav", "abc"},
                   Outcome::kFails,
                   2,
                   "usage: lpcspeech"},
        ProgramRun{"Lpctrain", {"lpctrain"}, Outcome::kEnds, 2},
        ProgramRun{"Uigallery", {"uigallery"}, Outcome::kSaysNoDisplay},
        ProgramRun{"UigalleryScreenshot",
                   {"uigallery", "--screenshot", "{dir}/gallery.png"},
                   Outcome::kEnds,
                   0,
                   "msctls_statusbar32"},
        ProgramRun{"Tarvoreg", {"tarvoreg", "dump"}, Outcome::kEnds}),
    [](const ::testing::TestParamInfo<ProgramRun>& info) { return std::string(info.param.name); });

// The programs the build must have put in its program folder; the test below asks every program
// it finds there, these included.
const char* const kEveryProgram[] = {
    "zprlite",     "zprrelay",      "fakeweb",   "deskviewer",    "viewerplay", "xiehost",       "regsvr",
    "captureview", "capturewizard", "camcheck",  "rvvplay",       "pocketlite", "fakemsgserver", "pocketcall",
    "norvane",     "mailgate",      "postcard",  "fakevideomail", "Setup",      "videocodec",    "lpcwav",
    "lpcquality",  "lpctrain",      "lpcspeech", "uigallery",     "tarvoreg"};

// The tools the build runs to make its data files, in the build's tools folder.
const char* const kEveryBuildTool[] = {"captureart", "soundpack", "skingen", "rvwzresgen"};

// The executables of one folder that a person or the build runs: the benchmarks (the benchmark
// library's runners, which answer --help with its options) and the baselines they measure against
// are tools of bench/, not programs of the system, and in the library folder only what is not a
// shared library is a program.
std::vector<std::string> ProgramsIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto permissions = entry.status().permissions();
    const std::string name = entry.path().filename().string();
    const bool benchmark = name.find("bench") != std::string::npos ||
                           (name.size() > 9 && name.compare(name.size() - 9, 9, "_baseline") == 0);
    const bool library = name.find(".so") != std::string::npos;
    if (entry.is_regular_file() && !benchmark && !library &&
        (permissions & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
      found.push_back(entry.path().string());
  }
  return found;
}

// "--help" anywhere on a program's command line is answered before anything else, with or
// without a display named: the usage on standard output and exit code 0 at once, or 1 with the
// reason when standard output does not take it. It is never
// taken for a file to write (no "--help" appears in the working folder), a server to reach or a
// window to show, and no program says that there is no display. The build's own tools (build/tools)
// and the programs beside the libraries (imgpack in build/lib) answer it as the programs do.
TEST(EveryProgramAsksForHelp, AnswersWithItsUsageAndZeroBeforeAnythingElse) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TARVO_UI_BACKEND"})
    unsetenv(name);
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  std::string scratch = ::testing::TempDir() + "helpXXXXXX";
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(scratch);
  std::vector<std::string> found;
  for (const char* folder : {PROGRAM_DIR, TOOLS_DIR, LIBRARY_DIR})
    for (const std::string& path : ProgramsIn(folder)) found.push_back(path);
  const auto has = [&found](const std::string& path) {
    return std::find(found.begin(), found.end(), path) != found.end();
  };
  for (const char* program : kEveryProgram)
    EXPECT_TRUE(has(std::string(PROGRAM_DIR) + "/" + program)) << program << " is not in " << PROGRAM_DIR;
  for (const char* tool : kEveryBuildTool)
    EXPECT_TRUE(has(std::string(TOOLS_DIR) + "/" + tool)) << tool << " is not in " << TOOLS_DIR;
  EXPECT_TRUE(has(std::string(LIBRARY_DIR) + "/imgpack")) << "imgpack is not in " << LIBRARY_DIR;
  const struct {
    const char* what;
    const char* display;  // DISPLAY's value, or null for none
  } displays[] = {{"without a display", nullptr}, {"with a display named that does not answer", ":4711"}};
  for (const auto& display : displays) {
    if (display.display != nullptr)
      setenv("DISPLAY", display.display, 1);
    else
      unsetenv("DISPLAY");
    for (const std::string& path : found) {
      const std::string program = std::filesystem::path(path).filename().string();
      // Alone, and after another argument, where a file name or an address is expected.
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"--help"}, std::vector<std::string>{"x", "--help"}}) {
        SCOPED_TRACE(path + " " + args.back() + " " + display.what);
        std::vector<std::string> command = {path};
        command.insert(command.end(), args.begin(), args.end());
        ChildProcess run(command, scratch + "/out", scratch + "/err");
        ASSERT_TRUE(run.Started());
        const int code = run.Wait(kEndLimitMs);
        // Its usage names it; a program that takes the question for a usage error says so with
        // its usage on standard error and 2, as the exit-code table gives.
        if (code == 2) {
          EXPECT_NE(run.ErrorOutput().find("usage: " + program), std::string::npos) << run.ErrorOutput();
        } else {
          EXPECT_EQ(code, 0) << run.Output() << run.ErrorOutput();
          EXPECT_NE(run.Output().find(program), std::string::npos) << run.Output() << run.ErrorOutput();
          EXPECT_EQ(run.ErrorOutput(), "");
        }
        EXPECT_FALSE(std::filesystem::exists(scratch + "/--help"));
        std::filesystem::remove(scratch + "/--help");
      }
      // A usage that standard output does not take is no answer: the program names standard
      // output and the system's reason, and does not end with 0.
      SCOPED_TRACE(path + " --help >/dev/full " + display.what);
      ChildProcess full({path, "--help"}, "/dev/full", scratch + "/err");
      ASSERT_TRUE(full.Started());
      EXPECT_EQ(full.Wait(kEndLimitMs), 1);
      const std::string said = full.ErrorOutput();
      EXPECT_NE(said.find(program + ": cannot write its "), std::string::npos) << said;
      EXPECT_NE(said.find(" on standard output: No space left on device"), std::string::npos) << said;
    }
  }
  unsetenv("DISPLAY");
  std::filesystem::current_path(before);
  std::filesystem::remove_all(scratch);
}

}  // namespace
