#pragma once
// The opening exchange of a broker connection. The connecting side sends
//
//   GET /pipe HTTP/1.0\r\n
//   ZPRParameters: version="<version>"\r\n
//   User-Agent: pipemanager.\r\n
//   \r\n
//
// and the listener answers "HTTP/1.0 200 OK" (same version), "HTTP/1.0 404 Not Found" with
// result="-1" for another resource, or "HTTP/1.0 405 Invalid Protocol" with result="-2" for
// another version, each with "Connection: close", its own version and the agent line. Only an
// exact version match is accepted.
//
// The broker version is a setting of the program ("1.1b" unless the program sets another at
// start); a pipe manager may override it for its own connections, so one process can speak
// as two builds.
#include <atomic>
#include <cstdint>

#include "kernel/base/AttributeList.h"
#include "kernel/base/Events.h"
#include "kernel/base/String.h"
#include "kernel/net/SocketPipe.h"

namespace ZPRKernel {

inline constexpr const char* kDefaultBrokerVersion = "1.1b";
// The last handshake error after the listener refused our version.
inline constexpr int kHandshakeVersionRefused = 1638;
// A header ends at an empty line or after this many bytes.
inline constexpr uint32_t kMaxHeaderBytes = 65535;
// How long either side waits for the other's whole header.
inline constexpr uint32_t kHandshakeHeaderTimeoutMs = 15000;

// The program's broker version. Set it once at start, before connections are made.
void SetBrokerVersion(const char* version);
String GetBrokerVersion();

// Why the last client handshake of the process failed: 0, or kHandshakeVersionRefused. Reset
// to 0 at the start of every client handshake; safe to read from any thread.
int GetLastHandshakeError();

class Handshaker {
 public:
  // `pipe` is not owned; `version` null means the program's version.
  explicit Handshaker(SocketPipe* pipe, const char* version = nullptr);

  // Client side: 0 accepted, or one of these.
  static constexpr int kRequestNotSent = -1;
  static constexpr int kNoReplyHeader = -2;   // also when none came within the header time-out
  static constexpr int kVersionRefused = -3;  // last handshake error kHandshakeVersionRefused
  static constexpr int kRefused = -4;         // any other refusal, a short reply included
  int HTTPRequest(AttributeList& parameters, const EventHandle& stop);
  // Listener side: 0 accepted, or one of these.
  static constexpr int kNoRequestHeader = -1;
  static constexpr int kWrongResource = -2;  // 404 sent
  static constexpr int kWrongVersion = -3;   // 405 sent
  static constexpr int kAcceptNotSent = -4;
  int HTTPResponse(AttributeList& parameters, const EventHandle& stop);

  // Where a header ends (a WaitingRoom head-end test): how many of `length` further bytes
  // complete CR LF CR LF, NUL bytes not counting, or 0 while it needs more.
  static size_t HeadEnd(uint32_t& state, const uint8_t* bytes, size_t length);
  // Reads up to CR LF CR LF, or 65535 bytes, within the header time-out: 0, or kByteNotRead.
  static constexpr int kByteNotRead = -1;
  int ReadHeader(String& header, const EventHandle& stop);
  // Parses the value of the first "ZPRParameters: " line up to its CR into `parameters`;
  // without the name or a following CR the list is left as it was.
  static void GetParameters(const char* header, AttributeList& parameters);
  // The resource of a "GET <resource> HTTP/1.x" request line, or "" for anything else.
  static String GetRequestedFile(const char* header);

  // The texts of the exchange for `version`.
  static String RequestText(const char* version);
  static String AcceptText(const char* version);
  static String NotFoundText(const char* version);
  static String InvalidProtocolText(const char* version);

  // Replaces kHandshakeHeaderTimeoutMs (tests shorten it); 0 restores the default.
  static void SetHeaderTimeout(uint32_t ms);
  static uint32_t GetHeaderTimeout();

 private:
  // The pipe's Write result, or kTextNotSent without a pipe or text.
  static constexpr int kTextNotSent = -1;
  int SendText(const String& text, const EventHandle& stop);

  SocketPipe* m_pPipe;
  String m_Version;
};

}  // namespace ZPRKernel
