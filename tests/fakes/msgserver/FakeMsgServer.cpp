/*
 * Runs a messaging server inside the process: links post their handles as notices, one dispatcher
 * thread takes a message per notice, updates the accounts and sessions, and sends the answers back
 * over the links. Accounts are keyed by user id and sessions by link handle; a login ties them
 * together by storing the id in the session and the handle in the account. One mutex guards both
 * maps, for the dispatcher and the public calls alike, and a second guards just the notice queue.
 * The constructor starts the dispatcher before the listener, and the destructor ends the listener
 * first.
 */
#include "tests/fakes/msgserver/FakeMsgServer.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "kernel/base/AttributeList.h"
#include "platform/core/Clock.h"
#include "platform/core/PasswordInput.h"
#include "platform/sync/Event.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Store/CountryTable.h"
#include "transport/Utils/EndWorker.h"

namespace Fakes {

using namespace PocketLite;

namespace {

constexpr uint32_t kStatusAvailable = 8;

// Only a two-character code gives a key; any other length, an absent country included, becomes 0.
uint16_t CountryKeyOf(const std::string& code) { return code.size() == 2 ? CountryKey(code[0], code[1]) : 0; }

struct Account {
  FakeMsgUser user;
  bool builtIn = false;
  uint32_t status = 0;
  LinkHandle online = 0;  // the link of the logged-in user, 0 while away
  // Texts that came while the user was away: OnText fills the queue up to kOfflineQueueLimit, and
  // Login sends and clears it.
  std::deque<CSignalMessage> queued;
};

struct Session {
  // Shared ownership keeps the connection object alive for as long as the session is in the map.
  std::shared_ptr<CPeerConnection> link;
  uint32_t userId = 0;  // 0 until a login succeeded
  // Taken when the dispatcher handles the accepted message; the login deadline counts from here.
  uint64_t acceptedAtMs = 0;
  bool idleClosed = false;  // closed for never logging in
};

CSignalMessage ServerError(uint32_t code, const char* text) {
  CSignalMessage m(kMsgError);
  m.SetNumber(ErrorField::Code, code).SetNumber(ErrorField::Local, 0).SetText(ErrorField::Text, text);
  return m;
}

CSignalMessage Closing(const char* reason) {
  CSignalMessage m(kMsgClose);
  m.SetText(CloseField::Reason, reason);
  return m;
}

CSignalMessage StatusMessage(uint32_t id, uint32_t status) {
  CSignalMessage m(kMsgStatus);
  m.SetNumber(StatusField::UserId, id).SetNumber(StatusField::Status, status);
  return m;
}

}  // namespace

// Everything the dispatcher thread and the links' notices share with the server object.
struct FakeMsgServer::ServerState {
  explicit ServerState(const LinkKey& linkKey) : key(linkKey) {}

  LinkKey key;
  // Notices from the links, in arrival order.
  std::mutex noticeLock;
  std::deque<LinkHandle> notices;
  platform::Event work{platform::EventKind::Auto};
  platform::Event stop{platform::EventKind::Manual};

  std::mutex lock;  // the accounts and sessions
  // Notified after each handled message, which is what WaitForUser sleeps on.
  std::condition_variable changed;
  std::map<uint32_t, Account> accounts;
  std::map<LinkHandle, Session> sessions;
  uint32_t camAddress = 0x7F000001;
  uint16_t camPort = 0;
  uint32_t siteAddress = 0x7F000001;
  uint16_t sitePort = kDefaultSitePort;
  // Atomic because the dispatcher reads it, and SetLoginDeadlineForTesting writes it, without the
  // state lock.
  std::atomic<uint32_t> loginDeadlineMs{kLoginDeadlineMs};

  // Takes noticeLock alone, so a link can post while the dispatcher holds the state lock. The
  // event is set after noticeLock is released, so the woken dispatcher does not run straight into
  // it.
  void Post(LinkHandle handle) {
    {
      std::lock_guard<std::mutex> g(noticeLock);
      notices.push_back(handle);
    }
    work.Set();
  }

