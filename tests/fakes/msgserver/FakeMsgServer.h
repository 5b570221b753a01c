#pragma once
// A messaging server for the handheld client, speaking the client's signalling protocol over
// enciphered links. It runs in-process for tests and as the program fakemsgserver.
//
// What it answers:
// - login (23): the login result (24) with the user's contact list and each contact's status,
//   then the text messages queued while the user was away; a wrong e-mail or password gets an
//   error (13) and a close (5), then the link closes; logging in again elsewhere closes the
//   first link with a close (5).
// - status (26), text (25), contact add and remove (27), requests (28): only for the logged-in
//   user's own id (anything else is refused with an error). A status goes to every online user
//   who has this user among his contacts, privacy (0) shown as 0; a text goes to its online
//   recipient or waits in a bounded queue; a call invitation (kind 1) or a request for
//   monitoring (kind 4) goes to the callee, except that monitoring the built-in "cam" user is
//   answered with kind 3 and the address of the fake webcam that the server starts beside
//   itself (or of the webcam SetCamAddress names), and the built-in "site" user with kind 6 and
//   a relay's address.
// - user details (29): a user's complete profile by id, or by e-mail for a search; result 3 when
//   there is no such user.
// - a user whose link drops is shown to his watchers as 0.
// - a connection that has not logged in within kLoginDeadlineMs is closed.
// Links are taken in by a LinkListener: a connection holds no thread until its first bytes
// arrive (within kFirstBytesDeadlineMs), one address holds at most kLinksPerAddress links, and
// with kMaxServerLinks taken a newcomer takes the place of the link not logged in that was
// started longest ago (from the address holding most), so logins from other addresses are
// served whatever one address holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/Worker.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Link/SignalMessage.h"
#include "tests/fakes/linkinbox/LinkListener.h"
#include "tests/fakes/webcam/FakeWebcam.h"

namespace Fakes {

struct FakeMsgUser {
  uint32_t id = 0;
  std::string email;
  std::string password;
  std::string nick, first, last, birthday, n, z;
  uint16_t country = 0;  // a country key: the code's letters, first in the low byte
  uint16_t category = 0;
  uint32_t gender = 0;  // 'F' or 'M'
  std::vector<uint32_t> contacts;
};

// A user for tests: nick and first name `name`, last name "Tester", e-mail "<name>@example.com",
// password "<name>-pass", from Great Britain, category 1, female, born 5/6/1977.
FakeMsgUser TestUser(uint32_t id, const char* name, std::vector<uint32_t> contacts);

// Errors the server sends (type 13, local flag 0).
inline constexpr uint32_t kServerErrorLogin = 1;
inline constexpr uint32_t kServerErrorNotYours = 2;
inline constexpr uint32_t kServerErrorNoUser = 3;
inline constexpr uint32_t kServerErrorQueueFull = 4;
inline constexpr uint32_t kServerErrorOffline = 5;

// Messages kept for an offline user; more are refused with kServerErrorQueueFull.
inline constexpr size_t kOfflineQueueLimit = 100;
// The most links the server holds at once, logged in or not: past it a newcomer takes the place
// of a link not logged in, or is closed, so links that never log in cannot pile up within their
// login deadline.
inline constexpr size_t kMaxServerLinks = kMaxLinks;
// The built-in users, always shown as available (8).
inline constexpr uint32_t kCamUserId = 900001;
inline constexpr uint32_t kSiteUserId = 900002;
inline constexpr const char* kCamUserEmail = "cam@example.com";
inline constexpr const char* kSiteUserEmail = "site@example.com";
// Where "site" sends a watcher by default: a relay's media port on this machine.
inline constexpr uint16_t kDefaultSitePort = 8554;
// How long a connection may stay without a successful login before the server closes it, and
// how often the server looks at most.
inline constexpr uint32_t kLoginDeadlineMs = 30000;
inline constexpr uint32_t kIdleSweepMs = 1000;
// How long the destructor waits for each link to end.
inline constexpr uint32_t kLinkEndWaitMs = 2000;

class FakeMsgServer {
 public:
  // Listens on `bindAddress` (dotted; null: every interface) and `port` (0: any free port).
  explicit FakeMsgServer(const PocketLite::LinkKey& key, uint16_t port = 0,
                         const char* bindAddress = "127.0.0.1");
  // Stops listening and the dispatcher, ends every link and waits for them.
  ~FakeMsgServer();
  FakeMsgServer(const FakeMsgServer&) = delete;
  FakeMsgServer& operator=(const FakeMsgServer&) = delete;

  bool Running() const { return m_nPort != 0; }
  uint16_t Port() const { return m_nPort; }
  // The webcam the server started for "cam" (it listens on the server's address).
  FakeWebcam& Webcam() { return *m_pWebcam; }

  void AddUser(const FakeMsgUser& user);
  // One user a line as name="value" pairs: id, email, password, nick, first, last, country (two
  // letters), category, gender (F or M), birthday, n, z and contacts (ids separated by blanks
  // or commas). Empty lines and lines starting with '#' are skipped. False with `error` set at
  // the first line that is not a user, or when the file holds more than kUsersFileBytes.
  bool LoadUsers(const std::string& path, std::string& error);
  // Room for thousands of users; a file that grows without end is refused at this size.
  static constexpr size_t kUsersFileBytes = size_t{1} << 20;
  // Host-order IPv4 address and port of another webcam than the server's own, and of the relay.
  void SetCamAddress(uint32_t address, uint16_t port);
  void SetSiteAddress(uint32_t address, uint16_t port);
  // Shortens kLoginDeadlineMs (tests).
  void SetLoginDeadlineForTesting(uint32_t ms);
  // Replaces the listener's limits (tests shorten them).
  void SetLinkLimitsForTesting(const LinkListenerLimits& limits);

  // For tests: waits until the user is (or is no longer) logged in.
  bool WaitForUser(uint32_t id, bool online, uint32_t ms);
  // Sends any message to a logged-in user; false when he is not online.
  bool Inject(uint32_t id, const PocketLite::CSignalMessage& message);
  // The status watchers see (0 when offline or invisible).
  uint32_t StatusOf(uint32_t id);
  size_t QueuedFor(uint32_t id);
  std::vector<uint32_t> ContactsOf(uint32_t id);

  struct ServerState;

 private:
  std::shared_ptr<ServerState> m_pShared;
  std::unique_ptr<FakeWebcam> m_pWebcam;
  std::unique_ptr<LinkListener> m_pListener;
  platform::Worker m_Dispatcher;
  uint16_t m_nPort = 0;
};

}  // namespace Fakes
