/*
 * Drives a real link to a messaging server from a test, blocking on the inbox that collects what
 * the link reports. Connect must succeed before Login, and Login before messages that the server
 * takes only from a known user. Login and Expect read from the same inbox and discard what they
 * pass over, so the order of waits in a test matters. The free functions build messages without
 * touching a client, and the last two turn one into raw enciphered bytes for a plain socket.
 */
#include "tests/fakes/msgserver/SignalClient.h"

#include "platform/core/Clock.h"
#include "pocketlite/Link/BlowfishStream.h"

namespace Fakes {

using namespace PocketLite;

SignalClient::SignalClient(const LinkKey& key) : m_pLink(CPeerConnection::Create(key)) {
  // Set before Connect, so that the "connected" message Connect waits for lands in the inbox.
  m_pLink->SetOwner(m_Inbox.Poster());
}

SignalClient::~SignalClient() { Disconnect(); }

bool SignalClient::Connect(uint16_t port) {
  m_pLink->SetRemoteAddress(0x7F000001);
  m_pLink->SetRemotePort(port);
  if (!m_pLink->Connect()) return false;
  // The first message decides: a timeout or any other type counts as failure.
  std::unique_ptr<CSignalMessage> first = m_Inbox.Next(kClientWaitMs);
  return first && first->Type() == kMsgConnected;
}

uint32_t LoginWhenServed(uint16_t port, const std::string& email, const std::string& password, uint32_t ms) {
  constexpr uint32_t kAgainMs = 20;
  const uint64_t until = platform::NowMs() + ms;
  for (bool first = true;; first = false) {
    // The first try skips the deadline and the pause, so even with `ms` 0 one login is attempted.
    // A try under way is not cut short at the deadline.
    if (!first) {
      if (platform::NowMs() >= until) return 0;
      platform::SleepMs(kAgainMs);
    }
    // Lives for one round only: its destructor ends the link before the next try, and also after
    // success, so the caller gets the id but no open session.
    SignalClient client;
    if (!client.Connect(port)) continue;
    if (const uint32_t id = client.Login(email, password); id != 0) return id;
  }
}

uint32_t SignalClient::Login(const std::string& email, const std::string& password) {
  if (Send(LoginRequest(email, password)) != kSendQueued) return 0;
  for (;;) {
    // Each skipped message starts a new full wait.
    std::unique_ptr<CSignalMessage> answer = m_Inbox.Next(kClientWaitMs);
    if (!answer || answer->Type() == kMsgError || answer->Type() == kMsgClosed) return 0;
    if (answer->Type() == kMsgLoginResult) return m_nUserId = answer->Number(LoginResultField::UserId);
  }
}

std::unique_ptr<CSignalMessage> SignalClient::Expect(uint32_t type, uint32_t ms) {
  const uint64_t end = platform::NowMs() + ms;
  for (;;) {
    const uint64_t now = platform::NowMs();
    if (now >= end) return nullptr;
    // Waits only for what is left: with 5000 ms, a skipped message at 1200 leaves 3800.
    std::unique_ptr<CSignalMessage> message = m_Inbox.Next(static_cast<uint32_t>(end - now));
    if (!message || message->Type() == type) return message;
  }
}

void SignalClient::Disconnect() {
  if (!m_pLink) return;
  m_pLink->Abort();
  m_pLink->SetInUse(false);
  m_pLink->WaitEnded(kClientWaitMs);
}

CSignalMessage TextMessage(uint32_t from, uint32_t to, const std::string& text, uint32_t time) {
  CSignalMessage m(kMsgText);
  m.SetNumber(TextField::From, from).SetNumber(TextField::To, to).SetNumber(TextField::Zero, 0);
  m.SetNumber(TextField::Time, time).SetText(TextField::Text, text);
  return m;
}

CSignalMessage StatusChange(uint32_t id, uint32_t status) {
  CSignalMessage m(kMsgStatus);
  m.SetNumber(StatusField::UserId, id).SetNumber(StatusField::Status, status);
  return m;
}

CSignalMessage ContactChange(uint32_t own, uint32_t contact, bool add) {
  CSignalMessage m(kMsgContact);
  m.SetNumber(ContactField::OwnId, own)
      .SetNumber(ContactField::ContactId, contact)
      .SetNumber(ContactField::Add, add ? 1 : 0);
  return m;
}

CSignalMessage Request(uint32_t from, uint32_t to, uint32_t address, uint32_t port, uint32_t kind) {
  CSignalMessage m(kMsgRequest);
  m.SetNumber(RequestField::From, from)
      .SetNumber(RequestField::To, to)
      .SetNumber(RequestField::Address, address);
  m.SetNumber(RequestField::Port, port).SetNumber(RequestField::Kind, kind);
  return m;
}

CSignalMessage DetailsRequest(uint32_t id) {
  CSignalMessage m(kMsgDetails);
  m.SetNumber(DetailsField::UserId, id);
  return m;
}

CSignalMessage SearchRequest(const std::string& email) {
  CSignalMessage m(kMsgDetails);
  // Shares its type with DetailsRequest; id 0 and the flag 1 mark a search by e-mail.
  m.SetNumber(DetailsField::UserId, 0)
      .SetText(DetailsField::Email, email)
      .SetNumber(DetailsField::RequestFlag, 1);
  return m;
}

CSignalMessage LoginRequest(const std::string& email, const std::string& password) {
  CSignalMessage login(kMsgLogin);
  login.SetNumber(LoginField::Status, 8).SetText(LoginField::Email, email).SetText(LoginField::Password, password);
  return login;
}

std::string FirstMessageBytes(const LinkKey& key, const CSignalMessage& message) {
  std::vector<uint8_t> frame;
  if (WriteMessage(message, frame) <= 0) return {};
  // A fresh cipher starts at the beginning of its stream, so the bytes fit only as a link's first
  // message.
  CBlowfishStream cipher(key);
  cipher.Encipher(frame.data(), frame.size());
  return std::string(frame.begin(), frame.end());
}

std::string AllButItsLastByte(const LinkKey& key, const CSignalMessage& message) {
  std::string bytes = FirstMessageBytes(key, message);
  // Calling pop_back on an empty string is undefined, and the string is empty when the message
  // could not be written.
  if (!bytes.empty()) bytes.pop_back();
  return bytes;
}

}  // namespace Fakes
