/*
 * Talks to a relay over one socket: a text request opens the session, then binary frames are sent
 * or received on the same connection. Open must come first, as it makes the socket and keeps the
 * address and stop event. SendInput uses those two for a short connection of its own, apart from
 * the media socket. Results are 0 or a code for the step that failed.
 */
#include "transport/Sessions/ZPRSource/ZPRSource.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "shared/LogHook.h"

namespace Transport {
namespace {

constexpr uint32_t kDefaultPort = 80;
// Keeps the payload length within the 16 bits of the frame's length field: at most 65535 - 4 =
// 65531.
constexpr uint32_t kMaxViewerLength = 0xFFFF;
constexpr uint32_t kTimeStampSize = 4;
constexpr uint8_t kSoundBit = 0x20;
constexpr uint8_t kKeyBit = 0x80;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The values stand between quotes in one header line, so they must have passed IsSafeHeaderText,
// as Open makes sure.
std::string MediaRequest(bool view, const char* user, const char* password, const char* channel) {
  std::string request = view ? "GET /startv HTTP/1.0\r\n" : "GET /startc HTTP/1.0\r\n";
  request += "ZPRParameters: u=\"";
  request += OrEmpty(user);
  request += "\" p=\"";
  request += OrEmpty(password);
  request += "\" ch=\"";
  request += OrEmpty(channel);
  request += "\"\r\nUser-Agent: zprclient.\r\n\r\n";
  return request;
}

bool SendText(ZPRKernel::Socket& socket, const std::string& text, const platform::Event* stop) {
  return socket.Send(text.data(), static_cast<int32_t>(text.size()), stop) >= 0;
}

}  // namespace

// "relay:8080" gives "relay" and 8080; without a colon the port is 80. The port is read before the
// resize, which cuts off its digits.
void SplitHostPort(const char* text, std::string& host, uint32_t& port) {
  host = OrEmpty(text);
  port = kDefaultPort;
  const size_t colon = host.find(':');
  if (colon == std::string::npos) return;
  port = static_cast<uint32_t>(std::atoi(host.c_str() + colon + 1));
  host.resize(colon);
}

// A quote would end the quoted value early, and a line break would start a new header line. Null
// counts as empty text and passes.
bool IsSafeHeaderText(const char* text) {
  for (const char* p = OrEmpty(text); *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// = and & stay as they are, so the text can carry several pairs: "a=1&b=x y" becomes
// "a=1&b=x%20y". A percent sign is itself encoded, so text that is already encoded would be
// encoded twice.
std::string PercentEncodeQuery(const char* text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = OrEmpty(text); *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || std::strchr("-._~=&", c) != nullptr) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

CZPRSource::CZPRSource(int viewFlag, const RelayLimits& limits) : m_bView(viewFlag), m_Limits(limits) {}

CZPRSource::~CZPRSource() { Close(); }

int CZPRSource::Open(const char* user, const char* password, const char* channel, const char* address,
                     const platform::Event* stop) {
  // Both are stored before the checks, so SendInput can use them even if Open fails. The event is
  // only pointed to and must outlive its use here.
  m_Address = OrEmpty(address);
  m_pStop = stop;
  if (!IsSafeHeaderText(user) || !IsSafeHeaderText(password) || !IsSafeHeaderText(channel))
    return kUnsafeText;
  std::string host;
  uint32_t port = 0;
  SplitHostPort(address, host, port);
  m_pSocket = ZPRKernel::CreateClientSocket(host.c_str(), port, stop, m_Limits.sendMs, m_Limits.receiveMs,
                                            m_Limits.connectMs, true);
  if (!m_pSocket) return kNoConnection;
  if (!SendText(*m_pSocket, MediaRequest(m_bView != 0, user, password, channel), stop))
    return kRequestNotSent;
  return 0;
}

// The order is fixed: length, acknowledgement from the other side, time, payload. The length
// counts the time stamp too, so 100 payload bytes are announced as 104.
int CZPRSource::SendFrame(uint8_t* payload, int size, uint32_t time, int pictureFlag) {
  Shared::LogFrameScope("CZPRSource::SendFrame");
  Shared::LogLine("Size = %i.\n", size);
  if (!m_pSocket) return kNotOpen;
  if (m_pSocket->WriteInt(static_cast<uint32_t>(size) + kTimeStampSize, m_pStop) != 4)
    return kLengthNotWritten;
  uint32_t ack = 0;
  const int read = m_pSocket->ReadInt(ack, m_pStop);
  if (read < 0 || read != 4 || ack != kAcknowledgement) {
    // Not a frame's line but the end of the session: at the usual level.
    Shared::LogScope("CZPRSource::SendFrame");
    Shared::LogLine("iRet = %i. iACK = %i.\n", read, static_cast<int>(ack));
    return kNoAcknowledgement;
  }
  if (m_pSocket->WriteInt(time, m_pStop) != 4) return kTimeNotWritten;
  // The sound mark is set in the caller's own buffer, which stays changed after the call: a first
  // byte of 0x01 becomes 0x21.
  if (pictureFlag == 0 && payload != nullptr && size > 0) payload[0] |= kSoundBit;
  if (payload == nullptr || m_pSocket->Send(payload, size, m_pStop) != size) return kPayloadNotWritten;
  Shared::LogLine("done.\n");
  return 0;
}

int CZPRSource::ReceiveFrame(ReceivedFrame* frame) {
  if (frame == nullptr) return kNoBuffer;
  // Clearing first gives an empty payload defined flags: its first byte reads as 0, which means a
  // picture without key flag.
  std::memset(frame, 0, sizeof *frame);
  if (!m_pSocket) return kBadLength;
  uint32_t length = 0;
  // Zero lengths carry no frame and are read past.
  do {
    if (m_pSocket->ReadInt(length, m_pStop) != 4) return kBadLength;
  } while (length == 0);
  // A length of 1 to 3 cannot even hold the time stamp.
  if (length < kTimeStampSize || length > kMaxViewerLength) return kBadLength;
  uint32_t time = 0;
  if (m_pSocket->ReadInt(time, m_pStop) != 4) return kNoTime;
  const int payloadLength = static_cast<int>(length - kTimeStampSize);
  if (payloadLength > 0 && m_pSocket->Receive(frame->payload, payloadLength, m_pStop) != payloadLength)
    return kShortPayload;
  frame->keyFlag = (frame->payload[0] & kKeyBit) != 0 ? 1 : 0;
  frame->pictureFlag = (frame->payload[0] & kSoundBit) == 0 ? 1 : 0;
  frame->length = static_cast<uint16_t>(payloadLength);
  return 0;
}

// Needs the stop event that Open stored; without one it does not connect. The same time limit
// serves connecting, sending and receiving.
int CZPRSource::SendInput(const char* text) {
  if (m_pStop == nullptr) return kNoInputConnection;
  std::string host;
  uint32_t port = 0;
  SplitHostPort(m_Address.c_str(), host, port);
  std::unique_ptr<ZPRKernel::TcpSocket> socket = ZPRKernel::CreateClientSocket(
      host.c_str(), port, m_pStop, m_Limits.inputMs, m_Limits.inputMs, m_Limits.inputMs, true);
  if (!socket) return kNoInputConnection;
  const std::string request =
      "GET /input?" + PercentEncodeQuery(text) + " HTTP/1.0\r\nUser-Agent: zprclient.\r\n\r\n";
  if (!SendText(*socket, request, m_pStop)) return kInputNotSent;
  char reply[kInputReplyBytes];
  // The reply is read but not looked at: once the request is sent, the result is 0.
  socket->ReceiveSome(reply, kInputReplyBytes, m_pStop);
  return 0;
}

// After this SendFrame returns kNotOpen and ReceiveFrame kBadLength, while SendInput still has its
// address and event.
void CZPRSource::Close() { m_pSocket.reset(); }

}  // namespace Transport