  // The dispatcher: one message per notice, handled in arrival order.
  void Dispatch() {
    for (;;) {
      // A quarter of the deadline, kept between 1 ms and kIdleSweepMs: the default 30000 gives
      // 7500, cut to 1000; a test's 200 gives 50; 3 gives 0, raised to 1 so that the wait does not
      // become a busy loop.
      const uint32_t sweep = std::clamp<uint32_t>(loginDeadlineMs.load() / 4, 1, kIdleSweepMs);
      const int woken = platform::WaitAny({&stop, &work}, sweep);
      // Index 1 is `work`, and a timeout just means that a sweep is due. Anything else, `stop` at
      // index 0 included, ends the thread.
      if (woken != 1 && woken != platform::kWaitTimeout) break;
      // Runs on every wake-up, not just on timeouts, so steady traffic cannot put off the closing
      // of idle links.
      CloseIdleSessions();
      // Several posts can share one wake-up, so the queue is emptied before the next wait;
      // otherwise leftover notices would sit there until something else woke the thread.
      for (;;) {
        LinkHandle handle;
        {
          std::lock_guard<std::mutex> g(noticeLock);
          if (notices.empty()) break;
          handle = notices.front();
          notices.pop_front();
        }
        // Notices carry handles rather than pointers, so a link that has gone in the meantime is
        // simply not found and its notice is dropped.
        auto link = std::dynamic_pointer_cast<CPeerConnection>(CLinkEndpoint::Find(handle));
        if (!link) continue;
        // Taken without the state lock: taking may post the next notice.
        std::unique_ptr<CSignalMessage> message = link->TakeMessage();
        if (!message) continue;
        // Locked anew for each message, so the public calls get a turn between two messages of a
        // long queue.
        std::lock_guard<std::mutex> g(lock);
        Handle(handle, link, *message);
        changed.notify_all();
      }
    }
  }

  // Connections that never logged in hold a socket and threads each: they get a bounded time.
  void CloseIdleSessions() {
    const uint64_t now = platform::NowMs();
    std::lock_guard<std::mutex> g(lock);
    for (auto& [handle, session] : sessions) {
      if (session.userId != 0 || session.idleClosed || now - session.acceptedAtMs < loginDeadlineMs.load())
        continue;
      // The session stays in the map until the link's closed message arrives; the flag keeps later
      // sweeps from aborting it again.
      session.idleClosed = true;
      session.link->Abort();
    }
  }

  // Call with the state lock held. Accounts are never erased and std::map does not move its
  // elements, so the pointer survives later additions.
  Account* FindAccount(uint32_t id) {
    auto found = accounts.find(id);
    return found == accounts.end() ? nullptr : &found->second;
  }

  // Compares without regard to case by walking all accounts; if two share an address, the one with
  // the lower id is found, since the map is ordered by id.
  Account* FindByEmail(const std::string& email) {
    for (auto& [id, account] : accounts)
      if (strcasecmp(account.user.email.c_str(), email.c_str()) == 0) return &account;
    return nullptr;
  }

  // The stored status outlives the link but shows as 0 while the user is away, so watchers cannot
  // tell an offline user from one who set 0 himself.
  uint32_t Visible(const Account& account) const {
    if (account.builtIn) return kStatusAvailable;
    return account.online != 0 ? account.status : 0;
  }

  void SendTo(const Account& account, const CSignalMessage& message) {
    auto session = sessions.find(account.online);
    // With no session under the account's handle the message is dropped without a word; callers
    // that must report this check `online` first.
    if (session != sessions.end()) session->second.link->Send(message);
  }

  // Tells every online user who lists this one how he now looks.
  void FanOut(const Account& account) {
    const CSignalMessage status = StatusMessage(account.user.id, Visible(account));
    for (auto& [id, watcher] : accounts) {
      // Watchers who are away need no message: their next login result carries the current status
      // of each contact.
      if (id == account.user.id || watcher.online == 0) continue;
      const auto& list = watcher.user.contacts;
      // Listing works one way: what counts is that the watcher lists this user, not that this user
      // lists the watcher.
      if (std::find(list.begin(), list.end(), account.user.id) != list.end()) SendTo(watcher, status);
    }
  }

