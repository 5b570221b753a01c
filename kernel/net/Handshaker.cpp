/*
 * Carries out both ends of the text exchange that opens a broker connection. The client end sends
 * its request and judges the reply's status; the listener end reads the request, checks the
 * resource and then the version, and sends one of three replies. Both read through ReadHeader,
 * under one deadline for the whole header, and pick out the parameters with GetParameters. The
 * default version, header time-out and last client error are shared by the whole process, the
 * version under a mutex and the others as atomics.
 */
#include "kernel/net/Handshaker.h"

#include <cstring>
#include <mutex>

#include "kernel/base/Log.h"
#include "platform/core/Clock.h"

namespace ZPRKernel {
namespace {

std::mutex g_VersionLock;
String g_Version(kDefaultBrokerVersion);
std::atomic<int> g_nLastHandshakeError{0};
std::atomic<uint32_t> g_nHeaderTimeoutMs{kHandshakeHeaderTimeoutMs};

// The trailing blank belongs to the name, so skipping strlen of it lands on the first character of
// the value.
constexpr const char* kParametersName = "ZPRParameters: ";
constexpr const char* kAgentLine = "User-Agent: pipemanager.\r\n";

// A null `result` makes the accepting reply, which carries the version alone. The agent line
// brings its own CR LF, so the last one in the format forms the empty line that ends the header.
String Reply(const char* status, const char* result, const char* version) {
  String text;
  if (result == nullptr)
    text.Format("HTTP/1.0 %s\r\nConnection: close\r\n%sversion=\"%s\"\r\n%s\r\n", status, kParametersName,
                version, kAgentLine);
  else
    text.Format("HTTP/1.0 %s\r\nConnection: close\r\n%sresult=\"%s\" version=\"%s\"\r\n%s\r\n", status,
                kParametersName, result, version, kAgentLine);
  return text;
}

// Bounds the socket's single receives by what is left of a deadline, and restores the
// socket's own limit afterwards.
class HeaderDeadline {
 public:
  HeaderDeadline(TcpSocket* socket, uint32_t ms)
      : m_pSocket(socket), m_nSaved(socket->GetReceiveLimit()), m_nEnd(platform::NowMs() + ms) {}
  ~HeaderDeadline() { m_pSocket->SetReceiveLimit(m_nSaved); }
  // False once the deadline has passed.
  bool Arm() {
    const uint64_t now = platform::NowMs();
    if (now >= m_nEnd) return false;
    const uint64_t left = m_nEnd - now;
    // The end is fixed at construction, so slow single bytes cannot stretch the total. With a
    // socket limit of 5000, 12000 ms left keeps 5000 and 800 ms left sets 800.
    m_pSocket->SetReceiveLimit(left < m_nSaved ? static_cast<uint32_t>(left) : m_nSaved);
    return true;
  }

