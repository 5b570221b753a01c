// The fakes as programs that run for days, tried as a hostile client would, all within a 1 GB
// address-space limit. The HTTP fakes (fakeweb, fakevideomail): after the largest requests they
// take, one after another and 60 at once, each answers every one of them, holds no more memory
// than its bounds (and gives back what the bodies took), spends no processor time while idle,
// still holds its 64 connections at once, and serves a newcomer while they, or 64 clients that
// read none of the longest answer, hold every place. The messaging fake (fakemsgserver) holds
// 64 links at once, logged in or silent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "platform/core/Clock.h"
#include "tests/fakes/LoopbackServer.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "tests/fakes/http/testing/RawHttpClient.h"
#include "pocketlite/Link/LinkKey.h"
#include "tests/fakes/linkinbox/LinkListener.h"
#include "tests/fakes/msgserver/SignalClient.h"
#include "tests/support/LoopbackListener.h"

namespace Fakes {
namespace {

using namespace Fakes::Testing;

// Instrumented builds reserve terabytes of address space for their shadow memory and keep freed
// memory in quarantine: the address-space limit and the resident bound apply to plain builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

constexpr rlim_t kAddressSpaceLimit = rlim_t{1} << 30;
constexpr uint32_t kStartMs = 20000;
// The idle window, and the processor time a program may spend in it (a few scheduler ticks).
constexpr uint32_t kIdleWindowMs = 600;
constexpr long kIdleCpuMs = 60;
// What a fake may keep resident after its largest requests: its kept records and clips with room
// for its allocator, well below one more record's worth of clips.
constexpr long kResidentBoundKb = 200 * 1024;

// User and system time the process has spent, in milliseconds (-1 when it cannot be read).
long CpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  long user = 0, system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::atol(field.c_str());
    if (i == 15) system = std::atol(field.c_str());
  }
  return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

struct FakeProgram {
  const char* name;
  std::vector<std::string> args;  // "{port}" stands for the port it is to listen on
  const char* ready;              // printed once it listens
  // Its largest requests: `count` POSTs of the longest body to `target` (with its number after
  // it when `numbered`), each answered `status`; the program prints `shown` for each when it
  // prints requests.
  std::string target;
  bool numbered;
  int count;
  int status;
  const char* shown;
  // A request it answers `answered` once it is no longer full.
  std::string plain;
  int answered;
  // The request of its longest answer.
  std::string largestAnswer;
};

// The largest uploads sent at once, each from an address of its own.
constexpr size_t kUploadsAtOnce = 60;
// What a fake may hold resident while they come: the bodies in flight within their total, the
// kept clips, and room for the allocator and the answers going out.
constexpr long kResidentAtOnceBoundKb = 320 * 1024;

// Tries the request from 127.0.0.1 until it is answered `status`, within waitMs.
bool ServedWithin(uint16_t port, const std::string& request, int status, uint32_t waitMs) {
  for (uint64_t end = platform::NowMs() + waitMs; platform::NowMs() < end; platform::SleepMs(20))
    if (IsStatus(Exchange(port, request), status)) return true;
  return false;
}

TEST(FakeProgramsTest, AfterTheLargestRequestsEachFakeStaysSmallIdleAndHoldsAllItsConnections) {
#if defined(__SANITIZE_THREAD__)
  // The programs' threads are checked through the server's own suite; under the thread checker
  // each 16 MB request here takes seconds.
  GTEST_SKIP() << "the largest requests are too slow under the thread checker";
#endif
  const FakeProgram programs[] = {
      {"fakeweb",
       {FAKEWEB_PROGRAM, "{port}"},
       "fakeweb: public web pages at",
       "/upload?name=clip",
       true,
       20,
       200,
       nullptr,
       Get("/upload?name=clip19"),
       200,
       Get("/upload?name=clip19")},
      {"fakevideomail",
       {FAKEVIDEOMAIL_PROGRAM, "--port", "{port}"},
       "fakevideomail: m2",
       "/translator",
       false,
       4,
       400,
       "fakevideomail: POST /translator",
       Get("/mail/m1.zvt"),
       200,
       Get("/vmail/service?Get?uinTo=12&uid=m2")},
  };
  const std::string body(FakeHttpServer::kMaxRequestBody, 'u');
  for (const FakeProgram& p : programs) {
    SCOPED_TRACE(p.name);
    // Started again on another port when another socket took the one found free first.
    std::unique_ptr<DeskViewer::Testing::ChildProcess> started;
    const uint16_t port = ::Testing::StartOnFreePortPair([&](uint16_t free) {
      std::vector<std::string> args = p.args;
      for (std::string& a : args)
        if (a == "{port}") a = std::to_string(free);
      started.reset();
      started =
          std::make_unique<DeskViewer::Testing::ChildProcess>(args, ::testing::TempDir() + p.name + ".out");
      const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
      return started->Started() &&
             (kInstrumented || prlimit(started->Pid(), RLIMIT_AS, &limit, nullptr) == 0) &&
             started->WaitForOutput(p.ready, kStartMs);
    });
    ASSERT_NE(port, 0) << (started ? started->Output() : "");
    DeskViewer::Testing::ChildProcess& program = *started;

    for (int i = 0; i < p.count; ++i) {
      const std::string target = p.numbered ? p.target + std::to_string(i) : p.target;
      const std::string answer = Exchange(port, PostHead(target, body.size()) + body);
      ASSERT_TRUE(IsStatus(answer, p.status)) << "request " << i << ": " << answer.substr(0, 60);
    }
    if (p.shown) {
      for (uint64_t end = platform::NowMs() + kAnswerWaitMs;
           Count(program.Output(), p.shown) < static_cast<size_t>(p.count) && platform::NowMs() < end;)
        platform::SleepMs(20);
      EXPECT_EQ(Count(program.Output(), p.shown), static_cast<size_t>(p.count)) << "each request is shown";
    }

    const long cpuBefore = CpuMs(program.Pid());
    platform::SleepMs(kIdleWindowMs);
    const long cpuAfter = CpuMs(program.Pid());
    ASSERT_GE(cpuBefore, 0);
    EXPECT_LE(cpuAfter - cpuBefore, kIdleCpuMs) << "processor time spent idle, in " << kIdleWindowMs << " ms";
    if (!kInstrumented) {
      EXPECT_LE(ResidentKb(program.Pid()), kResidentBoundKb);
    }

    // The largest requests all at once, each from an address of its own: the bodies in flight
    // have a total, so each is answered (taken, or refused for want of room), and the memory
    // they took is given back once they have gone.
    {
      std::vector<std::thread> senders;
      std::atomic<int> answered{0};
      std::atomic<long> peakKb{0};
      for (size_t i = 0; i < kUploadsAtOnce; ++i)
        senders.emplace_back([&, i] {
          // Under the name of the last one sent before, which stays the one the fake serves.
          const std::string target = p.numbered ? p.target + std::to_string(p.count - 1) : p.target;
          const std::string answer = Exchange(port, PostHead(target, body.size()) + body, PeerAddress(i));
          if (IsStatus(answer, p.status) || IsStatus(answer, 503)) ++answered;
        });
      std::atomic<bool> sending{true};
      std::thread watch([&] {
        while (sending) {
          peakKb = std::max(peakKb.load(), ResidentKb(program.Pid()));
          platform::SleepMs(20);
        }
      });
      for (std::thread& t : senders) t.join();
      sending = false;
      watch.join();
      EXPECT_EQ(answered.load(), static_cast<int>(kUploadsAtOnce)) << "uploads at once answered";
      if (!kInstrumented) {
        EXPECT_LE(peakKb.load(), kResidentAtOnceBoundKb) << "resident while the uploads came";
        EXPECT_LE(ResidentKb(program.Pid()), kResidentBoundKb) << "resident after the uploads at once";
      }
      std::printf("%s: %zu uploads of %zu MB at once: %ld MB resident at most, %ld MB after\n", p.name,
                  kUploadsAtOnce, body.size() >> 20, peakKb.load() / 1024, ResidentKb(program.Pid()) / 1024);
    }

    // Each connection announces the longest body and sends a little of it, each from an address
    // of its own: a thread each, and no more memory than what has arrived. A newcomer from an
    // address holding nothing is served all the same: once they have been idle long enough, the
    // one that did least gives way to it, and no other.
    std::vector<int> held;
    for (size_t i = 0; i < LoopbackServer::kMaxConnections; ++i) {
      const int fd = Connect(port, PeerAddress(i));
      ASSERT_GE(fd, 0);
      held.push_back(fd);
      ASSERT_TRUE(SendText(fd, PostHead(p.target, body.size()) + body.substr(0, 1024)));
    }
    EXPECT_TRUE(ServedWithin(port, p.plain, p.answered, kAnswerWaitMs)) << "a newcomer among idle holders";
    EXPECT_EQ(CloseCountingEnded(held), 1u) << "holders closed for the one newcomer";
    EXPECT_TRUE(ServedWithin(port, p.plain, p.answered, kAnswerWaitMs)) << "served again once the held connections went";

    // Clients that ask for the largest answer and read none of it hold their places no longer
    // than the others: a newcomer is served, and each is let go within the answer's bounds.
    std::vector<int> notReading;
    for (size_t i = 0; i < LoopbackServer::kMaxConnections; ++i) {
      const int fd = ConnectNotReading(port, PeerAddress(i));
      ASSERT_GE(fd, 0);
      notReading.push_back(fd);
      ASSERT_TRUE(SendText(fd, p.largestAnswer));
    }
    const uint64_t start = platform::NowMs();
    EXPECT_TRUE(ServedWithin(port, p.plain, p.answered, kAnswerWaitMs)) << "a newcomer among clients not reading";
    std::printf("%s: a newcomer among %zu clients not reading served after %llu ms\n", p.name,
                LoopbackServer::kMaxConnections, static_cast<unsigned long long>(platform::NowMs() - start));
    for (int fd : notReading) close(fd);
    EXPECT_EQ(program.Stop(kStartMs), 0) << program.Output();
  }
}

// The messaging fake holds 64 connections at once: half log in and are each answered, half
// connect from another address and stay silent (as a peer may until its first bytes' deadline,
// holding no thread meanwhile), and none may be dropped for want of room.
TEST(FakeProgramsTest, TheMessagingFakeHoldsItsLinksLoggedInOrSilent) {
  constexpr uint32_t kLinks = 64;
  constexpr uint32_t kLoggedIn = kLinks / 2;
  const std::string users = ::testing::TempDir() + "msgusers.txt";
  {
    std::ofstream file(users);
    for (uint32_t id = 1; id <= kLoggedIn; ++id)
      file << "id=\"" << id << "\" email=\"u" << id << "@example.com\" password=\"p" << id << "\"\n";
  }
  std::unique_ptr<DeskViewer::Testing::ChildProcess> started;
  const uint16_t port = ::Testing::StartOnFreePortPair([&](uint16_t free) {
    started.reset();
    started = std::make_unique<DeskViewer::Testing::ChildProcess>(
        std::vector<std::string>{FAKEMSGSERVER_PROGRAM, "--port", std::to_string(free), "--users", users},
        ::testing::TempDir() + "fakemsgserver.out");
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    return started->Started() &&
           (kInstrumented || prlimit(started->Pid(), RLIMIT_AS, &limit, nullptr) == 0) &&
           started->WaitForOutput("fakemsgserver: messaging server at", kStartMs);
  });
  ASSERT_NE(port, 0) << (started ? started->Output() : "");
  DeskViewer::Testing::ChildProcess& program = *started;

  std::vector<int> silent;
  for (uint32_t i = 0; i < kLinks - kLoggedIn; ++i) {
    const int fd = Connect(port, PeerAddress(0));
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  std::vector<std::unique_ptr<SignalClient>> clients;
  for (uint32_t id = 1; id <= kLoggedIn; ++id) {
    auto client = std::make_unique<SignalClient>();
    ASSERT_TRUE(client->Connect(port)) << "link " << id;
    ASSERT_EQ(client->Login("u" + std::to_string(id) + "@example.com", "p" + std::to_string(id)), id)
        << "link " << id << ": " << program.Output();
    clients.push_back(std::move(client));
  }
  // Each logged-in link is still answered, and a text crosses from the first to the last.
  for (uint32_t id = 1; id <= kLoggedIn; ++id) {
    clients[id - 1]->Send(DetailsRequest(id));
    EXPECT_NE(clients[id - 1]->Expect(PocketLite::kMsgDetails), nullptr) << "link " << id;
  }
  clients.front()->Send(TextMessage(1, kLoggedIn, "all held"));
  const auto text = clients.back()->Expect(PocketLite::kMsgText);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(PocketLite::TextField::Text), "all held");
  EXPECT_EQ(CloseCountingEnded(silent), 0u) << "silent links dropped while the others were held";
  clients.clear();
  EXPECT_EQ(program.Stop(kStartMs), 0) << program.Output();
}

long ThreadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

// One case of a fake given a secret: the variable's assignment ("" leaves it unset; line ends
// and all), the options, and what comes of it.
struct SecretCase {
  const char* name;
  std::string env;
  std::vector<std::string> options;
  int code;  // -1: it serves
  std::string says;
  bool warned;
};

// Runs each case through a shell: args() then the case's options, `variable` unset unless the
// case sets it, standard input read from `input`. A case that serves is handed to serves() with
// the program's output once it says `ready`, then stopped; one that ends must end with its code
// and say what it says. The warning is said exactly when the secret was on the command line.
void RunSecretCases(const std::string& folder, const char* variable,
                    const std::function<std::vector<std::string>(uint16_t port)>& args, const std::string& input,
                    const std::vector<SecretCase>& cases, const char* ready,
                    const std::function<void(const std::string&)>& serves) {
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DeskViewer::Testing::ChildProcess> program;
    // A program told a port may find it taken by another socket before it binds it: it is then
    // started again on a fresh one.
    const uint16_t port = ::Testing::StartOnFreePortPair([&](uint16_t free) {
      std::string command = std::string("exec /usr/bin/env -u ") + variable + " ";
      if (!c.env.empty()) command += "\"$SECRET_CASE\" ";
      for (const std::string& arg : args(free)) command += " '" + arg + "'";
      for (const std::string& option : c.options) command += " '" + option + "'";
      command += " <'" + input + "'";
      // The assignment reaches the program through the shell's own environment, line ends and all.
      setenv("SECRET_CASE", c.env.c_str(), 1);
      program.reset();
      program = std::make_unique<DeskViewer::Testing::ChildProcess>(
          std::vector<std::string>{"/bin/sh", "-c", command}, folder + "/out.txt", folder + "/err.txt");
      unsetenv("SECRET_CASE");
      if (c.code >= 0 || !program->Started() || program->WaitForOutput(ready, kStartMs)) return true;
      return program->ErrorOutput().find("cannot listen") == std::string::npos;
    });
    ASSERT_NE(port, 0) << program->ErrorOutput();
    ASSERT_TRUE(program->Started());
    if (c.code >= 0) {
      EXPECT_EQ(program->Wait(kStartMs), c.code) << program->ErrorOutput();
      EXPECT_NE(program->ErrorOutput().find(c.says), std::string::npos) << program->ErrorOutput();
    } else {
      ASSERT_TRUE(program->WaitForOutput(ready, kStartMs)) << program->ErrorOutput();
      serves(program->Output());
      EXPECT_EQ(program->Stop(kStartMs), 0);
    }
    EXPECT_EQ(program->ErrorOutput().find("shows in the process list") != std::string::npos, c.warned)
        << program->ErrorOutput();
  }
}