  void Handle(LinkHandle handle, const std::shared_ptr<CPeerConnection>& link,
              const CSignalMessage& message) {
    // Creates the session that everything below looks up, so it must come before that lookup. The
    // in-use mark set here is taken back when the link closes or the server is destroyed.
    if (message.Type() == kMsgAccepted) {
      link->SetInUse(true);
      sessions[handle] = Session{link, 0, platform::NowMs(), false};
      return;
    }
    auto found = sessions.find(handle);
    if (found == sessions.end()) return;
    Session& session = found->second;
    switch (message.Type()) {
      case kMsgClosed: {
        link->SetInUse(false);
        // Looked up before the erase, because `session` refers into the map element that the erase
        // destroys.
        Account* account = FindAccount(session.userId);
        sessions.erase(found);
        // Only the link the account is online through may take it offline. When a login on a
        // second link has replaced the first, the first one's close must leave the user online.
        if (account && account->online == handle) {
          account->online = 0;
          FanOut(*account);
        }
        return;
      }
      case kMsgLogin: Login(handle, session, message); return;
      default: break;
    }
    Account* self = FindAccount(session.userId);
    if (self == nullptr) return;  // nothing but a login before a login
    switch (message.Type()) {
      case kMsgStatus: OnStatus(session, *self, message); break;
      case kMsgText: OnText(session, message); break;
      case kMsgContact: OnContact(session, *self, message); break;
      case kMsgRequest: OnRequest(session, message); break;
      case kMsgDetails: OnDetails(session, message); break;
      default: break;
    }
  }

  // Sends in a fixed order: the result with the contact list, then the waiting texts, then the
  // status to the watchers. The state lock is held throughout, so no other message is handled in
  // between.
  void Login(LinkHandle handle, Session& session, const CSignalMessage& message) {
    Account* account = FindByEmail(message.Text(LoginField::Email));
    // An unknown address, a built-in user and a wrong password all get the same answer, and no
    // account is changed.
    if (account == nullptr || account->builtIn ||
        account->user.password != message.Text(LoginField::Password)) {
      session.link->Send(ServerError(kServerErrorLogin, "Wrong e-mail or password."));
      session.link->Send(Closing("Login failed"));
      session.link->CloseGracefully();
      return;
    }
    // A repeated login on the same link skips this, since it would otherwise close the very link
    // it came from.
    if (account->online != 0 && account->online != handle) {
      auto old = sessions.find(account->online);
      if (old != sessions.end()) {
        old->second.link->Send(Closing("Logged in from another place"));
        old->second.link->CloseGracefully();
        // From here on messages still arriving on the old link are ignored, and the listener may
        // treat it as a link not logged in.
        old->second.userId = 0;
      }
    }
    session.userId = account->user.id;
    account->online = handle;
    account->status = message.Number(LoginField::Status);

    CSignalMessage result(kMsgLoginResult);
    result.SetNumber(LoginResultField::UserId, account->user.id).SetNumber(LoginResultField::Result, 0);
    for (uint32_t id : account->user.contacts) {
      // A listed id without an account still gets its entry, with status 0, so the client sees its
      // whole list.
      const Account* contact = FindAccount(id);
      const size_t entry = result.AddEntry(LoginResultField::Contacts);
      result.SetEntryNumber(LoginResultField::Contacts, entry, ContactEntry::UserId, id);
      result.SetEntryNumber(LoginResultField::Contacts, entry, ContactEntry::Status,
                            contact ? Visible(*contact) : 0);
    }
    session.link->Send(result);
    for (const CSignalMessage& waiting : account->queued) session.link->Send(waiting);
    // Cleared so that the next login does not deliver the same texts again.
    account->queued.clear();
    FanOut(*account);
  }

