// The fakes as programs that run for days, tried as a hostile client would, all within a 1 GB
// address-space limit. The HTTP fakes (fakeweb, fakevideomail): after the largest requests they
// take, each answers every one of them, holds no more memory than its bounds, spends no
// processor time while idle, and still holds its 64 connections at once. The messaging fake
// (fakemsgserver) holds 64 links at once, logged in or silent.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deskviewer/tests/ChildProcess.h"
#include "platform/core/Clock.h"
#include "tests/fakes/LoopbackServer.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "tests/fakes/http/testing/RawHttpClient.h"
#include "tests/fakes/msgserver/SignalClient.h"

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

// Closes the connections and tells how many of them the server had already answered or ended:
// a connection it still holds has nothing to read.
size_t CloseCountingEnded(const std::vector<int>& connections) {
  size_t ended = 0;
  for (int fd : connections) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) == 1) ++ended;
    close(fd);
  }
  return ended;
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
};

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
       200},
      {"fakevideomail",
       {FAKEVIDEOMAIL_PROGRAM, "--port", "{port}"},
       "fakevideomail: m2",
       "/translator",
       false,
       4,
       400,
       "fakevideomail: POST /translator",
       Get("/mail/m1.zvt"),
       200},
  };
  const std::string body(FakeHttpServer::kMaxRequestBody, 'u');
  for (const FakeProgram& p : programs) {
    SCOPED_TRACE(p.name);
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    std::vector<std::string> args = p.args;
    for (std::string& a : args)
      if (a == "{port}") a = std::to_string(port);
    DeskViewer::Testing::ChildProcess program(args, ::testing::TempDir() + p.name + ".out");
    ASSERT_TRUE(program.Started());
    if (!kInstrumented) {
      const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
      ASSERT_EQ(prlimit(program.Pid(), RLIMIT_AS, &limit, nullptr), 0);
    }
    ASSERT_TRUE(program.WaitForOutput(p.ready, kStartMs)) << program.Output();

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

    // Each connection announces the longest body and sends a little of it: a thread each, and
    // no more memory than what has arrived.
    std::vector<int> held;
    for (size_t i = 0; i < LoopbackServer::kMaxConnections; ++i) {
      const int fd = Connect(port);
      ASSERT_GE(fd, 0);
      held.push_back(fd);
      ASSERT_TRUE(SendText(fd, PostHead(p.target, body.size()) + body.substr(0, 1024)));
    }
    // Accepted after the others, so by its answer each of them has a thread or was refused.
    EXPECT_TRUE(IsStatus(Exchange(port, p.plain), 503)) << "the 65th connection is one too many";
    EXPECT_EQ(CloseCountingEnded(held), 0u) << "connections refused or ended while the others were held";
    bool answered = false;
    for (uint64_t end = platform::NowMs() + kAnswerWaitMs; !answered && platform::NowMs() < end;) {
      answered = IsStatus(Exchange(port, p.plain), p.answered);
      if (!answered) platform::SleepMs(20);
    }
    EXPECT_TRUE(answered) << "served again once the held connections went";
    EXPECT_EQ(program.Stop(kStartMs), 0) << program.Output();
  }
}

// Every link the messaging fake accepts runs on three threads of its own at once, whether its peer
// has said anything or not: half the links log in and are each answered, half connect and stay
// silent (as a peer does until its login deadline), and none may be dropped for want of room.
TEST(FakeProgramsTest, TheMessagingFakeHoldsItsLinksLoggedInOrSilent) {
  constexpr uint32_t kLinks = 64;
  constexpr uint32_t kLoggedIn = kLinks / 2;
  const std::string users = ::testing::TempDir() + "msgusers.txt";
  {
    std::ofstream file(users);
    for (uint32_t id = 1; id <= kLoggedIn; ++id)
      file << "id=\"" << id << "\" email=\"u" << id << "@example.com\" password=\"p" << id << "\"\n";
  }
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  DeskViewer::Testing::ChildProcess program(
      {FAKEMSGSERVER_PROGRAM, "--port", std::to_string(port), "--users", users},
      ::testing::TempDir() + "fakemsgserver.out");
  ASSERT_TRUE(program.Started());
  if (!kInstrumented) {
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    ASSERT_EQ(prlimit(program.Pid(), RLIMIT_AS, &limit, nullptr), 0);
  }
  ASSERT_TRUE(program.WaitForOutput("fakemsgserver: messaging server at", kStartMs)) << program.Output();

  std::vector<int> silent;
  for (uint32_t i = 0; i < kLinks - kLoggedIn; ++i) {
    const int fd = Connect(port);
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

}  // namespace
}  // namespace Fakes
