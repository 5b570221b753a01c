/*
 * Run drives the exchange in a fixed order: request and hello go out, the reply header comes in
 * byte by byte, and the key blob and server value are read only after a 200. The first step that
 * fails ends it with 0. The header text outlives Run in a member, so GetStatusText can pick the
 * reason out of it afterwards.
 */
#include "transport/Sessions/Handshake/Bv2Handshake.h"

#include <cstring>

#include "transport/Packet/ByteOrder.h"
#include "transport/Sessions/Handshake/RsaPublicKey.h"

namespace Transport {
namespace {

constexpr char kStatusHeader[] = "RV-STATUS: ";
constexpr char kUnknownStatus[] = "Unknown return code.";
constexpr char kAcceptedCode[] = "200";
constexpr size_t kStatusCodeOffset = 9;  // "HTTP/1.0 200 OK"

}  // namespace

CBv2Handshake::CBv2Handshake(int kind, int keyFlag) : m_nKind(kind), m_nKeyFlag(keyFlag) {
  if (m_nKeyFlag == 1) m_pPublicKey = std::make_unique<CRsaPublicKey>();
}

CBv2Handshake::~CBv2Handshake() = default;

int CBv2Handshake::Run(ZPRKernel::Socket& socket, const platform::Event* stop) {
  m_ReplyHeader.clear();
  m_nServerValue = 0;
  if (!SendOpening(socket, stop)) return 0;
  if (!ReadReplyHeader(socket, stop)) return 0;
  // The size test comes first because compare throws when the offset lies past the end. In
  // "HTTP/1.0 200 OK" the code fills positions 9 to 11, so at least 12 characters are needed.
  if (m_ReplyHeader.size() < kStatusCodeOffset + 3 ||
      m_ReplyHeader.compare(kStatusCodeOffset, 3, kAcceptedCode) != 0)
    return 0;
  return ReadKeyAndValue(socket, stop) ? 1 : 0;
}

bool CBv2Handshake::SendOpening(ZPRKernel::Socket& socket, const platform::Event* stop) {
  const int requestLength = static_cast<int>(sizeof kRequest - 1);
  if (socket.Send(kRequest, requestLength, stop) != requestLength) return false;
  uint8_t hello[kHelloSize];
  std::memcpy(hello, m_nKind == kSenderKind ? "BV2C" : "BV2V", 4);
  StoreBE32(hello + 4, kHelloSize);
  StoreBE16(hello + 8, static_cast<uint16_t>(m_nKeyFlag));
  return socket.Send(hello, kHelloSize, stop) == kHelloSize;
}

bool CBv2Handshake::ReadReplyHeader(ZPRKernel::Socket& socket, const platform::Event* stop) {
  // Only CR LF CR LF ends the header; any other byte in between starts the search again.
  static constexpr char kEnd[] = "\r\n\r\n";
  size_t matched = 0;
  while (matched < 4) {
    char c;
    // A failed read ends the header early; the status check then decides.
    if (socket.Receive(&c, 1, stop) != 1) return true;
    // Tested before the byte is stored, so a header of exactly 8192 bytes still passes and the
    // next byte fails. Clearing it makes GetStatusText return an empty text.
    if (m_ReplyHeader.size() == kMaxReplyHeader) {
      m_ReplyHeader.clear();
      return false;
    }
    m_ReplyHeader.push_back(c);
    // A CR that breaks the match may itself open the real end: after CR LF CR, another CR sets
    // matched back to 1, not 0.
    if (c == kEnd[matched])
      ++matched;
    else
      matched = (c == '\r') ? 1 : 0;
  }
  return true;
}

bool CBv2Handshake::ReadKeyAndValue(ZPRKernel::Socket& socket, const platform::Event* stop) {
  uint16_t blobLength = 0;
  if (socket.ReadShort(blobLength, stop) != 2 || blobLength > kMaxKeyBlob) return false;
  std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[blobLength + 1]);
  if (!blob) return false;
  if (blobLength > 0 && socket.Receive(blob.get(), blobLength, stop) != blobLength) return false;
  // Without a key object the blob is still read and dropped, because the server value follows it
  // in the stream.
  if (m_pPublicKey && m_pPublicKey->SetKey(blob.get(), blobLength) != 0) return false;
  uint32_t value = 0;
  if (socket.ReadInt(value, stop) != 4) return false;
  m_nServerValue = value;
  return true;
}

const char* CBv2Handshake::GetStatusText() {
  if (m_ReplyHeader.empty()) return "";
  const size_t at = m_ReplyHeader.find(kStatusHeader);
  if (at == std::string::npos) return kUnknownStatus;
  const size_t start = at + sizeof kStatusHeader - 1;
  const size_t end = m_ReplyHeader.find_first_of("\r\n", start);
  // The returned pointer belongs to m_StatusText, so it holds only until the next call that finds
  // a status or until this object goes.
  m_StatusText = m_ReplyHeader.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return m_StatusText.c_str();
}

}  // namespace Transport
