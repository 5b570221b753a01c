#pragma once
// The stream server's connection handshake. The client sends a fixed HTTP request and a hello
// block naming its kind; the server answers with an HTTP reply header, its public key and a
// 32-bit server value:
//   client: "GET / HTTP/1.0", "Cache-Control: no-cache", "Pragma: no-cache",
//           "User-Agent: TarvoCapture", "" (each line ended by CR LF)
//   client: "BV2C" (sender) or "BV2V" (viewer), u32 10, u16 key flag        (big-endian)
//   server: reply header up to CR LF CR LF, "200" at offset 9 when accepted,
//           u16 key blob length (below 4095), key blob, u32 server value
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/net/Socket.h"
#include "transport/Packet/PublicKey.h"

namespace Transport {

class CBv2Handshake {
 public:
  static constexpr int kSenderKind = 0;
  static constexpr int kViewerKind = 1;
  static constexpr int kHelloSize = 10;
  static constexpr int kMaxReplyHeader = 8192;
  static constexpr int kMaxKeyBlob = 4094;

  static constexpr char kRequest[] =
      "GET / HTTP/1.0\r\n"
      "Cache-Control: no-cache\r\n"
      "Pragma: no-cache\r\n"
      "User-Agent: TarvoCapture\r\n"
      "\r\n";

  // kind: kSenderKind or kViewerKind. With the key flag set the exchange includes the server's
  // public key, and a key object is made here.
  CBv2Handshake(int kind, int keyFlag);
  virtual ~CBv2Handshake();
  CBv2Handshake(const CBv2Handshake&) = delete;
  CBv2Handshake& operator=(const CBv2Handshake&) = delete;

  // Runs the exchange on a connected socket; every read and write also watches stop.
  // 1 success (the key and server value are then valid), 0 failure.
  int Run(ZPRKernel::Socket& socket, const platform::Event* stop);
  // The reason for the caller's failure message: the text of the reply's "RV-STATUS: " header up
  // to the end of its line, "Unknown return code." without one, empty when nothing was read.
  const char* GetStatusText();

  IPublicKey* GetPublicKey() const { return m_pPublicKey.get(); }
  uint32_t GetServerValue() const { return m_nServerValue; }
  // The reply header of the last Run, as read.
  const std::string& GetReplyHeader() const { return m_ReplyHeader; }

 private:
  bool SendOpening(ZPRKernel::Socket& socket, const platform::Event* stop);
  // Reads up to and including the empty line; false when the header grows past its limit.
  bool ReadReplyHeader(ZPRKernel::Socket& socket, const platform::Event* stop);
  bool ReadKeyAndValue(ZPRKernel::Socket& socket, const platform::Event* stop);

  int m_nKind;
  int m_nKeyFlag;
  std::unique_ptr<IPublicKey> m_pPublicKey;
  std::string m_ReplyHeader;
  std::string m_StatusText;
  uint32_t m_nServerValue = 0;
};

}  // namespace Transport
