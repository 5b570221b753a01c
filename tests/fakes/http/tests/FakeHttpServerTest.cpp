// The HTTP fake as the main job runs it (fakeweb) and as fakevideomail runs it: for days, under
// whatever connects. Its threads, memory and request record stay bounded however many
// connections come and go, an oversized request head or body is refused, a client that trickles
// its head is cut off, and a connection it cannot take (too many at once, or no descriptor left)
// is refused while the server goes on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/testing/DescriptorsUsedUp.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "tests/fakes/http/testing/RawHttpClient.h"

namespace Fakes {
namespace {

using namespace Fakes::Testing;

constexpr int kWaitMs = kAnswerWaitMs;
// A head deadline no test reaches, and one a trickling head soon passes.
constexpr uint32_t kNeverMs = 600000;
constexpr uint32_t kShortHeadDeadlineMs = 300;

// Connects, sends the start of a request and goes.
bool SendAndLeave(uint16_t port, const std::string& start) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  const bool sent = SendText(fd, start);
  close(fd);
  return sent;
}

// The process as /proc shows it.
struct ProcessState {
  long threads = 0;
  long maps = 0;
  long virtualKb = 0;
  long residentKb = 0;
};

ProcessState Now() {
  ProcessState state;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) state.threads = std::atol(line.c_str() + 8);
    if (line.rfind("VmSize:", 0) == 0) state.virtualKb = std::atol(line.c_str() + 7);
    if (line.rfind("VmRSS:", 0) == 0) state.residentKb = std::atol(line.c_str() + 6);
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) ++state.maps;
  return state;
}

// The process's threads once the server's connection threads have ended (bounded wait).
long SettledThreads(long expected) {
  long threads = Now().threads;
  for (int i = 0; i < kWaitMs / 10 && threads > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    threads = Now().threads;
  }
  return threads;
}

TEST(FakeHttpServerTest, ThousandsOfConnectionsLeaveThreadsMapsMemoryAndTheRecordFlat) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/page", FakeHttpResponse::Body(200, std::string(2000, 'p')));
  // The kinds of connection a long-running fake meets: plain requests, uploads, clients that go
  // without a word or in the middle of their head.
  auto connectionOfKind = [&](int i) {
    switch (i % 4) {
      case 0: return IsStatus(Exchange(server.Port(), Get("/page?n=" + std::to_string(i))), 200);
      case 1: {
        const std::string body(3000, 'u');
        return IsStatus(Exchange(server.Port(), "POST /up HTTP/1.0\r\nContent-Length: 3000\r\n\r\n" + body),
                        404);
      }
      case 2: return SendAndLeave(server.Port(), "");
      default: return SendAndLeave(server.Port(), "GET /half HTTP/1.0\r\nHost:");
    }
  };
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(connectionOfKind(i)) << i;
  const long threadsBefore = SettledThreads(0);
  const ProcessState before = Now();

  constexpr int kConnections = 2000;
  for (int i = 0; i < kConnections; ++i) ASSERT_TRUE(connectionOfKind(i)) << i;

  const long threads = SettledThreads(threadsBefore);
  const ProcessState after = Now();
  EXPECT_LE(threads, threadsBefore) << "every connection's thread ended";
  // A thread left unjoined keeps two mappings (its stack and guard page) for ever; the slack is
  // what the allocators (and a sanitizer's shadow memory) map as they go.
  EXPECT_LE(after.maps, before.maps + 256) << "ended threads' stacks are given back";
  EXPECT_LE(after.virtualKb, before.virtualKb + 256 * 1024);
  EXPECT_LE(after.residentKb, before.residentKb + 64 * 1024);

  const std::vector<FakeHttpRequest> received = server.Received();
  ASSERT_EQ(received.size(), FakeHttpServer::kKeptRequests) << "only the latest requests are kept";
  EXPECT_EQ(received.back().number, static_cast<uint64_t>((200 + kConnections) / 2));
  EXPECT_EQ(received.front().number, received.back().number - FakeHttpServer::kKeptRequests + 1);
  EXPECT_EQ(received.back().method, "POST");
  EXPECT_EQ(received.back().body, std::string(3000, 'u'));
}

