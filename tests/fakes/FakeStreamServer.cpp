/*
 * Plays the server end of a streaming protocol for tests and records what each client sent.
 * LoopbackServer runs Serve on a thread of its own for each connection, which takes the
 * conversation from request to frame packets and calls ReadConnectPacket, which hands sealed items
 * to Unseal. Test threads set replies and queues beforehand, then block in WaitForClients or
 * WaitForPackets and read the records through Clients. Both sides meet in the settings, queues and
 * client list under m_lock, with m_changed announcing new records and packets.
 */
#include "tests/fakes/FakeStreamServer.h"

#include <chrono>

#include "transport/Packet/ByteOrder.h"

namespace Fakes {
namespace {

// Both limits are checked against a length the client declares, before Receive allocates that many
// bytes.
constexpr uint32_t kMaxItemPayload = 1000000;
constexpr uint32_t kMaxPacket = 1000000;

std::string BigEndian16(uint16_t value) {
  const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
  return std::string(bytes, 2);
}

// On a short read the result still has the full length, zero-filled where nothing arrived, so
// callers must test ok before using it. A length of 0 succeeds without touching the socket.
std::string Receive(ZPRKernel::Socket& connection, size_t length, const platform::Event* stop, bool& ok) {
  std::string bytes(length, '\0');
  ok = length == 0 ||
       connection.Receive(bytes.data(), static_cast<int32_t>(length), stop) == static_cast<int>(length);
  return bytes;
}

// A length-prefixed short text of the login body at `at`; false when it runs past the end.
bool ReadShortText(const std::vector<uint8_t>& body, size_t& at, std::string& text) {
  // With the bytes 3 'b' 'o' 'b' at position 0, the text is "bob" and at moves to 4, the next
  // text's length byte. On failure at and text stay unchanged.
  if (at >= body.size() || at + 1 + body[at] > body.size()) return false;
  text.assign(reinterpret_cast<const char*>(body.data()) + at + 1, body[at]);
  at += 1 + body[at];
  return true;
}

}  // namespace

// The accept thread may call Serve before this constructor returns, so m_server must stay the last
// member declared: the others are then already built.
FakeStreamServer::FakeStreamServer()
    : m_server(std::make_unique<LoopbackServer>(
          [this](ZPRKernel::TcpSocket& c, const platform::Event* stop) { Serve(c, stop); })) {}

// Joins the handler threads while the members they use still exist.
FakeStreamServer::~FakeStreamServer() { m_server->Stop(); }

std::string FakeStreamServer::Url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/live"; }

void FakeStreamServer::SetReplyHeader(const std::string& header) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_replyHeader = header;
}

void FakeStreamServer::ExpectLogin(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_checkLogin = true;
  m_user = user;
  m_password = password;
}

void FakeStreamServer::QueueForViewers(const std::string& packet) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_toViewers.push_back(packet);
}

void FakeStreamServer::CloseAfterQueued() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_closeAfterQueued = true;
}

void FakeStreamServer::QueueForSenders(const std::string& packet) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_toSenders.push_back(packet);
}

// Records are only ever appended, so the returned index stays valid for UpdateClient. Numbering
// follows the order of recording, not of connecting.
size_t FakeStreamServer::AddClient(const StreamClient& client) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_clients.push_back(client);
  m_changed.notify_all();
  return m_clients.size() - 1;
}

// change runs with m_lock held, so it must not call a method that takes the lock.
void FakeStreamServer::UpdateClient(size_t index, const std::function<void(StreamClient&)>& change) {
  std::lock_guard<std::mutex> hold(m_lock);
  change(m_clients[index]);
  m_changed.notify_all();
}