// The messaging fake takes its link key out of the process list: from --key-file (standard input
// with "-") or FAKEMSGSERVER_KEY; "--key HEX" still works, warned about. A login under that key
// (not the default every installation shares) is served; a key that is no key, or a key file that
// cannot be read, is a usage error that names where it came from and never shows the key.
TEST(FakeProgramsTest, TheMessagingFakeTakesItsKeyFromTheEnvironmentOrAFile) {
  const std::string kKey = "00112233445566778899aabbccddeeff";
  PocketLite::LinkKey key{};
  ASSERT_TRUE(PocketLite::ParseLinkKey(kKey, key));
  const std::string folder = ::testing::TempDir() + "fakemsgserver-key";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/root");
  const std::string users = folder + "/users.txt", keyFile = folder + "/key.txt", input = folder + "/input.txt";
  std::ofstream(users) << "id=\"1\" email=\"u1@example.com\" password=\"p1\"\n";
  std::ofstream(keyFile) << kKey << "\n";
  std::ofstream(input) << kKey << "\n";
  const std::string badKey = "not-a-key-0123";
  const std::vector<SecretCase> cases = {
      {"environment", "FAKEMSGSERVER_KEY=" + kKey, {}, -1, "", false},
      {"file over environment", "FAKEMSGSERVER_KEY=" + badKey, {"--key-file", keyFile}, -1, "", false},
      {"standard input", "", {"--key-file", "-"}, -1, "", false},
      {"command line", "FAKEMSGSERVER_KEY=" + badKey, {"--key", kKey}, -1, "", true},
      {"unreadable file", "", {"--key-file", folder + "/missing"}, 2,
       "cannot read the key file " + folder + "/missing: No such file or directory", false},
      // Last, so that what it said is left to read below.
      {"no key", "FAKEMSGSERVER_KEY=" + badKey, {}, 2, "the key in FAKEMSGSERVER_KEY is not 32 hexadecimal digits",
       false},
  };
  RunSecretCases(
      folder, "FAKEMSGSERVER_KEY",
      [&](uint16_t) {
        return std::vector<std::string>{"TARVO_ROOT=" + folder + "/root", FAKEMSGSERVER_PROGRAM, "--port", "0",
                                        "--users", users};
      },
      input, cases, "messaging server at ",
      [&](const std::string& said) {
        const size_t colon = said.find(':', said.find("messaging server at "));
        SignalClient client(key);
        ASSERT_TRUE(client.Connect(static_cast<uint16_t>(std::atoi(said.c_str() + colon + 1)))) << said;
        EXPECT_EQ(client.Login("u1@example.com", "p1"), 1u) << "the login went under the key given";
      });
  std::ifstream errors(folder + "/err.txt");
  const std::string said((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said.find(badKey), std::string::npos) << "the key is not shown";
}

// The web pages' fake takes the accounts it accepts out of the process list: from --users-file
// (standard input with "-") or FAKEWEB_USERS, one NAME:PASSWORD[:SESSIONID] a line; "--user" still
// works, warned about. Only those accounts log in; a file that cannot be read or an account
// without its password is a usage error.
TEST(FakeProgramsTest, TheWebFakeTakesItsAccountsFromTheEnvironmentOrAFile) {
  const std::string folder = ::testing::TempDir() + "fakeweb-users";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string usersFile = folder + "/users.txt", input = folder + "/input.txt";
  std::ofstream(usersFile) << "ann:right:S-7\r\n\nbob:other\n";
  std::ofstream(input) << "ann:right:S-7\n";
  const std::vector<SecretCase> cases = {
      {"environment", "FAKEWEB_USERS=ann:right:S-7\nbob:other", {}, -1, "", false},
      {"file over environment", "FAKEWEB_USERS=ann:wrong", {"--users-file", usersFile}, -1, "", false},
      {"standard input", "", {"--users-file", "-"}, -1, "", false},
      {"command line", "FAKEWEB_USERS=ann:wrong", {"--user", "ann:right:S-7"}, -1, "", true},
      {"unreadable file", "", {"--users-file", folder + "/missing"}, 2,
       "cannot read the users file " + folder + "/missing: No such file or directory", false},
      {"no password", "FAKEWEB_USERS=ann", {}, 2, "an account is NAME:PASSWORD[:SESSIONID]", false},
      // Accounts asked for but none given (an unset variable in a script) never mean "every
      // login accepted".
      {"empty file name", "FAKEWEB_USERS=ann:right", {"--users-file", ""}, 2, "--users-file takes a file name", false},
      {"empty file", "", {"--users-file", folder + "/empty.txt"}, 2, "holds no account", false},
      {"empty variable", "FAKEWEB_USERS=", {}, 2, "FAKEWEB_USERS is set but holds no account", false},
  };
  std::ofstream(folder + "/empty.txt").flush();
  uint16_t port = 0;
  RunSecretCases(
      folder, "FAKEWEB_USERS",
      [&](uint16_t free) {
        port = free;
        return std::vector<std::string>{FAKEWEB_PROGRAM, std::to_string(port)};
      },
      input, cases, "fakeweb: public web pages",
      [&](const std::string&) {
        EXPECT_NE(BodyOf(Exchange(port, Get("/event.aspx?UN=ann&PWD=right"))).find("sessionid=\"S-7\""),
                  std::string::npos);
        EXPECT_NE(BodyOf(Exchange(port, Get("/event.aspx?UN=ann&PWD=wrong"))).find("result=\"0\""),
                  std::string::npos)
            << "only the accounts given log in";
      });
}

// One address crowds the messaging fake with 300 connections that say nothing and another with
// 300 that start a login and stop: the silent ones hold no thread and few places, the others at
// most a link's three threads each for the few links one address may hold, and a login from a
// third address is served as soon as the crowd's waiters count as places it may take. A users file that is a folder is refused with its path and
// the reason, and the program ends 1 rather than serve with no users.
TEST(FakeProgramsTest, TheMessagingFakeServesLoginsWhileOneAddressCrowdsIt) {
  constexpr size_t kCrowd = 300;
  // The program's own threads, the webcam's among them, and a logged-in link's.
  constexpr long kOwnThreads = 16;
  const std::string users = ::testing::TempDir() + "crowdusers.txt";
  {
    std::ofstream file(users);
    file << "id=\"1\" email=\"u1@example.com\" password=\"p1\"\n";
  }
  {
    DeskViewer::Testing::ChildProcess folder(
        {FAKEMSGSERVER_PROGRAM, "--port", "0", "--users", ::testing::TempDir()},
        ::testing::TempDir() + "fakemsgserver-folder.out");
    ASSERT_TRUE(folder.Started());
    EXPECT_EQ(folder.Wait(kStartMs), 1) << folder.Output();
    EXPECT_NE(folder.Output().find(::testing::TempDir() + ": Is a directory"), std::string::npos) << folder.Output();
  }
  DeskViewer::Testing::ChildProcess program({FAKEMSGSERVER_PROGRAM, "--port", "0", "--users", users},
                                            ::testing::TempDir() + "fakemsgserver-crowd.out");
  ASSERT_TRUE(program.Started());
  if (!kInstrumented) {
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    ASSERT_EQ(prlimit(program.Pid(), RLIMIT_AS, &limit, nullptr), 0);
  }
  // It listens on a port of its own choosing and says which.
  ASSERT_TRUE(program.WaitForOutput("fakemsgserver: messaging server at", kStartMs)) << program.Output();
  const std::string said = program.Output();
  const uint16_t port = static_cast<uint16_t>(
      std::atoi(said.c_str() + said.find(':', said.find("messaging server at ")) + 1));
  ASSERT_NE(port, 0) << said;
  const std::string loginStart = AllButItsLastByte(PocketLite::DefaultLinkKey(), LoginRequest("u1@example.com", "p1"));
  std::vector<int> crowd;
  for (size_t i = 0; i < 2 * kCrowd; ++i) {
    const bool starts = i >= kCrowd;
    const int fd = Connect(port, starts ? 3 : 2);
    ASSERT_GE(fd, 0);
    if (starts) {
      ASSERT_TRUE(SendText(fd, loginStart));
    }
    crowd.push_back(fd);
  }
  // The threads are counted once the program has dealt with the whole crowd: it has ended every
  // connection it keeps no place for (those past the waiting room and the address's links).
  const size_t kept = std::min(kCrowd, kWaitingTotal) + kLinksPerAddress;
  const uint64_t by = platform::NowMs() + kStartMs;
  while (CountEnded(crowd) < 2 * kCrowd - kept && platform::NowMs() < by) platform::SleepMs(10);
  ASSERT_GE(CountEnded(crowd), 2 * kCrowd - kept) << "the program did not deal with the crowd";
  const long threads = ThreadsOf(program.Pid());
  EXPECT_LE(threads, kOwnThreads + 3 * static_cast<long>(kLinksPerAddress));
  const uint64_t start = platform::NowMs();
  EXPECT_EQ(LoginWhenServed(port, "u1@example.com", "p1", kStartMs), 1u) << program.Output();
  std::printf("fakemsgserver: %zu silent connections and %zu that start a login: %ld threads; a login from "
              "another address took %llu ms\n",
              kCrowd, kCrowd, threads, static_cast<unsigned long long>(platform::NowMs() - start));
  const size_t ended = CloseCountingEnded(crowd);
  // The silent ones wait while the room has places; of those that started, a few links stay.
  EXPECT_LE(2 * kCrowd - ended, std::min(kCrowd, kWaitingTotal) + kLinksPerAddress) << "connections of the crowd held";
  EXPECT_EQ(program.Stop(kStartMs), 0) << program.Output();
}

}  // namespace
}  // namespace Fakes