TEST(FakeHttpServerTest, ARequestHeadOverTheLimitIsRefusedAndTheServerGoesOn) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  // A head of exactly `size` bytes: the request line, one long header and the blank line.
  auto headOfSize = [](size_t size) {
    const std::string start = "GET /page HTTP/1.0\r\nX-Filler: ";
    return start + std::string(size - start.size() - 4, 'f') + "\r\n\r\n";
  };
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"a head of the longest length", headOfSize(FakeHttpServer::kMaxRequestHead), 200},
      {"one byte longer", headOfSize(FakeHttpServer::kMaxRequestHead + 1), 431},
      {"200 KB of headers", headOfSize(200 * 1024), 431},
      {"a head that never ends", "GET /page HTTP/1.0\r\n" + std::string(300 * 1024, 'h'), 431},
  };
  for (const auto& c : cases) {
    const std::string answer = Exchange(server.Port(), c.request);
    EXPECT_TRUE(IsStatus(answer, c.status)) << c.what << ": " << answer.substr(0, 60);
    if (c.status == 200) {
      EXPECT_EQ(answer.substr(answer.size() - 4), "fine") << c.what;
    }
  }
  EXPECT_EQ(server.Requests(), 1) << "refused heads are not requests";
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page")), 200));
}

TEST(FakeHttpServerTest, ConnectionsBeyondTheBoundAreRefusedUntilOnesEnd) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/stall", FakeHttpResponse::Stall());
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  // Waiting on the server, the stalled connections are idle; none is old enough to give way.
  server.SetEvictableIdle(kWaitMs * 10);
  std::vector<int> stalled;
  for (size_t i = 0; i < Fakes::LoopbackServer::kMaxConnections; ++i) {
    const int fd = Connect(server.Port(), PeerAddress(i));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, Get("/stall")));
    stalled.push_back(fd);
  }
  for (int i = 0; i < kWaitMs / 10 && server.Requests() < static_cast<int>(stalled.size()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.Requests(), static_cast<int>(stalled.size()));

  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page")), 503))
      << "one more is refused at once, with an answer";
  server.ReleaseStalls();
  for (int fd : stalled) {
    EXPECT_TRUE(IsStatus(ReadAnswer(fd), 200));
    close(fd);
  }
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page")), 200)) << "served again once they ended";
}

// Clients that send their heads a byte at a time, each byte well within the wait for the next,
// take every connection; the server cuts each off at its head deadline, so a plain request is
// answered soon after (and, while they hold every connection, refused with an answer).
TEST(FakeHttpServerTest, TricklingClientsCannotKeepARequestFromBeingAnswered) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  // No trickler can be late before the first request below has been refused for want of room.
  server.SetHeadDeadline(kNeverMs);
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  std::vector<int> tricklers;
  for (size_t i = 0; i < Fakes::LoopbackServer::kMaxConnections; ++i) {
    const int fd = Connect(server.Port(), PeerAddress(i));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, "GET /page HTTP/1.0\r\n"));
    tricklers.push_back(fd);
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (int fd : tricklers) send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // Accepted after the tricklers, which hold every connection by now.
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page")), 503));
  // Now the tricklers' heads are late within this deadline; a whole request sent at once is not.
  server.SetHeadDeadline(kShortHeadDeadlineMs);
  bool answered = false;
  for (int i = 0; i < kWaitMs / 50 && !answered; ++i) {
    answered = IsStatus(Exchange(server.Port(), Get("/page")), 200);
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(answered) << "tricklers kept every connection";
  trickling = false;
  trickle.join();
  for (int fd : tricklers) {
    EXPECT_TRUE(IsStatus(ReadAnswer(fd), 408));
    close(fd);
  }
}

// Two addresses whose 64 connections trickle header bytes, each well within the wait for the
// next, hold every place; a trickle is no use of a place, so a request from a third address takes
// one of theirs at once.
TEST(FakeHttpServerTest, TwoTricklingAddressesCannotKeepAThirdOut) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  std::vector<int> tricklers;
  for (size_t i = 0; i < Fakes::LoopbackServer::kMaxConnections; ++i) {
    const int fd = Connect(server.Port(), PeerAddress(i % 2));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, "GET /page HTTP/1.0\r\n"));
    tricklers.push_back(fd);
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (int fd : tricklers) send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page"), PeerAddress(7)), 200));
  EXPECT_EQ(server.GivenWay(), 1u);
  trickling = false;
  trickle.join();
  for (int fd : tricklers) close(fd);
}

