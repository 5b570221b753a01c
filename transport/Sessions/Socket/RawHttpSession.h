#pragma once
// The socket session to a stream server named by an http URL. It connects in four steps: the
// handshake (which yields the server's public key and value), the connect packet with its login
// and key items sealed under that key, for a viewer the server's verdict, then the stream:
//   connect packet (client to server, no length prefix)
//   verdict (server to viewer): u8 status (0 accepted), u32 text length (at most 1,024), text
#include <cstdint>
#include <string>

#include "transport/Sessions/Socket/SocketSession.h"

namespace Transport {

// Time limits of a stream server connection, in milliseconds.
struct RawHttpLimits {
  uint32_t sendMs = 15000;
  uint32_t receiveMs = 15000;
  uint32_t connectMs = 15000;
};

class CRawHttpSession : public CSocketSession {
 public:
  static constexpr uint32_t kMaxVerdictText = 1024;

  // Connects at once; IsConnected tells whether that worked, GetError why not (a refused viewer
  // keeps the server's text).
  CRawHttpSession(IUploaderLink* uploader, IPlayerSite* site, int sender, const char* url,
                  const platform::Event* stop, CFramePacket* connectPacket,
                  const RawHttpLimits& limits = RawHttpLimits());
  ~CRawHttpSession() override;

 private:
  int Connect();
  // Attaches the server's key to the sealed items and fills the key item: false when an item is
  // missing or the session key is not there.
  bool PrepareConnectPacket();
  int SendConnectPacket();
  int ReadVerdict();

  std::string m_Url;
  RawHttpLimits m_Limits;
};

}  // namespace Transport
