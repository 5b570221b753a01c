// The request header that opens a connection to the relay's media port, as any client may send
// it: read byte by byte up to its blank line, then its parameters and its resource are taken.
//
// Checks: the header read is what arrived, up to its end (without NUL bytes, which the reader
// drops), and the reader says it ended exactly when it holds the closing line feeds.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "kernel/net/SocketPipe.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "relay/Server/MediaRequest.h"
#include "relay/Server/MediaTimings.h"
#include "tests/fuzz/FuzzSupport.h"
#include "transport/Sessions/ZPRSource/ZPRSource.h"

namespace {

using namespace ZPRKernel;

// The whole header fits a socket pair's buffer, so the peer writes it all before the read.
constexpr size_t kMaxHeader = ZPRRelay::kMaxRequestHeaderBytes;
constexpr uint32_t kDeadlineMs = 2000;

// The bytes `send` makes a relay client write to its media connection.
template <typename Send>
std::string RequestOf(Send send) {
  std::string request;
  std::unique_ptr<ZPRKernel::Testing::RawPeer> server = ZPRKernel::Testing::RawPeer::Listen(
      [&request](int fd) { request = ZPRKernel::Testing::ReadUntil(fd, "\r\n\r\n", 2000); });
  FUZZ_CHECK(server != nullptr);
  send("127.0.0.1:" + std::to_string(server->Port()));
  server->Join();
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sent = ::Testing::AsText(data, size).substr(0, kMaxHeader);
  int peer = -1;
  RefPtr<SocketPipe> pipe = SocketPipe::CreateInstance("fuzz", ZPRKernel::Testing::SocketOverPair(peer));
  FUZZ_CHECK(pipe);
  FUZZ_CHECK(::send(peer, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size()));
  ::shutdown(peer, SHUT_WR);

  String header;
  const int ended = ZPRRelay::ReadRequestHeader(*pipe, ManualEvent(false), kDeadlineMs, header);
  const std::string read = header.GetBuffer() != nullptr ? header.GetBuffer() : "";
  std::string arrived;
  for (char c : sent) {
    if (c != '\0') arrived += c;
  }
  // A header that did not end took everything the peer sent; one that ended closes a line
  // after an earlier one.
  FUZZ_CHECK(arrived.compare(0, read.size(), read) == 0);
  if (ended != 0) FUZZ_CHECK(read == arrived);
  if (ended == 0)
    FUZZ_CHECK(read.size() >= 4 && read.compare(read.size() - 2, 2, "\r\n") == 0 &&
               read.find("\r\n") < read.size() - 2);

  AttributeList parameters;
  ZPRRelay::ParseParameters(header.GetBuffer(), parameters);
  LogScope log("fuzz");
  ZPRRelay::GetRequestedFile(header.GetBuffer(), log);
  ::close(peer);
  return 0;
}

auto ::Testing::MakeSeeds() -> Seeds {
  Seeds seeds;
  const platform::Event stop(platform::EventKind::Manual);
  for (int view : {1, 0}) {
    seeds.push_back(RequestOf([&](const std::string& address) {
      Transport::CZPRSource(view).Open("user", "secret", "news", address.c_str(), &stop);
    }));
  }
  // A refused open still keeps the address, so the input request is the peer's first connection.
  seeds.push_back(RequestOf([&](const std::string& address) {
    Transport::CZPRSource source(1);
    source.Open("\"", "", "", address.c_str(), &stop);
    source.SendInput("zoom in");
  }));
  return seeds;
}