// A client whose head came in whole but whose body trickles is cut off at the body's deadline
// with 408, however long it could go on sending a byte within each read's wait.
TEST(FakeHttpServerTest, ABodyThatTricklesIsCutOffAtItsDeadline) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.SetBodyDeadline(300);
  server.Serve("/upload", FakeHttpResponse::Body(200, "taken"));
  const int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendText(fd, "POST /upload HTTP/1.0\r\nContent-Length: 100000\r\n\r\n"));
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    for (int i = 0; i < kWaitMs / 50 && trickling; ++i) {
      send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const std::string answer = ReadAnswer(fd);
  trickling = false;
  trickle.join();
  close(fd);
  EXPECT_TRUE(IsStatus(answer, 408)) << answer.substr(0, 60);
  EXPECT_TRUE(
      IsStatus(Exchange(server.Port(), "POST /upload HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"), 200));
}

// A body announced beyond the bound is refused before it is read, so that large uploads on many
// connections cannot take the process's memory; a request whose handling fails (here, no memory)
// ends alone. The server goes on serving either way.
TEST(FakeHttpServerTest, AnOversizedBodyIsRefusedAndNoFailedRequestEndsTheServer) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  server.ServeWith("/fails", [](const FakeHttpRequest&) -> FakeHttpResponse { throw std::bad_alloc(); });
  const std::string atBound(FakeHttpServer::kMaxRequestBody, 'b');
  const struct {
    const char* what;
    std::string request;
    int status;  // 0: closed without an answer
  } cases[] = {
      {"one byte over the bound, body not sent",
       "POST /page HTTP/1.0\r\nContent-Length: " + std::to_string(FakeHttpServer::kMaxRequestBody + 1) +
           "\r\n\r\n",
       413},
      {"60 MB announced, its start sent",
       "POST /page HTTP/1.0\r\nContent-Length: 62914560\r\n\r\n" + std::string(64 * 1024, 'x'), 413},
      {"a length no integer holds", "POST /page HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       413},
      {"a body of the longest length",
       "POST /page HTTP/1.0\r\nContent-Length: " + std::to_string(atBound.size()) + "\r\n\r\n" + atBound,
       200},
      {"a handler out of memory", Get("/fails"), 0},
  };
  for (const auto& c : cases) {
    const std::string answer = Exchange(server.Port(), c.request);
    if (c.status == 0)
      EXPECT_EQ(answer, "") << c.what;
    else
      EXPECT_TRUE(IsStatus(answer, c.status)) << c.what << ": " << answer.substr(0, 60);
  }
  const std::vector<FakeHttpRequest> received = server.Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().path, "/fails");
  EXPECT_EQ(received[received.size() - 2].body.size(), atBound.size())
      << "the body at the bound is read whole";
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page")), 200));
}

// A body the server would not read as sent (in a transfer coding, or behind a length that is no
// number) is refused, never handed on as an empty body and answered as a success; so is a head
// that another server on the way could read with another length than this one.
TEST(FakeHttpServerTest, ABodyTheServerCannotReadIsRefusedNotTakenForNone) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/upload", FakeHttpResponse::Body(200, "taken"));
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"a chunked body", "POST /upload HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       411},
      {"a coding beside a length",
       "POST /upload HTTP/1.0\r\nContent-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\nhello", 400},
      {"a coding after a length",
       "POST /upload HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"two different lengths, the first shorter",
       "POST /upload HTTP/1.0\r\nContent-Length: 3\r\ncontent-length: 5\r\n\r\nhello", 400},
      {"two different lengths, the first longer",
       "POST /upload HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 0\r\n\r\nhello", 400},
      {"the same length twice",
       "POST /upload HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 200},
      {"a length with letters", "POST /upload HTTP/1.0\r\nContent-Length: 5abc\r\n\r\nhello", 400},
      {"a negative length", "POST /upload HTTP/1.0\r\nContent-Length: -5\r\n\r\nhello", 400},
      {"a body by its length", PostHead("/upload", 5) + "hello", 200},
  };
  for (const auto& c : cases) {
    const std::string answer = Exchange(server.Port(), c.request);
    EXPECT_TRUE(IsStatus(answer, c.status)) << c.what << ": " << answer.substr(0, 60);
  }
  const std::vector<FakeHttpRequest> received = server.Received();
  ASSERT_EQ(received.size(), 2u) << "only the bodies read whole were handed on";
  for (const FakeHttpRequest& request : received) EXPECT_EQ(request.body, "hello");
}

