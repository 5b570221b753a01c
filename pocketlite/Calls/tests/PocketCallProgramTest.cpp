// pocketcall as a script starts it: asked for help or given a wrong command line it touches no
// setting; its password comes from the environment or a file, and from the command line only
// with a warning; a login answer without a user id is malformed, not a call to itself; and a
// screenshot it could not write says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"

namespace PocketLite {
namespace {

using DeskViewer::Testing::ChildProcess;

// Upper limit handed to every Wait in these tests. It lies above the 15 that Options passes to
// --seconds, so a run that lasts its full time can still end and report its own exit code.
constexpr uint32_t kRunMs = 20000;

std::string Scratch() { return ::testing::TempDir(); }

// pocketcall in a root folder of its own, headless, with `env` ("NAME=value") before its options.
std::vector<std::string> Pocketcall(const std::string& root, std::vector<std::string> env,
                                    std::vector<std::string> options) {
  // An inherited POCKETCALL_PASSWORD is removed first; otherwise the password of whoever runs the
  // tests would leak in and the case that expects "no password" would depend on their shell.
  std::vector<std::string> args = {"/usr/bin/env", "-u", "POCKETCALL_PASSWORD", "TARVO_ROOT=" + root,
                                   "TARVO_UI_BACKEND=headless"};
  // The order matters to env: its own options, then NAME=value pairs, then the program. A pair
  // here is applied after -u, so a case can set POCKETCALL_PASSWORD again; placed after the
  // program it would become an ordinary argument.
  args.insert(args.end(), env.begin(), env.end());
  args.push_back(POCKETCALL_PROGRAM);
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

// Gives back an existing, empty folder even when an earlier run or loop round left files under the
// same name. Whatever was in it is deleted, so a name must not be shared by two roots in use at
// once.
std::string NewRoot(const std::string& name) {
  const std::string root = Scratch() + "/" + name;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

// Throws if the folder is gone, so a root that was deleted by the run does not pass as an empty
// one.
bool Empty(const std::string& folder) { return std::filesystem::is_empty(folder); }

TEST(PocketCallProgram, HelpAndWrongCommandLinesAnswerWithTheUsageAndWriteNoSetting) {
  const struct {
    std::vector<std::string> options;
    int code;
    bool usageOnStandardOutput;
    // Text looked for in the error output, in addition to the usage.
    const char* says;
  } cases[] = {
      {{"--help"}, 0, true, ""},
      {{"--server", "1", "--help"}, 0, true, ""},
      {{"--bogus", "1"}, 2, false, ""},
      {{"--server", "1", "--email", "a@example.com"}, 2, false,
       "no password: give it in POCKETCALL_PASSWORD or with --password-file FILE"},
      {{"--server", "1", "--email", "a@example.com", "--password-file", "/nonexistent/pw"}, 2, false,
       "cannot read the password file /nonexistent/pw: No such file or directory"},
  };
  for (const auto& c : cases) {
    // Labels a failure by the first option alone, so a case needs at least one option. Three cases
    // share the label "--server"; the output printed after it tells them apart.
    const std::string shown = c.options.front();
    const std::string root = NewRoot("usage");
    // The captured output goes beside the root, not into it: root + "/../usage.out" is a file in
    // the parent folder. Inside the root it would make the Empty check below fail.
    ChildProcess run(Pocketcall(root, {}, c.options), root + "/../usage.out", root + "/../usage.err");
    EXPECT_EQ(run.Wait(kRunMs), c.code) << shown << run.ErrorOutput();
    const std::string usage = c.usageOnStandardOutput ? run.Output() : run.ErrorOutput();
    EXPECT_NE(usage.find("usage: pocketcall"), std::string::npos) << shown << usage;
    EXPECT_NE(run.ErrorOutput().find(c.says), std::string::npos) << shown << run.ErrorOutput();
    if (c.usageOnStandardOutput) {
      EXPECT_EQ(run.ErrorOutput(), "") << shown;
    }
    EXPECT_TRUE(Empty(root)) << shown << ": the settings are neither read nor written";
  }
}

// A messaging server with ann (whose password is "right"), bob (offline) and a user whose id is
// 0, which no real server gives.
class PocketCallAgainstAServer : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a server that did not start gives
  // one clear error and not a failed login in every test.
  void SetUp() override {
    ASSERT_TRUE(m_server.Running());
    Fakes::FakeMsgUser ann = Fakes::TestUser(1, "ann", {2});
    ann.password = "right";
    m_server.AddUser(ann);
    m_server.AddUser(Fakes::TestUser(2, "bob", {1}));
    Fakes::FakeMsgUser zero = Fakes::TestUser(0, "zero", {});
    m_server.AddUser(zero);
  }

  // Builds the options common to the runs against the server. The media ports are asked for anew
  // on each call, so no fixed port number has to be free on the machine.
  std::vector<std::string> Options(const char* email, std::vector<std::string> more) {
    const MediaPorts ports = Testing::FreeMediaPorts();
    std::vector<std::string> options = {"--server",     std::to_string(m_server.Port()),
                                        "--email",      email,
                                        "--video-port", std::to_string(ports.video),
                                        "--sound-port", std::to_string(ports.sound),
                                        "--seconds",    "15"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
  }

  // The fixture is built anew for each test, so users and logins do not carry over. As a member it
  // also outlives the child process, which is a local of the test body.
  Fakes::FakeMsgServer m_server{DefaultLinkKey()};
};

TEST_F(PocketCallAgainstAServer, ThePasswordComesFromTheEnvironmentOrAFileAndWarnsOnTheCommandLine) {
  const std::string file = Scratch() + "/pocketcall-password.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // child reads it. The second line checks that just the first one is taken as the password.
  std::ofstream(file) << "right\nnot this line\n";
  // The last two cases put "wrong" in the environment, so a login there shows that the option wins
  // over the variable.
  const struct {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> options;
    bool warned;
  } cases[] = {
      {"environment", {"POCKETCALL_PASSWORD=right"}, {}, false},
      {"file", {"POCKETCALL_PASSWORD=wrong"}, {"--password-file", file}, false},
      {"command line", {"POCKETCALL_PASSWORD=wrong"}, {"--password", "right"}, true},
  };
  for (const auto& c : cases) {
    const std::string root = NewRoot(std::string("password-") + c.name);
    std::vector<std::string> options = c.options;
    // Calling bob, who is offline, is refused only after a login that succeeded.
    options.insert(options.end(), {"--call", "2"});
    ChildProcess run(Pocketcall(root, c.env, Options("ann@example.com", options)), root + ".out", root + ".err");
    // Exit code 4 is the refused call, as opposed to 3 for the malformed login answer and 5 for
    // the failed screenshot in the tests below.
    EXPECT_EQ(run.Wait(kRunMs), 4) << c.name << run.Output() << run.ErrorOutput();
    EXPECT_NE(run.Output().find("logged in"), std::string::npos) << c.name << run.Output();
    // Compares both ways: the warning must appear for --password and must be absent for the other
    // two sources.
    EXPECT_EQ(run.ErrorOutput().find("shows in the process list") != std::string::npos, c.warned)
        << c.name << run.ErrorOutput();
  }
}

TEST_F(PocketCallAgainstAServer, ALoginAnswerWithoutAUserIdIsMalformedAndNoCallWasAsked) {
  const std::string root = NewRoot("zero");
  ChildProcess run(Pocketcall(root, {"POCKETCALL_PASSWORD=zero-pass"}, Options("zero@example.com", {})),
                   root + ".out", root + ".err");
  EXPECT_EQ(run.Wait(kRunMs), 3) << run.Output() << run.ErrorOutput();
  EXPECT_NE(run.ErrorOutput().find("pocketcall: the login answer gives no user id (messaging server 127.0.0.1:"),
            std::string::npos)
      << run.ErrorOutput();
  // These options hold no --call, so an error about a call would concern one that nobody
  // requested.
  EXPECT_EQ(run.ErrorOutput().find("cannot call"), std::string::npos) << run.ErrorOutput();
}

TEST_F(PocketCallAgainstAServer, AScreenshotThatCannotBeWrittenSaysWhy) {
  const std::string root = NewRoot("shot");
  // Nothing creates this folder, which is what makes the write fail.
  const std::string missing = Scratch() + "/no-such-folder";
  ChildProcess run(Pocketcall(root, {"POCKETCALL_PASSWORD=right"},
                              Options("ann@example.com", {"--monitor", std::to_string(Fakes::kCamUserId), "--shots",
                                                          missing, "--at", "0:shot", "--at", "100:close"})),
                   root + ".out", root + ".err");
  EXPECT_EQ(run.Wait(kRunMs), 5) << run.Output() << run.ErrorOutput();
  // The path is expected exactly as it was passed. If the temporary folder is "/tmp/", that is
  // "/tmp//no-such-folder/pocketcall-1-1.png", so a program that tidied the double slash would
  // fail here.
  EXPECT_NE(run.ErrorOutput().find("pocketcall: screenshot failed: " + missing +
                                   "/pocketcall-1-1.png: No such file or directory"),
            std::string::npos)
      << run.ErrorOutput();
}

}  // namespace
}  // namespace PocketLite
