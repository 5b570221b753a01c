#pragma once
// One TCP connection to a relay server's media port. A viewer asks for "/startv" and receives
// frames; a capture client asks for "/startc" and sends them. A one-shot input command goes on a
// connection of its own.
//
// Request (each line ended by CR LF, then an empty line; no reply is read):
//   GET /startv HTTP/1.0            (or /startc)
//   ZPRParameters: u="<user>" p="<password>" ch="<channel>"
//   User-Agent: zprclient.
// Media frame, all integers u32 big-endian:
//   capture client: length (payload + 4); relay: acknowledgement 531; client: time, payload
//   relay to viewer: length (0 is a keep-alive with nothing after it), time, payload
// Payload byte 0: 0x80 key frame, 0x20 sound frame (a sound payload starts with a 4-byte header).
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/net/Socket.h"

namespace Transport {

// Time limits of the relay connections, in milliseconds.
struct RelayLimits {
  uint32_t sendMs = 60000;
  uint32_t receiveMs = 60000;
  uint32_t connectMs = 30000;
  uint32_t inputMs = 15000;  // all three limits of an input connection
};

// One frame as received, in a buffer the caller supplies.
struct ReceivedFrame {
  static constexpr int kMaxPayload = 65535;
  uint8_t payload[kMaxPayload];
  uint16_t length;
  uint32_t keyFlag;      // bit 0x80 of payload byte 0
  uint32_t pictureFlag;  // 1 when bit 0x20 of payload byte 0 is clear
};

// Splits "host[:port]"; the port defaults to 80 and is read as a decimal number.
void SplitHostPort(const char* text, std::string& host, uint32_t& port);
// True when text can stand inside a quoted request header value: no double quote and no control
// character. Null counts as empty.
bool IsSafeHeaderText(const char* text);
// Percent-encodes every byte of text except letters, digits, "-._~" and the query delimiters
// "=" and "&".
std::string PercentEncodeQuery(const char* text);

class CZPRSource {
 public:
  static constexpr uint32_t kAcknowledgement = 531;
  static constexpr int kInputReplyBytes = 109;

  // Open results.
  static constexpr int kNoConnection = -1;
  static constexpr int kRequestNotSent = -2;
  static constexpr int kUnsafeText = -3;  // a text would break the request header
  // ReceiveFrame results.
  static constexpr int kNoBuffer = -11;
  static constexpr int kBadLength = -22;
  static constexpr int kNoTime = -3;
  static constexpr int kShortPayload = -4;

  explicit CZPRSource(int viewFlag, const RelayLimits& limits = RelayLimits());
  ~CZPRSource();
  CZPRSource(const CZPRSource&) = delete;
  CZPRSource& operator=(const CZPRSource&) = delete;

  // Connects to address ("host[:port]") and sends the request. Texts holding a double quote or a
  // control character are refused before anything is sent. stop is borrowed.
  int Open(const char* user, const char* password, const char* channel, const char* address,
           const platform::Event* stop);
  // Sends one frame and waits for the acknowledgement after its length. A sound frame (picture
  // flag 0) gets bit 0x20 set in payload byte 0 of the caller's buffer first. 0, or one of these.
  static constexpr int kNotOpen = -1;
  static constexpr int kLengthNotWritten = -2;
  static constexpr int kNoAcknowledgement = -3;  // missing, or not kAcknowledgement
  static constexpr int kTimeNotWritten = -4;
  static constexpr int kPayloadNotWritten = -5;
  int SendFrame(uint8_t* payload, int size, uint32_t time, int pictureFlag);
  // Receives the next frame, skipping keep-alives. 0; -11 no buffer; -22 length unreadable, 1 to
  // 3 (too short for the time stamp) or above 65,535; -3 time stamp unreadable; -4 payload short.
  int ReceiveFrame(ReceivedFrame* frame);
  // Sends "GET /input?<text> HTTP/1.0" with the text percent-encoded on a new connection and
  // reads a short reply, which is ignored. 0; kNoInputConnection (or never opened); kInputNotSent.
  static constexpr int kNoInputConnection = -1;
  static constexpr int kInputNotSent = -2;
  int SendInput(const char* text);
  void Close();

  bool IsOpen() const { return m_pSocket != nullptr; }

 private:
  std::unique_ptr<ZPRKernel::TcpSocket> m_pSocket;
  std::string m_Address;
  const platform::Event* m_pStop = nullptr;
  int m_bView;
  RelayLimits m_Limits;
};

}  // namespace Transport
