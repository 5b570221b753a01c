#pragma once
// A scripted client of the messaging server for tests: one link, its own inbox, and the
// messages a client sends, built as the protocol lays them out.
#include <cstdint>
#include <memory>
#include <string>

#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Link/PeerConnection.h"
#include "tests/fakes/linkinbox/LinkInbox.h"

namespace Fakes {

// How long a test client waits for an answer that loopback gives at once.
inline constexpr uint32_t kClientWaitMs = 5000;

class SignalClient {
 public:
  explicit SignalClient(const PocketLite::LinkKey& key = PocketLite::DefaultLinkKey());
  // Ends the link and waits until it has gone.
  ~SignalClient();
  SignalClient(const SignalClient&) = delete;
  SignalClient& operator=(const SignalClient&) = delete;

  // Connects to 127.0.0.1:port and waits for the link's "connected"; false when it failed.
  bool Connect(uint16_t port);
  // Logs in with status 8 and waits for the login result: the own user id, 0 when refused.
  uint32_t Login(const std::string& email, const std::string& password);
  uint32_t UserId() const { return m_nUserId; }

  int Send(const PocketLite::CSignalMessage& message) { return m_pLink->Send(message); }
  // The next message, or null after `ms`.
  std::unique_ptr<PocketLite::CSignalMessage> Next(uint32_t ms = kClientWaitMs) { return m_Inbox.Next(ms); }
  // Skips other messages until one of the type comes; null after `ms`.
  std::unique_ptr<PocketLite::CSignalMessage> Expect(uint32_t type, uint32_t ms = kClientWaitMs);
  PocketLite::CPeerConnection& Link() { return *m_pLink; }
  // Aborts the link, releases it and waits until nothing holds it any more.
  void Disconnect();

 private:
  LinkInbox m_Inbox;
  std::shared_ptr<PocketLite::CPeerConnection> m_pLink;
  uint32_t m_nUserId = 0;
};

// Logs in as a client that is refused tries again: a fresh link every 20 ms until the server
// answers with a user id or `ms` have passed. A crowd that has only just come holds no place a
// newcomer from another address may take yet (the waiting room counts a connection once it has
// been silent for its time), so a login right behind one is refused and served a moment later.
// The user id, 0 when none came.
uint32_t LoginWhenServed(uint16_t port, const std::string& email, const std::string& password, uint32_t ms);

// The messages a client sends.
PocketLite::CSignalMessage TextMessage(uint32_t from, uint32_t to, const std::string& text,
                                       uint32_t time = 0);
PocketLite::CSignalMessage StatusChange(uint32_t id, uint32_t status);
PocketLite::CSignalMessage ContactChange(uint32_t own, uint32_t contact, bool add);
PocketLite::CSignalMessage Request(uint32_t from, uint32_t to, uint32_t address, uint32_t port,
                                   uint32_t kind);
PocketLite::CSignalMessage DetailsRequest(uint32_t id);
PocketLite::CSignalMessage SearchRequest(const std::string& email);

// A login with status 8 (available).
PocketLite::CSignalMessage LoginRequest(const std::string& email, const std::string& password);

// The bytes a link under `key` sends for the message as its first.
std::string FirstMessageBytes(const PocketLite::LinkKey& key, const PocketLite::CSignalMessage& message);
// The same, all but the last: what a peer that starts a message and stops has sent (a link that
// never gets further).
std::string AllButItsLastByte(const PocketLite::LinkKey& key, const PocketLite::CSignalMessage& message);

}  // namespace Fakes