// A head two readers could take two ways (where its lines end, which header a line belongs to,
// which of two lengths holds) is refused whole, never read one of those ways. Each case is also
// sent to a running server: a refused one reaches no handler.
TEST(FakeHttpServerTest, AnAmbiguousHeadIsRefused) {
  const std::string post = "POST /upload HTTP/1.0\r\n";
  const std::string bad = "POST /upload HTTP/1.0\r\nContent-Length: 4\r\n";
  const struct {
    const char* what;
    std::string head;
    int verdict;
    unsigned long long length;
  } cases[] = {
      {"a plain GET", "GET /page?q=1 HTTP/1.0\r\nHost: here\r\n\r\n", kHeadAccepted, 0},
      {"a POST by its length", post + "Content-Length: 4\r\n\r\n", kHeadAccepted, 4},
      {"blanks around a value", post + "Content-Length: \t4 \r\n\r\n", kHeadAccepted, 4},
      {"the same length twice", post + "Content-Length: 4\r\ncontent-length: 4\r\n\r\n", kHeadAccepted, 4},
      {"a GET without a length", "GET / HTTP/1.1\r\n\r\n", kHeadAccepted, 0},
      {"a proxy's absolute target", "GET http://host/a?b HTTP/1.0\r\n\r\n", kHeadAccepted, 0},
      // Transfer codings and lengths together.
      {"an empty coding, then chunked, beside a length",
       post + "Transfer-Encoding:\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"an empty coding alone", post + "Transfer-Encoding: \r\n\r\n", kRefusedBadRequest, 0},
      {"chunked, identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n", kRefusedLengthRequired, 0},
      {"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\n", kRefusedLengthRequired, 0},
      {"a coding beside a length", bad + "Transfer-Encoding: chunked\r\n\r\n", kRefusedBadRequest, 0},
      {"an empty length, then a number", post + "Content-Length:\r\nContent-Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a number, then an empty length", bad + "Content-Length:\r\n\r\n", kRefusedBadRequest, 0},
      {"two different lengths", bad + "Content-Length: 5\r\n\r\n", kRefusedBadRequest, 0},
      {"a list of lengths", post + "Content-Length: 4, 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a signed length", post + "Content-Length: +4\r\n\r\n", kRefusedBadRequest, 0},
      {"a hexadecimal length", post + "Content-Length: 0x4\r\n\r\n", kRefusedBadRequest, 0},
      {"a POST without a length", post + "\r\n", kRefusedLengthRequired, 0},
      {"a PUT without a length", "PUT /upload HTTP/1.0\r\n\r\n", kRefusedLengthRequired, 0},
      // Where lines end and which header a line belongs to.
      {"a folded coding", post + "Transfer-Encoding:\r\n chunked\r\nContent-Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a folded length", "GET / HTTP/1.0\r\nX-A: b\r\n Content-Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a tab-folded line", "GET / HTTP/1.0\r\nX-A: b\r\n\tc\r\n\r\n", kRefusedBadRequest, 0},
      {"a header after a bare LF", "GET / HTTP/1.0\r\nX-A: b\nContent-Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a request line ended by a bare LF", "GET / HTTP/1.0\nContent-Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a bare CR inside a line", "GET / HTTP/1.0\r\nX-A: b\rContent-Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a head that ends with a bare LF", "GET / HTTP/1.0\r\nX-A: b\r\n\n\r\n\r\n", kRefusedBadRequest, 0},
      // What a header name may hold.
      {"a blank before the colon", post + "Content-Length : 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a tab before the colon", post + "Content-Length\t: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a NUL in a name", post + std::string("Content-Length\0X: 4\r\n\r\n", 23), kRefusedBadRequest, 0},
      {"a control character in a name", post + "Content\x01Length: 4\r\n\r\n", kRefusedBadRequest, 0},
      {"an empty name", "GET / HTTP/1.0\r\n: x\r\n\r\n", kRefusedBadRequest, 0},
      {"a line without a colon", "GET / HTTP/1.0\r\nContent-Length 4\r\n\r\n", kRefusedBadRequest, 0},
      {"a NUL in a value", std::string("GET / HTTP/1.0\r\nX-A: a\0b\r\n\r\n", 29), kRefusedBadRequest, 0},
      {"DEL in a value", "GET / HTTP/1.0\r\nX-A: a\x7f\r\n\r\n", kRefusedBadRequest, 0},
      // The request line.
      {"no version", "GET /\r\n\r\n", kRefusedBadRequest, 0},
      {"two blanks", "GET  / HTTP/1.0\r\n\r\n", kRefusedBadRequest, 0},
      {"a control character in the target", "GET /a\x01 HTTP/1.0\r\n\r\n", kRefusedBadRequest, 0},
      {"a version that is not HTTP's", "GET / HTTP/10\r\n\r\n", kRefusedBadRequest, 0},
      {"a method that is not a token", "G(T / HTTP/1.0\r\n\r\n", kRefusedBadRequest, 0},
  };
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.SetHandler([](const std::string&) { return FakeHttpResponse::Body(200, "taken"); });
  size_t accepted = 0;
  for (const auto& c : cases) {
    FakeHttpRequest request;
    unsigned long long length = 99;
    EXPECT_EQ(ReadRequestHead(c.head, request, length), c.verdict) << c.what;
    if (c.verdict == kHeadAccepted) {
      EXPECT_EQ(length, c.length) << c.what;
      ++accepted;
    }
    const std::string answer = Exchange(server.Port(), c.head + std::string(c.length, 'x'));
    EXPECT_TRUE(IsStatus(answer, c.verdict == kHeadAccepted ? 200 : c.verdict)) << c.what << ": " << answer.substr(0, 60);
  }
  EXPECT_EQ(server.Received().size(), accepted) << "only the heads taken were handed on";
}

// A head may hold kMaxHeaderLines header lines and no more.
TEST(FakeHttpServerTest, AHeadWithTooManyLinesIsRefused) {
  std::string head = "GET / HTTP/1.0\r\n";
  for (size_t i = 0; i < FakeHttpServer::kMaxHeaderLines; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
  FakeHttpRequest request;
  unsigned long long length = 0;
  EXPECT_EQ(ReadRequestHead(head + "\r\n", request, length), kHeadAccepted);
  EXPECT_EQ(request.headers.size(), FakeHttpServer::kMaxHeaderLines);
  EXPECT_EQ(ReadRequestHead(head + "X-last: v\r\n\r\n", request, length), kRefusedHeadTooLarge);
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/", FakeHttpResponse::Body(200, "fine"));
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), head + "\r\n"), 200));
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), head + "X-last: v\r\n\r\n"), 431));
}

