#pragma once
// A stream server as its clients see it, with a key pair made at run time:
//   client: "GET / HTTP/1.0" request up to the empty line, 10-byte hello "BV2C"/"BV2V", 10, 1
//   server: reply header, u16 key blob length, key blob, u32 server value
//   client: the connect packet, unprefixed; the login (type 3) and key (type 8) items sealed
//   server, to a viewer only: u8 status, u32 text length, text
//   both ways: u32 length and one frame packet, repeatedly
// The server unseals items 3 and 8 and checks their seal value; a viewer whose login differs
// from the expected one, or whose sealed items do not unseal, is refused with status 1.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/LoopbackServer.h"
#include "tests/fakes/RsaKeyPair.h"

namespace Fakes {

// What one client did.
struct StreamClient {
  std::string request;
  std::string hello;
  std::vector<int> itemTypes;  // of the connect packet, in order
  bool loginUnsealed = false;  // item 3 deciphered and carried the server value
  std::string user;
  std::string password;
  bool keyUnsealed = false;  // item 8 deciphered and carried the server value
  uint8_t keyKind = 0;
  std::vector<uint8_t> sessionKey;
  std::string plainLogin;            // the payload of an unsealed item 3, as sent
  std::vector<std::string> packets;  // frame packets received after the connect packet
};

class FakeStreamServer {
 public:
  static constexpr char kAccepted[] = "HTTP/1.0 200 OK\r\nRV-STATUS: Welcome\r\n\r\n";
  static constexpr char kWelcome[] = "Welcome.";
  static constexpr char kRefusal[] = "Wrong user name or password.";
  static constexpr uint32_t kServerValue = 0x5EA1ED01;

  FakeStreamServer();
  ~FakeStreamServer();

  // "http://127.0.0.1:<port>/live"
  std::string Url() const;
  uint16_t Port() const { return m_server->Port(); }
  const RsaKeyPair& Keys() const { return m_keys; }

  // Replaces the reply header (it must end with CR LF CR LF); a reply without "200" at offset 9
  // ends the connection after the header.
  void SetReplyHeader(const std::string& header);
  // Viewers must log in with these.
  void ExpectLogin(const std::string& user, const std::string& password);
  // Frame packets (their bytes, without length) sent to every viewer or sender once it is in.
  void QueueForViewers(const std::string& packet);
  // Ends each connection once its queued packets are sent (the end of a stream).
  void CloseAfterQueued();
  void QueueForSenders(const std::string& packet);

  bool WaitForClients(size_t count, uint32_t ms);
  bool WaitForPackets(size_t client, size_t count, uint32_t ms);
  std::vector<StreamClient> Clients();

 private:
  void Serve(ZPRKernel::TcpSocket& connection, const platform::Event* stop);
  bool ReadConnectPacket(ZPRKernel::Socket& connection, const platform::Event* stop, StreamClient& client);
  void Unseal(int type, const std::string& payload, StreamClient& client) const;
  size_t AddClient(const StreamClient& client);
  void UpdateClient(size_t index, const std::function<void(StreamClient&)>& change);

  RsaKeyPair m_keys;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_replyHeader = kAccepted;
  bool m_checkLogin = false;
  bool m_closeAfterQueued = false;
  std::string m_user;
  std::string m_password;
  std::vector<std::string> m_toViewers;
  std::vector<std::string> m_toSenders;
  std::vector<StreamClient> m_clients;
  std::unique_ptr<LoopbackServer> m_server;
};

// The bytes of a packet holding one frame item as a stream server sends it to a player:
//   count 1, type (4 or 5), length, key flag (1), time (4, big-endian), data
std::string ServerFramePacket(int type, uint32_t time, const std::string& data, bool key = true);

}  // namespace Fakes