  // A message that speaks for another user than the sender is refused.
  bool Own(Session& session, uint32_t claimed) {
    // The refusal is sent here, so callers just return on false. For example, user 5 sending a
    // text as user 6 gets kServerErrorNotYours and the text goes nowhere.
    if (claimed == session.userId) return true;
    session.link->Send(ServerError(kServerErrorNotYours, "A message may only speak for its own sender."));
    return false;
  }

  void OnStatus(Session& session, Account& self, const CSignalMessage& message) {
    if (!Own(session, message.Number(StatusField::UserId))) return;
    self.status = message.Number(StatusField::Status);
    // Sent even when the status is the same as before; there is no comparison with the old value.
    FanOut(self);
  }

  void OnText(Session& session, const CSignalMessage& message) {
    if (!Own(session, message.Number(TextField::From))) return;
    // The built-in users are tested before the online check: they cannot log in, so their texts
    // would otherwise fill a queue that nothing empties.
    Account* to = FindAccount(message.Number(TextField::To));
    if (to == nullptr) {
      session.link->Send(ServerError(kServerErrorNoUser, "No such user."));
    } else if (to->builtIn) {
      // The built-in users read nothing.
    } else if (to->online != 0) {
      SendTo(*to, message);
    } else if (to->queued.size() < kOfflineQueueLimit) {
      // The limit is tested before adding: with 99 waiting the text becomes the 100th, and the
      // next one is refused. The sender gets no notice that a text was queued.
      to->queued.push_back(message);
    } else {
      session.link->Send(ServerError(kServerErrorQueueFull, "The user's message queue is full."));
    }
  }

  void OnContact(Session& session, Account& self, const CSignalMessage& message) {
    if (!Own(session, message.Number(ContactField::OwnId))) return;
    const uint32_t id = message.Number(ContactField::ContactId);
    const Account* contact = FindAccount(id);
    auto& list = self.user.contacts;
    const auto at = std::find(list.begin(), list.end(), id);
    if (message.Number(ContactField::Add) == 0) {
      // Removing gets no answer, and an id that is not in the list, or has no account, changes
      // nothing.
      if (at != list.end()) list.erase(at);
    } else if (contact == nullptr || id == self.user.id) {
      session.link->Send(ServerError(kServerErrorNoUser, "No such user."));
    } else {
      // Adding a contact twice keeps one entry but still answers with the status, so a client may
      // repeat the request.
      if (at == list.end()) list.push_back(id);
      session.link->Send(StatusMessage(id, Visible(*contact)));
    }
  }

  void OnRequest(Session& session, const CSignalMessage& message) {
    if (!Own(session, message.Number(RequestField::From))) return;
    const uint32_t kind = message.Number(RequestField::Kind);
    // Other kinds are dropped without an answer.
    if (kind != kRequestCall && kind != kRequestMonitor) return;
    const uint32_t target = message.Number(RequestField::To);
    if (kind == kRequestMonitor && (target == kCamUserId || target == kSiteUserId)) {
      const bool cam = target == kCamUserId;
      CSignalMessage answer(kMsgRequest);
      // Sender and recipient are swapped, so the answer looks as if the built-in user had sent it
      // himself.
      answer.SetNumber(RequestField::From, target).SetNumber(RequestField::To, session.userId);
      answer.SetNumber(RequestField::Address, cam ? camAddress : siteAddress);
      answer.SetNumber(RequestField::Port, cam ? camPort : sitePort);
      answer.SetNumber(RequestField::Kind, cam ? kRequestMonitorAnswer : kRequestSite);
      session.link->Send(answer);
      return;
    }
    // A call invitation to a built-in user also comes here and is answered with
    // kServerErrorOffline, because such an account has no link even though its status shows as
    // available.
    const Account* to = FindAccount(target);
    if (to == nullptr)
      session.link->Send(ServerError(kServerErrorNoUser, "No such user."));
    else if (to->online == 0)
      session.link->Send(ServerError(kServerErrorOffline, "The user is not online."));
    else
      SendTo(*to, message);
  }