// The body is the bytes its length announces: what a client sends past them in the same send (a
// second request smuggled behind the first) is not stored with it, and a POST without a length is
// refused rather than given the next request as its body.
TEST(FakeHttpServerTest, ABodyIsItsAnnouncedLengthAndNoMore) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/upload", FakeHttpResponse::Body(200, "taken"));
  const std::string next = Get("/upload");
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"eight bytes behind a length of four", PostHead("/upload", 4) + "clipMORE", 200},
      {"a request behind the body", PostHead("/upload", 4) + "clip" + next, 200},
      {"a request where the body should be", "POST /upload HTTP/1.0\r\n\r\n" + next, 411},
  };
  for (const auto& c : cases) {
    const std::string answer = Exchange(server.Port(), c.request);
    EXPECT_TRUE(IsStatus(answer, c.status)) << c.what << ": " << answer.substr(0, 60);
  }
  // The same with the body's bytes arriving after the head, in one send beyond the length.
  const int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendText(fd, PostHead("/upload", 4) + "cl"));
  ASSERT_TRUE(SendText(fd, "ip" + next));
  EXPECT_TRUE(IsStatus(ReadAnswer(fd), 200));
  close(fd);
  const std::vector<FakeHttpRequest> received = server.Received();
  ASSERT_EQ(received.size(), 3u);
  for (const FakeHttpRequest& request : received) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "clip");
  }
}