 private:
  TcpSocket* m_pSocket;
  uint32_t m_nSaved;
  uint64_t m_nEnd;
};

}  // namespace

void SetBrokerVersion(const char* version) {
  std::lock_guard<std::mutex> g(g_VersionLock);
  g_Version.Assign(version ? version : kDefaultBrokerVersion);
}

String GetBrokerVersion() {
  std::lock_guard<std::mutex> g(g_VersionLock);
  return g_Version;
}

int GetLastHandshakeError() { return g_nLastHandshakeError.load(); }

void Handshaker::SetHeaderTimeout(uint32_t ms) { g_nHeaderTimeoutMs = ms ? ms : kHandshakeHeaderTimeoutMs; }

uint32_t Handshaker::GetHeaderTimeout() { return g_nHeaderTimeoutMs.load(); }

// `state` counts the terminator characters matched so far and must start at 0. It carries over
// between calls: CR LF in one call and CR LF "ab" in the next returns 2.
size_t Handshaker::HeadEnd(uint32_t& state, const uint8_t* bytes, size_t length) {
  static constexpr char kEnd[] = "\r\n\r\n";
  for (size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\0') continue;
    // A CR that breaks the match may itself begin the terminator, so it restarts at 1 rather than
    // 0; CR CR LF CR LF is still found.
    state = c == kEnd[state] ? state + 1 : c == '\r' ? 1 : 0;
    if (state == 4) return i + 1;
  }
  return 0;
}

// The version is settled here, so a later SetBrokerVersion affects only handshakers built after
// it.
Handshaker::Handshaker(SocketPipe* pipe, const char* version)
    : m_pPipe(pipe), m_Version(version ? String(version) : GetBrokerVersion()) {}

String Handshaker::RequestText(const char* version) {
  String text;
  text.Format("GET /pipe HTTP/1.0\r\n%sversion=\"%s\"\r\n%s\r\n", kParametersName, version, kAgentLine);
  return text;
}

String Handshaker::AcceptText(const char* version) { return Reply("200 OK", nullptr, version); }

String Handshaker::NotFoundText(const char* version) { return Reply("404 Not Found", "-1", version); }

String Handshaker::InvalidProtocolText(const char* version) {
  return Reply("405 Invalid Protocol", "-2", version);
}

int Handshaker::SendText(const String& text, const EventHandle& stop) {
  if (m_pPipe == nullptr || text.GetBuffer() == nullptr) return kTextNotSent;
  return m_pPipe->Write(text.GetBuffer(), text.GetLength(), stop);
}

int Handshaker::ReadHeader(String& header, const EventHandle& stop) {
  LogScope log("Handshaker::ReadHeader");
  header.Assign("");
  if (m_pPipe == nullptr || m_pPipe->GetSocket() == nullptr) return kByteNotRead;
  HeaderDeadline deadline(m_pPipe->GetSocket(), g_nHeaderTimeoutMs);
  // Collected here rather than in the String, which copies on every append.
  std::string text;
  uint32_t end = 0;
  // Single-byte reads leave whatever follows the empty line in the pipe for the next reader. NUL
  // bytes are dropped from the text but count towards the limit, and reaching the limit still
  // returns 0 with the text so far.
  for (uint32_t read = 0; read < kMaxHeaderBytes; ++read) {
    uint8_t byte = 0;
    if (!deadline.Arm() || m_pPipe->ReadByte(byte, stop) != 0) return kByteNotRead;
    if (byte == 0) continue;
    text.push_back(static_cast<char>(byte));
    if (HeadEnd(end, &byte, 1) != 0) break;
  }
  header.Assign(text.c_str());
  log.Printf("(%s:%i) %s %s.\n", __FILE_NAME__, __LINE__, "Header: ", header.GetBuffer());
  return 0;
}

void Handshaker::GetParameters(const char* header, AttributeList& parameters) {
  if (header == nullptr) return;
  const char* start = strstr(header, kParametersName);
  if (start == nullptr) return;
  start += strlen(kParametersName);
  const char* end = strchr(start, '\r');
  if (end == nullptr) return;
  parameters.Parse(std::string(start, end).c_str());
}

String Handshaker::GetRequestedFile(const char* header) {
  LogScope log("Handshaker::GetRequestedFile");
  const char* end = header ? strstr(header, "\r\n") : nullptr;
  // 13 is "GET " plus a blank and the 8 characters of the protocol. Requiring more keeps the
  // lengths below from wrapping and leaves at least one character of resource.
  if (end == nullptr || end - header <= 13) {
    ZPR_LOG_FAILURE(log, "Wrong header. done.");
    return String("");
  }
  const std::string line(header, end);
  if (line.compare(0, 3, "GET") != 0) {
    ZPR_LOG_FAILURE(log, "Wrong method. done.");
    return String("");
  }
  const std::string protocol = line.substr(line.size() - 8);
  if (protocol != "HTTP/1.0" && protocol != "HTTP/1.1") {
    ZPR_LOG_FAILURE(log, "Wrong protocol. done.");
    return String("");
  }
  // The separating blanks are not examined, as the request line's form is fixed.
  const std::string resource = line.substr(4, line.size() - 4 - 9);
  log.Printf("(%s:%i) %s. done.\n", __FILE_NAME__, __LINE__, resource.c_str());
  return String(resource.c_str());
}

int Handshaker::HTTPRequest(AttributeList& parameters, const EventHandle& stop) {
  g_nLastHandshakeError = 0;
  if (SendText(RequestText(m_Version.GetBuffer()), stop) != 0) return kRequestNotSent;
  String header;
  if (ReadHeader(header, stop) != 0) return kNoReplyHeader;
  GetParameters(header.GetBuffer(), parameters);
  // The status code follows "HTTP/1.x "; a reply too short to hold it is a refusal.
  if (header.GetLength() >= 12 && memcmp(header.GetBuffer() + 9, "200", 3) == 0) return 0;
  // The parameters are parsed before the status is judged because a refusal's reason lies in them:
  // -2 is the version, while -1 or no result falls through to kRefused.
  if (parameters.GetInt("result", 0) == -2) {
    g_nLastHandshakeError = kHandshakeVersionRefused;
    return kVersionRefused;
  }
  return kRefused;
}

int Handshaker::HTTPResponse(AttributeList& parameters, const EventHandle& stop) {
  LogScope log("Handshaker::HTTPResponse");
  ZPR_LOG_STEP(log, "attempt to ReadHeader...");
  String header;
  if (ReadHeader(header, stop) != 0) {
    ZPR_LOG_FAILURE(log, "0 > ReadHeader. done.");
    return kNoRequestHeader;
  }
  GetParameters(header.GetBuffer(), parameters);
  const String resource = GetRequestedFile(header.GetBuffer());
  // The resource is checked first, so a request wrong in both resource and version gets the 404.
  // The result of sending a refusal is ignored, as the handshake fails either way.
  if (resource.Compare("/pipe") != 0) {
    SendText(NotFoundText(m_Version.GetBuffer()), stop);
    ZPR_LOG_FAILURE(log, "Invalid resource. done.");
    return kWrongResource;
  }
  if (parameters.Get("version", "").Compare(m_Version.GetBuffer()) != 0) {
    SendText(InvalidProtocolText(m_Version.GetBuffer()), stop);
    ZPR_LOG_FAILURE(log, "Invalid version. done.");
    return kWrongVersion;
  }
  if (SendText(AcceptText(m_Version.GetBuffer()), stop) != 0) return kAcceptNotSent;
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

}  // namespace ZPRKernel
