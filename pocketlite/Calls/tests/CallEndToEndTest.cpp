// Calls and monitoring end to end, every part in a process of its own: the messaging server fake
// (fakemsgserver, with its webcam) and two clients (pocketcall), each with its own root folder,
// media ports and WAV files as microphone and speaker.
//
// Alice calls Bob twice. In each call Alice talks first (a voice at 110 Hz) and then listens
// while Bob talks (220 Hz); then Alice closes. What the speakers wrote must carry the other
// side's pitch with energy; each turn lasts two seconds, so that a speaker started late on a
// loaded machine still hears most of one. Then Alice watches "cam" and must see pictures at a
// frame rate above 0.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "outside/mvqcore/testing/SpeechSignals.h"
#include "pocketlite/Calls/tests/CallSound.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"

using namespace PocketLite::Testing;

namespace PocketLite {
namespace {

using DeskViewer::Testing::ChildProcess;
using Testing::Heard;
using Testing::WriteVoice;

constexpr uint32_t kStartMs = 10000;
constexpr uint32_t kRunMs = 60000;

std::string Scratch() { return ::testing::TempDir(); }

std::vector<std::string> Client(const std::string& name, const std::string& in, const std::string& out,
                                const MediaPorts& ports, const std::string& serverPort,
                                std::vector<std::string> rest) {
  std::vector<std::string> args = {"/usr/bin/env",
                                   "TARVO_ROOT=" + Scratch() + "/" + name,
                                   "TARVO_SOUND_IN=wavfile:" + in,
                                   "TARVO_SOUND_OUT=wavfile:" + out,
                                   "TARVO_UI_BACKEND=headless",
                                   POCKETCALL_PROGRAM,
                                   "--server",
                                   serverPort,
                                   "--email",
                                   name + "@example.com",
                                   "--password",
                                   "pw",
                                   "--video-port",
                                   std::to_string(ports.video),
                                   "--sound-port",
                                   std::to_string(ports.sound)};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

TEST(CallEndToEnd, TwoClientsTalkInTurnTwiceAndWatchTheCam) {
  const std::string users = Scratch() + "/users.txt";
  {
    FILE* file = std::fopen(users.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(
        "id=\"1\" email=\"alice@example.com\" password=\"pw\" nick=\"Alice\" contacts=\"2\"\n"
        "id=\"2\" email=\"bob@example.com\" password=\"pw\" nick=\"Bob\" contacts=\"1\"\n",
        file);
    std::fclose(file);
  }
  const std::string aliceVoice = Scratch() + "/alice-voice.wav", bobVoice = Scratch() + "/bob-voice.wav";
  WriteVoice(aliceVoice, 110, 3);
  WriteVoice(bobVoice, 220, 3);

  ChildProcess server({FAKEMSGSERVER_PROGRAM, "--port", "0", "--users", users}, Scratch() + "/server.out");
  ASSERT_TRUE(server.WaitForOutput("messaging server at", kStartMs)) << server.Output();
  std::smatch match;
  const std::string serverOutput = server.Output();
  ASSERT_TRUE(std::regex_search(serverOutput, match, std::regex("messaging server at [0-9.]+:([0-9]+)")));
  const std::string port = match[1];

  const std::string aliceHeard = Scratch() + "/alice-heard.wav", bobHeard = Scratch() + "/bob-heard.wav";
  ChildProcess bob(
      Client("bob", bobVoice, bobHeard, FreeMediaPorts(), port, {"--calls", "2", "--at", "2500:audio-out"}),
      Scratch() + "/bob.out");
  ASSERT_TRUE(bob.WaitForOutput("logged in", kStartMs)) << bob.Output();
  ChildProcess alice(Client("alice", aliceVoice, aliceHeard, FreeMediaPorts(), port,
                            {"--call", "2", "--calls", "2", "--at", "100:audio-out", "--at", "2500:audio-in",
                             "--at", "4500:close"}),
                     Scratch() + "/alice.out");
  EXPECT_EQ(alice.Wait(kRunMs), 0) << alice.Output();
  EXPECT_EQ(bob.Wait(kRunMs), 0) << bob.Output();
  // Both calls were made, answered and talked in.
  EXPECT_NE(alice.Output().find("call ended\npocketcall 1: calling 2"), std::string::npos) << alice.Output();
  EXPECT_EQ(std::regex_search(bob.Output(), std::regex("answering 1")), true) << bob.Output();

  double pitch = 0, rms = 0;
  Heard(bobHeard, pitch, rms);
  EXPECT_NEAR(pitch, 110, 10);
  EXPECT_GT(rms, 500);
  Heard(aliceHeard, pitch, rms);
  EXPECT_NEAR(pitch, 220, 15);
  EXPECT_GT(rms, 500);

  ChildProcess watcher(Client("alice", aliceVoice, aliceHeard, FreeMediaPorts(), port,
                              {"--monitor", std::to_string(Fakes::kCamUserId), "--at", "3400:close"}),
                       Scratch() + "/watcher.out");
  EXPECT_EQ(watcher.Wait(kRunMs), 0) << watcher.Output();
  const std::string watched = watcher.Output();
  EXPECT_NE(watched.find("pictures"), std::string::npos) << watched;
  ASSERT_TRUE(std::regex_search(watched, match,
                                std::regex("Playing \\[ *[0-9]+\\.[0-9] kBit/s, *([0-9]+)\\.([0-9]) fps\\]")))
      << watched;
  EXPECT_GT(std::stoi(match[1]) * 10 + std::stoi(match[2]), 0);
  server.Stop(kStartMs);
}

}  // namespace
}  // namespace PocketLite