// A client that goes quiet before its request is whole is told why it is let go (408), wherever
// in the request it stopped.
TEST(FakeHttpServerTest, AClientThatSendsNothingMoreIsAnswered408) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.SetReadTimeout(200);
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  const struct {
    const char* what;
    std::string start;
  } cases[] = {
      {"nothing at all", ""},
      {"half a head", "GET /page HTTP/1.0\r\nHost:"},
      {"a head and half its body", PostHead("/page", 100) + "abc"},
  };
  for (const auto& c : cases) {
    const int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, c.start));
    const std::string answer = ReadAnswer(fd);
    close(fd);
    EXPECT_TRUE(IsStatus(answer, 408)) << c.what << ": " << answer.substr(0, 60);
  }
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page")), 200));
}

// A client that writes its whole body before it reads anything (as a simple uploader does) finds
// the 413 waiting, however long the body it announced: the server reads the body it refused
// rather than resetting the connection under the client's sends.
TEST(FakeHttpServerTest, AClientThatWritesAnOversizedBodyBeforeReadingFindsThe413) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/upload", FakeHttpResponse::Body(200, "taken"));
  const size_t bodyBytes = FakeHttpServer::kMaxRequestBody + (size_t{8} << 20);
  const std::string body(bodyBytes, 'b');
  const struct {
    const char* what;
    std::string head;
  } cases[] = {
      {"the body's own length", PostHead("/upload", bodyBytes)},
      {"a length no integer holds",
       "POST /upload HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    const timeval sendLimit{kWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    const bool sent = SendText(fd, c.head) && SendText(fd, body);
    const std::string answer = ReadAnswer(fd);
    close(fd);
    EXPECT_TRUE(sent) << c.what << ": the server cut the body off";
    EXPECT_TRUE(IsStatus(answer, 413)) << c.what << ": " << answer.substr(0, 60);
  }
  EXPECT_TRUE(server.Received().empty()) << "no refused body was kept";
}

TEST(FakeHttpServerTest, WithoutDescriptorsANewcomerIsRefusedAndTheNextServed) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  {
    // One descriptor left, which the client's own socket takes: the server's accept fails.
    platform::Testing::DescriptorsUsedUp usedUp(1);
    ASSERT_GT(usedUp.Held(), 0u);
    EXPECT_EQ(Exchange(server.Port(), Get("/page")), "") << "closed at once, not left waiting";
  }
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), Get("/page")), 200));
}

}  // namespace
}  // namespace Fakes