  void OnDetails(Session& session, const CSignalMessage& message) {
    const bool search = message.Number(DetailsField::RequestFlag) != 0;
    // The flag picks the key: set, the e-mail is searched for and the id field ignored; clear, the
    // id alone counts.
    const Account* account = search ? FindByEmail(message.Text(DetailsField::Email))
                                    : FindAccount(message.Number(DetailsField::UserId));
    CSignalMessage answer(kMsgDetails);
    answer.SetNumber(DetailsField::RequestFlag, search ? 1 : 0);
    if (account == nullptr) {
      // Repeats the id that was asked for, so the client can match the failure to its question; a
      // search had no id and gets 0.
      answer.SetNumber(DetailsField::UserId, search ? 0 : message.Number(DetailsField::UserId));
      answer.SetNumber(DetailsField::Result, 3);
      session.link->Send(answer);
      return;
    }
    const FakeMsgUser& u = account->user;
    answer.SetNumber(DetailsField::UserId, u.id).SetNumber(DetailsField::Result, 0);
    answer.SetNumber(DetailsField::Category, u.category).SetNumber(DetailsField::Country, u.country);
    // Uses the status watchers see, so a profile request does not reveal the stored status of a
    // user who is away.
    answer.SetNumber(DetailsField::Gender, u.gender).SetNumber(DetailsField::Status, Visible(*account));
    answer.SetText(DetailsField::Nick, u.nick).SetText(DetailsField::FirstName, u.first);
    answer.SetText(DetailsField::LastName, u.last).SetText(DetailsField::Email, u.email);
    answer.SetText(DetailsField::Birthday, u.birthday)
        .SetText(DetailsField::N, u.n)
        .SetText(DetailsField::Z, u.z);
    session.link->Send(answer);
  }
};

// ---- FakeMsgServer ----

FakeMsgServer::FakeMsgServer(const LinkKey& key, uint16_t port, const char* bindAddress)
    : m_pShared(std::make_shared<ServerState>(key)) {
  // Written straight into the map: no other thread knows the state yet, so no lock is needed, and
  // AddUser has no way to set the builtIn flag.
  for (const auto& [id, email, nick] :
       {std::tuple{kCamUserId, kCamUserEmail, "cam"}, std::tuple{kSiteUserId, kSiteUserEmail, "site"}}) {
    FakeMsgUser user;
    user.id = id;
    user.email = email;
    user.nick = user.first = nick;
    user.last = "Built-in";
    user.country = CountryKeyOf("US");
    user.category = 5;
    user.gender = 'M';
    Account account;
    account.user = user;
    account.builtIn = true;
    m_pShared->accounts[id] = account;
  }
  m_pWebcam = std::make_unique<FakeWebcam>(key, 0, bindAddress);
  uint32_t webcamAddress = 0;
  if (bindAddress == nullptr || !ParseDottedAddress(bindAddress, webcamAddress) || webcamAddress == 0)
    webcamAddress = 0x7F000001;
  m_pShared->camAddress = webcamAddress;
  m_pShared->camPort = m_pWebcam->Port();
  // The callbacks below hold this copy rather than `this`, so the state lives as long as any of
  // them does.
  std::shared_ptr<ServerState> shared = m_pShared;
  // Started before the listener so that notices have a reader from the first link on. On failure
  // there is no listener and the port stays 0, which makes Running() false.
  if (!m_Dispatcher.Start([shared](platform::RequestQueue&) { shared->Dispatch(); })) return;
  // A link not logged in gives its place to a newcomer when every place is taken.
  const auto mayYield = [shared](LinkHandle h) {
    std::lock_guard<std::mutex> g(shared->lock);
    const auto session = shared->sessions.find(h);
    // A link whose accepted message has not been handled yet has no session and counts as not
    // logged in.
    return session == shared->sessions.end() || session->second.userId == 0;
  };
  m_pListener = std::make_unique<LinkListener>(key, [shared](LinkHandle h) { shared->Post(h); }, mayYield);
  // A failed Listen leaves the port at 0, so Running() reports it.
  if (m_pListener->Listen(port, bindAddress)) m_nPort = m_pListener->Port();
}

FakeMsgServer::~FakeMsgServer() {
  // The order matters: first no more newcomers, then the dispatcher, and last the links
  // themselves, whose sessions the dispatcher would otherwise still be changing.
  m_pListener.reset();
  m_pShared->stop.Set();
  Transport::EndWorker(m_Dispatcher, nullptr, kLinkEndWaitMs, "FakeMsgServer dispatcher");
  // Every link the server heard of, adopted or still waiting in the queue.
  std::vector<std::shared_ptr<CPeerConnection>> links;
  {
    std::lock_guard<std::mutex> g(m_pShared->lock);
    for (auto& [handle, session] : m_pShared->sessions) links.push_back(session.link);
    m_pShared->sessions.clear();
  }
  {
    std::lock_guard<std::mutex> g(m_pShared->noticeLock);
    // A link with both a session and a waiting notice is listed more than once, so the calls below
    // can reach it repeatedly.
    for (LinkHandle handle : m_pShared->notices)
      if (auto link = std::dynamic_pointer_cast<CPeerConnection>(CLinkEndpoint::Find(handle)))
        links.push_back(link);
  }
  for (auto& link : links) {
    // All links are aborted before the first wait, so they wind down side by side. Both loops run
    // without the locks, since a link may still post a notice while it ends.
    link->Abort();
    link->SetInUse(false);
  }
  for (auto& link : links) link->WaitEnded(kLinkEndWaitMs);
}

void FakeMsgServer::AddUser(const FakeMsgUser& user) {
  std::lock_guard<std::mutex> g(m_pShared->lock);
  // Creates the account or, for a known id, replaces just the profile: the link, status, queue and
  // builtIn flag stay as they were.
  Account& account = m_pShared->accounts[user.id];
  account.user = user;
}

void FakeMsgServer::SetCamAddress(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> g(m_pShared->lock);
  m_pShared->camAddress = address;
  m_pShared->camPort = port;
}

void FakeMsgServer::SetLoginDeadlineForTesting(uint32_t ms) {
  // 0 brings the default deadline back.
  m_pShared->loginDeadlineMs = ms != 0 ? ms : kLoginDeadlineMs;
  // Wakes the dispatcher so that it works out its sweep interval anew instead of sleeping out the
  // old one, which can be a full second.
  m_pShared->work.Set();
}

void FakeMsgServer::SetLinkLimitsForTesting(const LinkListenerLimits& limits) {
  // There is no listener when the dispatcher failed to start.
  if (m_pListener) m_pListener->SetLimits(limits);
}

void FakeMsgServer::SetSiteAddress(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> g(m_pShared->lock);
  m_pShared->siteAddress = address;
  m_pShared->sitePort = port;
}

bool FakeMsgServer::WaitForUser(uint32_t id, bool online, uint32_t ms) {
  std::unique_lock<std::mutex> g(m_pShared->lock);
  // The condition is tested before sleeping, so a state already reached returns at once. An
  // unknown id satisfies neither value of `online` and returns false after the full wait.
  return m_pShared->changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
    const Account* account = m_pShared->FindAccount(id);
    return account != nullptr && (account->online != 0) == online;
  });
}

