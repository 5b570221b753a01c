// Requests as any client may send them to the HTTP fakes that run as programs (fakeweb,
// fakevideomail): the input is the bytes one connection sends before it closes its sending side.
//
// Checks: a head the reader takes has every line ended by CR LF, header names that are tokens up
// to their colon, no transfer coding, at most one distinct length, and a length for a POST or
// PUT; read again from its own headers it gives the same verdict and length. The running server
// answers a head as the reader judged it: a refused head with that status and no request handed
// on; a taken one, whole, with its body exactly the announced bytes after the head, never more.
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/http/FakeHttpServer.h"
#include "tests/fakes/http/testing/RawHttpClient.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// A client that closes its sending side is let go at once; this bounds only a server that waits.
constexpr uint32_t kReadTimeoutMs = 2000;

bool IsNameChar(char c) {
  return c > ' ' && c < 0x7F && c != ':' && c != '(' && c != ')' && c != ',' && c != '/' && c != ';' &&
         c != '<' && c != '=' && c != '>' && c != '?' && c != '@' && c != '[' && c != '\\' && c != ']' &&
         c != '{' && c != '}' && c != '"';
}

// The verdict's own checks, made without the reader's code.
void CheckTaken(std::string_view head, const Fakes::FakeHttpRequest& request, unsigned long long length) {
  size_t lineFeeds = 0, lineEnds = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n') ++lineFeeds;
    if (head[i] == '\r') FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
    if (head[i] == '\r') ++lineEnds;
  }
  FUZZ_CHECK(lineFeeds == lineEnds);
  FUZZ_CHECK(request.headers.size() <= Fakes::FakeHttpServer::kMaxHeaderLines);
  std::string lengthText;
  std::string rebuilt = request.method + " " + request.target + " " +
                        std::string(head.substr(head.find(' ', request.method.size() + 1) + 1, 8)) + "\r\n";
  for (const auto& [name, value] : request.headers) {
    FUZZ_CHECK(!name.empty());
    for (char c : name) FUZZ_CHECK(IsNameChar(c));
    FUZZ_CHECK(strcasecmp(name.c_str(), "Transfer-Encoding") != 0);
    if (strcasecmp(name.c_str(), "Content-Length") == 0) {
      FUZZ_CHECK(lengthText.empty() || lengthText == value);
      lengthText = value;
    }
    rebuilt += name + ": " + value + "\r\n";
  }
  if (request.method == "POST" || request.method == "PUT") FUZZ_CHECK(!lengthText.empty());
  if (lengthText.empty()) FUZZ_CHECK(length == 0);
  Fakes::FakeHttpRequest again;
  unsigned long long againLength = 0;
  FUZZ_CHECK(Fakes::ReadRequestHead(rebuilt + "\r\n", again, againLength) == Fakes::kHeadAccepted);
  FUZZ_CHECK(againLength == length && again.headers == request.headers && again.path == request.path &&
             again.query == request.query);
}

Fakes::FakeHttpServer& Server() {
  static Fakes::FakeHttpServer* server = [] {
    auto* made = new Fakes::FakeHttpServer();
    made->SetReadTimeout(kReadTimeoutMs);
    made->KeepRequests(1, Fakes::FakeHttpServer::kKeptBytes);
    made->SetHandler([](const std::string&) { return Fakes::FakeHttpResponse::Body(200, "taken"); });
    return made;
  }();
  return *server;
}

uint64_t LatestNumber(const Fakes::FakeHttpServer& server) {
  const std::vector<Fakes::FakeHttpRequest> kept = server.Received();
  return kept.empty() ? 0 : kept.back().number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(Testing::AsText(data, size));
  const size_t headEnd = bytes.find("\r\n\r\n");
  int verdict = -1;
  unsigned long long length = 0;
  if (headEnd != std::string::npos) {
    const std::string_view head = std::string_view(bytes).substr(0, headEnd + 4);
    Fakes::FakeHttpRequest request;
    verdict = Fakes::ReadRequestHead(head, request, length);
    if (verdict == Fakes::kHeadAccepted) CheckTaken(head, request, length);
  }

  Fakes::FakeHttpServer& server = Server();
  FUZZ_CHECK(server.Running());
  const uint64_t before = LatestNumber(server);
  // Thousands of inputs a second each take a connection of their own: where the machine runs out
  // of them for a moment (its ephemeral ports waiting out their close), the input is checked by
  // the parser's verdict alone.
  const int fd = Fakes::Testing::Connect(server.Port());
  if (fd < 0) return 0;
  const bool sent = Fakes::Testing::SendText(fd, bytes);
  ::shutdown(fd, SHUT_WR);
  const std::string answer = Fakes::Testing::ReadAnswer(fd);
  ::close(fd);
  if (!sent) return 0;
  const uint64_t after = LatestNumber(server);
  if (headEnd == std::string::npos || headEnd + 4 > Fakes::FakeHttpServer::kMaxRequestHead) {
    FUZZ_CHECK(after == before);
    return 0;
  }
  if (verdict != Fakes::kHeadAccepted) {
    FUZZ_CHECK(Fakes::Testing::IsStatus(answer, verdict));
    FUZZ_CHECK(after == before);
  } else if (length > Fakes::FakeHttpServer::kMaxRequestBody) {
    FUZZ_CHECK(Fakes::Testing::IsStatus(answer, 413));
  } else if (bytes.size() - headEnd - 4 < length) {
    FUZZ_CHECK(after == before);  // the body never came whole
  } else {
    FUZZ_CHECK(Fakes::Testing::IsStatus(answer, 200));
    FUZZ_CHECK(after == before + 1);
    FUZZ_CHECK(server.Received().back().body == bytes.substr(headEnd + 4, length));
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  const std::string post = "POST /upload HTTP/1.0\r\n";
  return {
      "GET /page?q=1 HTTP/1.0\r\nHost: here\r\n\r\n",
      post + "Content-Length: 4\r\n\r\nclip",
      post + "Content-Length: 4\r\n\r\nclipGET / HTTP/1.0\r\n\r\n",
      post + "Content-Length: 4\r\nContent-Length: 4\r\n\r\nclip",
      post + "Transfer-Encoding: chunked\r\n\r\n4;ext=1\r\nclip\r\n0\r\n\r\n",
      post + "Transfer-Encoding:\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\nclip",
      post + "Transfer-Encoding: chunked, identity\r\n\r\nffffffffffffffff1\r\n",
      post + "Content-Length:\r\nContent-Length: 4\r\n\r\nclip",
      post + "Transfer-Encoding:\r\n chunked\r\n\r\n",
      "GET / HTTP/1.0\r\nX-A: b\nContent-Length: 4\r\n\r\nclip",
      post + "Content-Length : 4\r\n\r\nclip",
      post + std::string("Content-Length\0X: 4\r\n\r\nclip", 27),
      post + "\r\nGET / HTTP/1.0\r\n\r\n",
      "PUT http://host/a HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
      "GET / HTTP/1.0\r\n" + std::string(20, 'x'),
  };
}