namespace Fakes {
namespace {

// Sends the request and half-closes: the client says it will send nothing more, and reads.
std::string ExchangeHalfClosed(uint16_t port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return "<no connection>";
  std::string answer = "<not sent>";
  if (SendText(fd, request) && shutdown(fd, SHUT_WR) == 0) answer = ReadAnswer(fd);
  close(fd);
  return answer;
}

// A client that sends its whole request and then closes its sending side (as simple clients and
// tools do) still reads the answer, refusals included: one that found none would take a stored
// upload for a failure and send it again.
// Reads everything the clients were sent, all at once, and closes them; counts those whose server
// side closed. A closed connection's end comes only after the bytes still queued for it, which the
// server's system sends on as its client reads, so the count is taken once one end has come and
// nothing more arrives for a while (or the wait is up).
size_t ClosedOnceDrained(const std::vector<int>& clients) {
  constexpr int kQuietMs = 300;
  std::vector<pollfd> open;
  for (int fd : clients) open.push_back({fd, POLLIN, 0});
  size_t closed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!open.empty() && std::chrono::steady_clock::now() < deadline) {
    const int ready = poll(open.data(), open.size(), kQuietMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && closed > 0) break;
    for (auto it = open.begin(); it != open.end();) {
      if (it->revents == 0) {
        ++it;
        continue;
      }
      char buffer[64 * 1024];
      ssize_t n;
      while ((n = recv(it->fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ++closed;
        it = open.erase(it);
      } else {
        it->revents = 0;
        ++it;
      }
    }
  }
  for (int fd : clients) close(fd);
  return closed;
}

TEST(FakeHttpServerTest, AClientThatHalfClosesAfterItsRequestStillGetsTheAnswer) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  server.Serve("/big", FakeHttpResponse::Body(200, std::string(1 << 20, 'b')));
  const struct {
    const char* what;
    std::string request;
    int status;
    size_t bodyBytes;
  } cases[] = {
      {"a GET", Get("/page"), 200, 4},
      {"a GET of a long answer", Get("/big"), 200, size_t{1} << 20},
      {"a POST with its body", PostHead("/page", 5) + "hello", 200, 4},
      {"a body too long", PostHead("/page", FakeHttpServer::kMaxRequestBody + 1), 413, 0},
      {"two lengths", "POST /page HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, 0},
      {"a chunked body", "POST /page HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411, 0},
  };
  for (const auto& c : cases) {
    const std::string answer = ExchangeHalfClosed(server.Port(), c.request);
    EXPECT_TRUE(IsStatus(answer, c.status)) << c.what << ": " << answer.substr(0, 60);
    EXPECT_EQ(BodyOf(answer).size(), c.bodyBytes) << c.what;
  }
  EXPECT_EQ(server.Received().size(), 3u) << "each whole request is handled once";
}

// When every place is held, who gives way goes by fair share: a newcomer from an address under its
// share takes at once the place of the address holding most, there the connection that has moved
// no byte for longest (a client that sends nothing, or one that reads none of its answer); when
// every address holds one place, or the newcomer's own address is at its cap, only a connection
// idle long enough gives way.
TEST(FakeHttpServerTest, ANewcomerTakesThePlaceOfTheConnectionThatDidLeast) {
  constexpr uint32_t kIdleMs = 100;
  const auto clip = std::make_shared<const std::string>(size_t{8} << 20, 'v');
  const struct {
    const char* what;
    bool reading;         // the holders sent a GET of a long answer and read none of it
    size_t addresses;     // the holders come from this many addresses
    uint8_t newcomerFrom;  // 0: 127.0.0.1, an address holding nothing
    bool waitsForIdle;     // only a holder idle long enough may give way
  } cases[] = {
      {"silent holders from many addresses", false, LoopbackServer::kMaxConnections, 0, true},
      {"holders that read nothing, from many addresses", true, LoopbackServer::kMaxConnections, 0, true},
      {"silent holders from two addresses, a newcomer from neither", false, 2, 0, false},
      {"holders that read nothing from two addresses, a newcomer from one", true, 2, PeerAddress(0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer server;
    ASSERT_TRUE(server.Running());
    server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
    // Read at last, an answer that still goes on stops short of its end: only a holder that was
    // closed reaches one.
    FakeHttpResponse stopsShort = FakeHttpResponse::Shared(200, clip);
    stopsShort.stallAfter = clip->size() * 3 / 4;
    server.Serve("/clip", stopsShort);
    server.SetEvictableIdle(kIdleMs);
    // Only giving way closes a holder here, however slowly the machine runs.
    server.SetReadTimeout(kWaitMs * 10);
    // From before the first holder came: the first one idle may have been idle for a while when
    // the last one has come, on a slow machine.
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> held;
    for (size_t i = 0; i < LoopbackServer::kMaxConnections; ++i) {
      const int fd = ConnectNotReading(server.Port(), PeerAddress(i % c.addresses));
      ASSERT_GE(fd, 0);
      if (c.reading) {
        ASSERT_TRUE(SendText(fd, Get("/clip")));
      }
      held.push_back(fd);
    }
    bool answered = false;
    for (int i = 0; i < kWaitMs / 20 && !answered; ++i) {
      answered = IsStatus(Exchange(server.Port(), Get("/page"), c.newcomerFrom), 200);
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(answered);
    if (c.waitsForIdle) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kIdleMs / 2))
          << "a holder gave way before it was idle long enough";
    } else {
      EXPECT_EQ(server.GivenWay(), 1u) << "the first request was not served at once";
    }
    // The holder that gave way was closed: its client sees the end after what it was sent.
    const size_t closed = ClosedOnceDrained(held);
    EXPECT_GE(closed, 1u);
    EXPECT_LE(closed, 2u) << "more holders closed than newcomers came";
  }
}

// A client that reads none of its answer is let go once it has taken nothing for the read
// timeout: 64 of them hold their places no longer than that, even when none may give way.
TEST(FakeHttpServerTest, ClientsThatReadNothingOfTheirAnswerAreLetGo) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.Serve("/page", FakeHttpResponse::Body(200, "fine"));
  server.Serve("/clip", FakeHttpResponse::Shared(200, std::make_shared<const std::string>(size_t{8} << 20, 'v')));
  server.SetEvictableIdle(kWaitMs * 10);
  server.SetReadTimeout(200);
  std::vector<int> held;
  for (size_t i = 0; i < LoopbackServer::kMaxConnections; ++i) {
    const int fd = ConnectNotReading(server.Port(), PeerAddress(i));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, Get("/clip")));
    held.push_back(fd);
  }
  bool answered = false;
  for (int i = 0; i < kWaitMs / 20 && !answered; ++i) {
    answered = IsStatus(Exchange(server.Port(), Get("/page")), 200);
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(answered);
  for (int fd : held) close(fd);
}

// The bodies being read at once hold at most the server's total, one address at most half of
// it: past that a body is answered 503 (and read and dropped), while another address's body
// still finds room; what the bodies held is given back as they end.
TEST(FakeHttpServerTest, BodiesInFlightShareABoundedTotal) {
  constexpr size_t kTotal = 1 << 20;
  constexpr size_t kBody = 400 * 1024;
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.SetBodiesInFlight(kTotal);
  server.Serve("/upload", FakeHttpResponse::Body(200, "taken"));
  const std::string body(kBody, 'u');
  // Announces the body and sends most of it: held in flight.
  const int first = Connect(server.Port(), 2);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(SendText(first, PostHead("/upload", kBody) + body.substr(0, kBody - 1)));
  for (int i = 0; i < kWaitMs / 10 && server.BodyBytesInFlight() < kBody; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.BodyBytesInFlight(), kBody);
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), PostHead("/upload", kBody) + body, 2), 503))
      << "a second body from the same address is past its half";
  EXPECT_TRUE(IsStatus(Exchange(server.Port(), PostHead("/upload", kBody) + body, 3), 200))
      << "another address finds room";
  EXPECT_LE(server.BodyBytesInFlight(), kTotal);
  ASSERT_TRUE(SendText(first, body.substr(kBody - 1)));
  EXPECT_TRUE(IsStatus(ReadAnswer(first), 200));
  close(first);
  for (int i = 0; i < kWaitMs / 10 && server.BodyBytesInFlight() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.BodyBytesInFlight(), 0u);
  ASSERT_EQ(server.Received().size(), 2u);
  EXPECT_EQ(server.Received()[1].body, body);
}

// What a body holds while it is read is what counts against the bodies in flight, however its
// room grew on the way to its length (a length just past a doubling is where a growing string
// would take more than it was asked for).
TEST(FakeHttpServerTest, TheBodiesInFlightCountAllABodyHolds) {
  FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  std::mutex lock;
  size_t holds = 0, counted = 0;
  std::string seen;
  server.ServeWith("/upload", [&](const FakeHttpRequest& request) {
    std::lock_guard<std::mutex> hold(lock);
    holds = request.body.capacity();
    counted = server.BodyBytesInFlight();
    seen = request.body;
    return FakeHttpResponse::Body(200, "taken");
  });
  for (const size_t length : {size_t{5000}, size_t{300} << 10, size_t{400} << 10, (size_t{1} << 20) + 1}) {
    SCOPED_TRACE(length);
    std::string body(length, '\0');
    for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(IsStatus(Exchange(server.Port(), PostHead("/upload", length) + body), 200));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(seen, body);
    EXPECT_GE(counted, holds) << "the body held more than the bodies in flight counted";
  }
}

}  // namespace
}  // namespace Fakes
