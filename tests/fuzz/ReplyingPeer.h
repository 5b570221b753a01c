#pragma once
// The far end of one loopback TCP connection for the harnesses of client sessions: it accepts
// the first connection, sends `reply` and keeps what the client sends. A client's further
// connections (a redirect to the same address, a stop request) are then reset at once rather
// than left waiting for an answer. Every peer of a process listens on one port, one peer at a time.
//
// A client reads to the end of the data only once the peer stops sending, but a client socket
// takes a peer that stopped sending as gone and writes nothing more to it. So the peer stops
// sending only after the client's last write: once the client's request header (up to its blank
// line) and `bytesAfterHeader` more bytes have come, or once the client has sent nothing for a
// moment after its header (it then waits for a reply the input does not hold). Without that
// count the peer never stops sending first and waits for the client to close (the seeds use
// this to take what a client writes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace Testing {

class ReplyingPeer {
 public:
  ReplyingPeer(std::string reply, std::optional<size_t> bytesAfterHeader);
  ~ReplyingPeer();
  // "127.0.0.1:<port>"
  std::string Address() const;
  uint16_t Port() const { return m_port; }
  // Waits until the client has closed the connection (or a bounded wait ran out): what it sent.
  std::string Finish();

 private:
  std::string m_received;
  int m_listenFd = -1;
  int m_finished = -1;  // an eventfd that Finish signals
  uint16_t m_port = 0;
  std::thread m_thread;
};

// Points the HTTP client's proxy settings at a closed loopback port for every host but
// 127.0.0.1, so that an answer redirecting a harness's client elsewhere is refused at once and
// never leaves the machine. Once per process, before the first request.
void KeepHttpOnLoopback();

// An HTTP/1.1 answer: the status line, the header lines given (each ending in CRLF), the blank
// line and the body.
std::string HttpAnswer(int status, const std::string& headers, const std::string& body);
// The same with the body's Content-Length as its one header.
std::string SizedHttpAnswer(int status, const std::string& body);
// The status of an answer's status line ("HTTP/1.1 200 OK") after any interim (1xx) answers, or 0
// when it has none.
int HttpStatus(std::string_view answer);

}  // namespace Testing