void FakeStreamServer::Serve(ZPRKernel::TcpSocket& connection, const platform::Event* stop) {
  StreamClient client;
  client.request = ReadHeaderLines(connection, stop, 8192);
  bool ok = false;
  client.hello = Receive(connection, 10, stop, ok);
  if (!ok) return;
  const bool viewer = client.hello.compare(0, 4, "BV2V") == 0;

  std::string reply;
  bool checkLogin;
  std::string user, password;
  std::vector<std::string> outgoing;
  bool closeAfterQueued;
  {
    // Settings are copied so that no socket call runs under the lock. A packet queued after this
    // point reaches only connections that get here later.
    std::lock_guard<std::mutex> hold(m_lock);
    closeAfterQueued = m_closeAfterQueued;
    reply = m_replyHeader;
    checkLogin = m_checkLogin;
    user = m_user;
    password = m_password;
    outgoing = viewer ? m_toViewers : m_toSenders;
  }
  if (!SendAll(connection, reply, stop)) return;
  // Offset 9 is where the status code starts in "HTTP/1.0 200 OK". The size test comes first
  // because compare throws when the offset is past the end.
  if (reply.size() < 12 || reply.compare(9, 3, "200") != 0) {
    AddClient(client);
    return;
  }
  const std::vector<uint8_t> blob = m_keys.PublicBlob();
  if (!SendAll(connection,
               BigEndian16(static_cast<uint16_t>(blob.size())) + std::string(blob.begin(), blob.end()) +
                   BigEndian32(kServerValue),
               stop))
    return;

  if (!ReadConnectPacket(connection, stop, client)) {
    AddClient(client);
    return;
  }
  if (viewer) {
    // Only viewers get a verdict; a sender goes on to the packets even if its items did not
    // unseal.
    const bool sealedOk = client.loginUnsealed && client.keyUnsealed;
    const bool loginOk = !checkLogin || (client.user == user && client.password == password);
    const bool accepted = sealedOk && loginOk;
    const std::string text = accepted ? kWelcome : kRefusal;
    const std::string verdict =
        std::string(1, accepted ? '\0' : '\1') + BigEndian32(static_cast<uint32_t>(text.size())) + text;
    if (!SendAll(connection, verdict, stop) || !accepted) {
      AddClient(client);
      return;
    }
  }
  // Recorded before the queued packets go out, so WaitForClients can return while they are still
  // being sent.
  const size_t index = AddClient(client);
  for (const std::string& packet : outgoing)
    if (!SendAll(connection, BigEndian32(static_cast<uint32_t>(packet.size())) + packet, stop)) return;
  if (closeAfterQueued) return;

  for (;;) {
    uint32_t length = 0;
    if (connection.ReadInt(length, stop) != 4 || length == 0 || length > kMaxPacket) return;
    std::string packet = Receive(connection, length, stop, ok);
    if (!ok) return;
    UpdateClient(index, [&](StreamClient& c) { c.packets.push_back(packet); });
  }
}

bool FakeStreamServer::ReadConnectPacket(ZPRKernel::Socket& connection, const platform::Event* stop,
                                         StreamClient& client) {
  bool ok = false;
  const std::string count = Receive(connection, 1, stop, ok);
  if (!ok) return false;
  // Where char is signed, a count of 200 would read as -56 and skip the loop without the cast.
  for (int i = 0; i < static_cast<uint8_t>(count[0]); ++i) {
    const std::string header = Receive(connection, 6, stop, ok);
    if (!ok) return false;
    const auto* h = reinterpret_cast<const uint8_t*>(header.data());
    // The bytes 00 08 00 00 01 02 give type 8 and length 258.
    const int type = (h[0] << 8) | h[1];
    const uint32_t length = Transport::LoadBE32(h + 2);
    if (length > kMaxItemPayload) return false;
    const std::string payload = Receive(connection, length, stop, ok);
    if (!ok) return false;
    client.itemTypes.push_back(type);
    if (type == 3 || type == 8) Unseal(type, payload, client);
  }
  return true;
}

void FakeStreamServer::Unseal(int type, const std::string& payload, StreamClient& client) const {
  // Kept before any check, so a login that fails to unseal can still be examined.
  if (type == 3) client.plainLogin = payload;
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  if (payload.size() < 2) return;
  const size_t sealedLength = (size_t{p[0]} << 8) | p[1];
  // The length must account for the whole payload: a sealed length of 128 needs exactly 130 bytes.
  if (sealedLength + 2 != payload.size()) return;
  std::vector<uint8_t> plain;
  if (!m_keys.Decrypt(p + 2, sealedLength, plain) || plain.size() < 4 ||
      Transport::LoadBE32(plain.data()) != kServerValue)
    return;
  const std::vector<uint8_t> body(plain.begin() + 4, plain.end());
  size_t at = 0;
  if (type == 3) {
    // The user must be read first, since that moves at to the password.
    client.loginUnsealed = ReadShortText(body, at, client.user) && ReadShortText(body, at, client.password);
  } else if (body.size() >= 2 && body.size() == size_t{2} + body[1]) {
    // The body is a kind byte, a length byte and the key: a 16-byte key makes 18 bytes.
    client.keyKind = body[0];
    client.sessionKey.assign(body.begin() + 2, body.end());
    client.keyUnsealed = true;
  }
}

bool FakeStreamServer::WaitForClients(size_t count, uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  // Returns at once if the count is already reached; at the timeout the result is the condition's
  // last value.
  return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_clients.size() >= count; });
}

bool FakeStreamServer::WaitForPackets(size_t client, size_t count, uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
    return m_clients.size() > client && m_clients[client].packets.size() >= count;
  });
}

std::vector<StreamClient> FakeStreamServer::Clients() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_clients;
}

std::string ServerFramePacket(int type, uint32_t time, const std::string& data, bool key) {
  // The 5 covers the key flag and the time: 10 data bytes give a payload of 15 and a packet of 22.
  const uint32_t payload = static_cast<uint32_t>(data.size()) + 5;
  std::string packet(1, '\1');
  packet += BigEndian16(static_cast<uint16_t>(type)) + BigEndian32(payload);
  packet += std::string(1, key ? '\1' : '\0') + BigEndian32(time) + data;
  return packet;
}

}  // namespace Fakes