bool FakeMsgServer::Inject(uint32_t id, const CSignalMessage& message) {
  std::lock_guard<std::mutex> g(m_pShared->lock);
  const Account* account = m_pShared->FindAccount(id);
  // Unlike a text from another user, an injected message is not queued for someone who is away.
  if (account == nullptr || account->online == 0) return false;
  m_pShared->SendTo(*account, message);
  return true;
}

uint32_t FakeMsgServer::StatusOf(uint32_t id) {
  std::lock_guard<std::mutex> g(m_pShared->lock);
  const Account* account = m_pShared->FindAccount(id);
  return account ? m_pShared->Visible(*account) : 0;
}

size_t FakeMsgServer::QueuedFor(uint32_t id) {
  std::lock_guard<std::mutex> g(m_pShared->lock);
  const Account* account = m_pShared->FindAccount(id);
  return account ? account->queued.size() : 0;
}

std::vector<uint32_t> FakeMsgServer::ContactsOf(uint32_t id) {
  std::lock_guard<std::mutex> g(m_pShared->lock);
  const Account* account = m_pShared->FindAccount(id);
  // Returns a copy made under the lock, which the dispatcher's later changes do not touch.
  return account ? account->user.contacts : std::vector<uint32_t>{};
}

bool FakeMsgServer::LoadUsers(const std::string& path, std::string& error) {
  // A folder opens as a stream that reads nothing: the server would serve with no users.
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Pipes, devices and sockets are refused as well as folders; a folder gets the system's own text
  // for EISDIR, the others that for EINVAL.
  if (!S_ISREG(file.st_mode)) {
    error = "cannot read " + path + ": " + std::strerror(S_ISDIR(file.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  // Read whole but bounded: a file that keeps growing is refused rather than filling the memory.
  std::string text, why;
  const platform::SecretRead read = platform::ReadSecretText(path, kUsersFileBytes, "users file", &text, &why);
  if (read != platform::SecretRead::kRead) {
    error = why;
    return false;
  }
  std::istringstream in(text);
  std::string line;
  int number = 1;
  // The count advances in the loop header, so skipped lines are counted too and an error names the
  // line an editor shows.
  for (; std::getline(in, line); ++number) {
    // The carriage return is in the set so that an empty line of a file with CRLF endings is still
    // skipped.
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    ZPRKernel::AttributeList pairs;
    FakeMsgUser user;
    // An id of 0, whether missing or given, is refused because 0 marks a session without a login.
    // Users from the lines before stay added when this line fails.
    if (pairs.Parse(line.c_str() + start) != 1 ||
        (user.id = static_cast<uint32_t>(pairs.GetInt("id", 0))) == 0) {
      error = path + ":" + std::to_string(number) + ": not a user";
      return false;
    }
    user.email = pairs.Get("email", "").GetBuffer();
    user.password = pairs.Get("password", "").GetBuffer();
    user.nick = pairs.Get("nick", "").GetBuffer();
    user.first = pairs.Get("first", "").GetBuffer();
    user.last = pairs.Get("last", "").GetBuffer();
    user.birthday = pairs.Get("birthday", "").GetBuffer();
    user.n = pairs.Get("n", "").GetBuffer();
    user.z = pairs.Get("z", "").GetBuffer();
    user.country = CountryKeyOf(pairs.Get("country", "").GetBuffer());
    user.category = static_cast<uint16_t>(pairs.GetInt("category", 0));
    const std::string gender = pairs.Get("gender", "").GetBuffer();
    user.gender = gender.empty() ? 0 : static_cast<uint8_t>(gender[0]);
    std::string contacts = pairs.Get("contacts", "").GetBuffer();
    // Commas become blanks so that one extraction loop reads both forms: "2,3 5" gives 2, 3 and 5.
    // Reading stops at the first piece that is not a number, so "2,x,5" gives just 2.
    std::replace(contacts.begin(), contacts.end(), ',', ' ');
    std::istringstream ids(contacts);
    for (uint32_t id; ids >> id;) user.contacts.push_back(id);
    // Contact ids are not checked against the accounts, so a line may name a user who is defined
    // further down.
    AddUser(user);
  }
  return true;
}

// Builds the record and nothing more: the server does not know the user until AddUser is called
// with it.
FakeMsgUser TestUser(uint32_t id, const char* name, std::vector<uint32_t> contacts) {
  FakeMsgUser u;
  u.id = id;
  u.nick = u.first = name;
  u.last = "Tester";
  u.email = std::string(name) + "@example.com";
  u.password = std::string(name) + "-pass";
  u.country = PocketLite::CountryKey('G', 'B');
  u.category = 1;
  u.gender = 'F';
  u.birthday = "5/6/1977";
  u.contacts = std::move(contacts);
  return u;
}

}  // namespace Fakes
