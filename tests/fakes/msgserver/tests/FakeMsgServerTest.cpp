// The messaging server fake against scripted clients over real links: what the handheld client
// relies on the server to answer, and the refusals that keep one user from speaking for another.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/testing/ProcessCounts.h"
#include "pocketlite/Store/ContactRecord.h"
#include "pocketlite/Store/CountryTable.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"
#include "tests/fakes/http/testing/RawHttpClient.h"
#include "tests/fakes/msgserver/SignalClient.h"

using namespace Fakes;
using namespace PocketLite;

namespace {

constexpr uint32_t kAlice = 1, kBob = 2, kCarol = 3;
constexpr uint32_t kQuiet = 150;  // how long "nothing arrives" is watched

FakeMsgUser User(uint32_t id, const char* name, std::vector<uint32_t> contacts) {
  return TestUser(id, name, std::move(contacts));
}

class FakeMsgServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Running());
    server.AddUser(User(kAlice, "alice", {kBob, kCarol}));
    server.AddUser(User(kBob, "bob", {kAlice}));
    server.AddUser(User(kCarol, "carol", {}));
  }

  // A client logged in as the user.
  std::unique_ptr<SignalClient> LoggedIn(const char* name, uint32_t id) {
    auto client = std::make_unique<SignalClient>();
    EXPECT_TRUE(client->Connect(server.Port()));
    EXPECT_EQ(client->Login(std::string(name) + "@example.com", std::string(name) + "-pass"), id);
    EXPECT_TRUE(server.WaitForUser(id, true, kClientWaitMs));
    return client;
  }

  static void ExpectStatus(SignalClient& client, uint32_t id, uint32_t status) {
    auto m = client.Expect(kMsgStatus);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Number(StatusField::UserId), id);
    EXPECT_EQ(m->Number(StatusField::Status), status);
  }

  static void ExpectError(SignalClient& client, uint32_t code) {
    auto m = client.Expect(kMsgError);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Number(ErrorField::Code), code);
    EXPECT_EQ(m->Number(ErrorField::Local), 0u);
  }

  FakeMsgServer server{DefaultLinkKey()};
};

}  // namespace

TEST_F(FakeMsgServerTest, LoginGivesTheContactListAndAWrongPasswordEndsTheLink) {
  auto bob = LoggedIn("bob", kBob);
  auto alice = std::make_unique<SignalClient>();
  ASSERT_TRUE(alice->Connect(server.Port()));
  CSignalMessage login(kMsgLogin);
  login.SetNumber(LoginField::Status, 8)
      .SetText(LoginField::Email, "ALICE@example.com")
      .SetText(LoginField::Password, "alice-pass");
  alice->Send(login);
  auto result = alice->Next();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->Type(), kMsgLoginResult);
  EXPECT_EQ(result->Number(LoginResultField::UserId), kAlice);
  ASSERT_EQ(result->EntryCount(LoginResultField::Contacts), 2u);
  EXPECT_EQ(result->EntryNumber(LoginResultField::Contacts, 0, ContactEntry::UserId), kBob);
  EXPECT_EQ(result->EntryNumber(LoginResultField::Contacts, 0, ContactEntry::Status), 8u);
  EXPECT_EQ(result->EntryNumber(LoginResultField::Contacts, 1, ContactEntry::UserId), kCarol);
  EXPECT_EQ(result->EntryNumber(LoginResultField::Contacts, 1, ContactEntry::Status), 0u);
  ExpectStatus(*bob, kAlice, 8);  // Bob lists Alice

  for (const auto& [email, password] : {std::pair{"carol@example.com", "wrong"},
                                        std::pair{"nobody@example.com", "x"}, std::pair{kCamUserEmail, ""}}) {
    SCOPED_TRACE(email);
    SignalClient stranger;
    ASSERT_TRUE(stranger.Connect(server.Port()));
    CSignalMessage bad(kMsgLogin);
    bad.SetNumber(LoginField::Status, 8)
        .SetText(LoginField::Email, email)
        .SetText(LoginField::Password, password);
    stranger.Send(bad);
    std::vector<uint32_t> types;
    while (auto m = stranger.Next()) {
      types.push_back(m->Type());
      if (m->Type() == kMsgClosed) break;
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{kMsgError, kMsgClose, kMsgClosed}));
  }
}

TEST_F(FakeMsgServerTest, PresenceGoesToWatchersWithPrivacyAndDropsShownAsZero) {
  auto alice = LoggedIn("alice", kAlice);
  auto bob = LoggedIn("bob", kBob);
  auto carol = LoggedIn("carol", kCarol);
  ExpectStatus(*alice, kBob, 8);  // Alice lists Bob
  alice->Send(StatusChange(kAlice, 16));
  ExpectStatus(*bob, kAlice, 16);
  alice->Send(StatusChange(kAlice, 0));  // privacy
  ExpectStatus(*bob, kAlice, 0);
  EXPECT_EQ(server.StatusOf(kAlice), 0u);
  alice->Send(StatusChange(kAlice, 8));
  ExpectStatus(*bob, kAlice, 8);
  alice->Disconnect();
  ExpectStatus(*bob, kAlice, 0);
  EXPECT_TRUE(server.WaitForUser(kAlice, false, kClientWaitMs));
  EXPECT_EQ(carol->Next(kQuiet), nullptr);  // Carol lists nobody and hears nothing
}

TEST_F(FakeMsgServerTest, TextsAreForwardedOrQueuedBoundedWhileTheRecipientIsAway) {
  auto alice = LoggedIn("alice", kAlice);
  auto bob = LoggedIn("bob", kBob);
  alice->Send(TextMessage(kAlice, kBob, "hello Bob", 1234));
  auto text = bob->Expect(kMsgText);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Number(TextField::From), kAlice);
  EXPECT_EQ(text->Number(TextField::Time), 1234u);
  EXPECT_EQ(text->Text(TextField::Text), "hello Bob");

  for (size_t i = 0; i < kOfflineQueueLimit; ++i)
    alice->Send(TextMessage(kAlice, kCarol, "note " + std::to_string(i)));
  alice->Send(TextMessage(kAlice, kCarol, "one too many"));
  ExpectError(*alice, kServerErrorQueueFull);
  EXPECT_EQ(server.QueuedFor(kCarol), kOfflineQueueLimit);
  alice->Send(TextMessage(kAlice, 424242, "to nobody"));
  ExpectError(*alice, kServerErrorNoUser);

  SignalClient carol;
  ASSERT_TRUE(carol.Connect(server.Port()));
  EXPECT_EQ(carol.Login("carol@example.com", "carol-pass"), kCarol);  // the login result comes first
  for (size_t i = 0; i < kOfflineQueueLimit; ++i) {
    auto queued = carol.Next();
    ASSERT_NE(queued, nullptr);
    ASSERT_EQ(queued->Type(), kMsgText);
    EXPECT_EQ(queued->Text(TextField::Text), "note " + std::to_string(i));
  }
  EXPECT_EQ(server.QueuedFor(kCarol), 0u);
}

TEST_F(FakeMsgServerTest, MessagesThatSpeakForAnotherUserAreRefused) {
  auto alice = LoggedIn("alice", kAlice);
  auto bob = LoggedIn("bob", kBob);
  ExpectStatus(*alice, kBob, 8);
  const CSignalMessage spoofed[] = {
      TextMessage(kBob, kAlice, "I am Bob"),
      StatusChange(kBob, 16),
      ContactChange(kBob, kCarol, true),
      Request(kBob, kAlice, 0x7F000001, 5000, kRequestCall),
  };
  for (const CSignalMessage& m : spoofed) {
    SCOPED_TRACE(m.Type());
    alice->Send(m);
    ExpectError(*alice, kServerErrorNotYours);
  }
  EXPECT_EQ(server.StatusOf(kBob), 8u);
  EXPECT_EQ(server.ContactsOf(kBob), std::vector<uint32_t>{kAlice});
  EXPECT_EQ(bob->Next(kQuiet), nullptr);

  // Nothing but a login is heard from a link that has not logged in.
  SignalClient anonymous;
  ASSERT_TRUE(anonymous.Connect(server.Port()));
  anonymous.Send(TextMessage(0, kBob, "who am I"));
  anonymous.Send(DetailsRequest(kBob));
  EXPECT_EQ(anonymous.Next(kQuiet), nullptr);
  EXPECT_EQ(bob->Next(kQuiet), nullptr);
}

TEST_F(FakeMsgServerTest, DetailsAndSearchGiveCompleteProfilesOrNotFound) {
  auto alice = LoggedIn("alice", kAlice);
  const struct {
    CSignalMessage request;
    uint32_t id;
    uint32_t result;
    uint32_t flag;
  } cases[] = {
      {DetailsRequest(kBob), kBob, 0, 0},
      {DetailsRequest(77), 77, 3, 0},
      {SearchRequest("Carol@Example.com"), kCarol, 0, 1},
      {SearchRequest("nobody@example.com"), 0, 3, 1},
      {SearchRequest(kCamUserEmail), kCamUserId, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    alice->Send(c.request);
    auto answer = alice->Expect(kMsgDetails);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Number(DetailsField::UserId), c.id);
    EXPECT_EQ(answer->Number(DetailsField::Result), c.result);
    EXPECT_EQ(answer->Number(DetailsField::RequestFlag), c.flag);
    if (c.result != 0) continue;
    // Complete: a name, an e-mail and the three numbers, as the client's profile test wants.
    EXPECT_FALSE(answer->Text(DetailsField::Nick).empty());
    EXPECT_FALSE(answer->Text(DetailsField::Email).empty());
    EXPECT_NE(answer->Number(DetailsField::Country), 0u);
    EXPECT_NE(answer->Number(DetailsField::Category), 0u);
    EXPECT_NE(answer->Number(DetailsField::Gender), 0u);
  }
}

TEST_F(FakeMsgServerTest, AddedContactsAreWatchedUntilRemoved) {
  auto alice = LoggedIn("alice", kAlice);
  auto carol = LoggedIn("carol", kCarol);
  carol->Send(ContactChange(kCarol, kAlice, true));
  ExpectStatus(*carol, kAlice, 8);  // the new contact's status at once
  EXPECT_EQ(server.ContactsOf(kCarol), std::vector<uint32_t>{kAlice});
  alice->Send(StatusChange(kAlice, 16));
  ExpectStatus(*carol, kAlice, 16);
  carol->Send(ContactChange(kCarol, kAlice, false));
  EXPECT_TRUE(server.WaitForUser(kCarol, true, kClientWaitMs));
  carol->Send(DetailsRequest(kCarol));  // a round trip: the removal has been handled after it
  ASSERT_NE(carol->Expect(kMsgDetails), nullptr);
  EXPECT_TRUE(server.ContactsOf(kCarol).empty());
  alice->Send(StatusChange(kAlice, 8));
  EXPECT_EQ(carol->Next(kQuiet), nullptr);
  carol->Send(ContactChange(kCarol, 31337, true));
  ExpectError(*carol, kServerErrorNoUser);
}

TEST_F(FakeMsgServerTest, RequestsReachTheCalleeOrAreAnsweredForTheBuiltInPeers) {
  server.SetCamAddress(0x0A000002, 1980);
  server.SetSiteAddress(0x0A000003, 8554);
  auto alice = LoggedIn("alice", kAlice);
  auto bob = LoggedIn("bob", kBob);
  alice->Send(Request(kAlice, kBob, 0x7F000001, 40000, kRequestCall));
  auto call = bob->Expect(kMsgRequest);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Number(RequestField::From), kAlice);
  EXPECT_EQ(call->Number(RequestField::Address), 0x7F000001u);
  EXPECT_EQ(call->Number(RequestField::Port), 40000u);
  EXPECT_EQ(call->Number(RequestField::Kind), kRequestCall);

  const struct {
    uint32_t peer;
    uint32_t kind;
    uint32_t address;
    uint32_t port;
  } builtIn[] = {{kCamUserId, kRequestMonitorAnswer, 0x0A000002, 1980},
                 {kSiteUserId, kRequestSite, 0x0A000003, 8554}};
  for (const auto& b : builtIn) {
    alice->Send(Request(kAlice, b.peer, 0x7F000001, 0, kRequestMonitor));
    auto answer = alice->Expect(kMsgRequest);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Number(RequestField::From), b.peer);
    EXPECT_EQ(answer->Number(RequestField::To), kAlice);
    EXPECT_EQ(answer->Number(RequestField::Kind), b.kind);
    EXPECT_EQ(answer->Number(RequestField::Address), b.address);
    EXPECT_EQ(answer->Number(RequestField::Port), b.port);
  }
  alice->Send(Request(kAlice, kCarol, 0x7F000001, 40000, kRequestCall));
  ExpectError(*alice, kServerErrorOffline);

  // The test's own messages reach a logged-in user as they are.
  CSignalMessage description(kMsgStreamInfo);
  description.SetNumber(StreamField::Flags, 0x0C).SetNumber(StreamField::Size, 160 | 120u << 16);
  EXPECT_TRUE(server.Inject(kBob, description));
  auto injected = bob->Expect(kMsgStreamInfo);
  ASSERT_NE(injected, nullptr);
  EXPECT_EQ(injected->Number(StreamField::Flags), 0x0Cu);
  EXPECT_FALSE(server.Inject(kCarol, description));
}

TEST_F(FakeMsgServerTest, ASecondLoginClosesTheFirstLink) {
  auto first = LoggedIn("alice", kAlice);
  auto second = std::make_unique<SignalClient>();
  ASSERT_TRUE(second->Connect(server.Port()));
  EXPECT_EQ(second->Login("alice@example.com", "alice-pass"), kAlice);
  auto closing = first->Expect(kMsgClose);
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(closing->Text(CloseField::Reason), "Logged in from another place");
  ASSERT_NE(first->Expect(kMsgClosed), nullptr);
  EXPECT_TRUE(server.WaitForUser(kAlice, true, kClientWaitMs));  // still online, through the second

  auto bob = LoggedIn("bob", kBob);
  bob->Send(TextMessage(kBob, kAlice, "which Alice?"));
  auto text = second->Expect(kMsgText);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(TextField::Text), "which Alice?");
}

// A connection that never logs in is closed once its deadline has passed: one that says nothing
// at its first bytes' deadline (it has no thread meanwhile), one that speaks but never logs in at
// the login deadline. One that logged in stays however long it is quiet.
TEST_F(FakeMsgServerTest, AConnectionThatNeverLogsInIsClosedAfterTheDeadline) {
  // Alice logs in before the deadlines are shortened: on a loaded machine her own login may take
  // longer than the short deadline, which is not what this asks.
  auto alice = LoggedIn("alice", kAlice);
  server.SetLoginDeadlineForTesting(100);
  LinkListenerLimits limits;
  limits.firstBytesDeadlineMs = 100;
  server.SetLinkLimitsForTesting(limits);
  const struct {
    const char* what;
    bool speaks;
  } cases[] = {{"says nothing", false}, {"speaks but never logs in", true}};
  for (const auto& c : cases) {
    SignalClient idle;
    ASSERT_TRUE(idle.Connect(server.Port())) << c.what;
    if (c.speaks) idle.Send(DetailsRequest(kAlice));
    EXPECT_NE(idle.Expect(kMsgClosed, kClientWaitMs), nullptr) << c.what;
  }
  EXPECT_EQ(alice->Expect(kMsgClosed, 300), nullptr);
  EXPECT_TRUE(server.WaitForUser(kAlice, true, 0));
  server.SetLoginDeadlineForTesting(0);
  server.SetLinkLimitsForTesting({});
}

// A link costs a few descriptors and threads on each end: its socket and the wake-ups of the
// waits that watch it, not one per event. Both ends of every link live in this process, so a
// logged-in client costs twice what one link does.
TEST_F(FakeMsgServerTest, EachLinkCostsAtMostSixDescriptorsAndThreeThreads) {
  using platform::Testing::CountOpenDescriptors;
  using platform::Testing::CountThreads;
  using platform::Testing::SettledCount;
  constexpr int kClients = 6;
  for (uint32_t i = 0; i < kClients; ++i) server.AddUser(User(100 + i, ("user" + std::to_string(i)).c_str(), {}));
  auto warm = LoggedIn("alice", kAlice);  // the server's first link starts what every link shares
  const int fds = SettledCount(&CountOpenDescriptors);
  const int threads = SettledCount(&CountThreads);
  std::vector<std::unique_ptr<SignalClient>> clients;
  for (uint32_t i = 0; i < kClients; ++i)
    clients.push_back(LoggedIn(("user" + std::to_string(i)).c_str(), 100 + i));
  const int linkFds = SettledCount(&CountOpenDescriptors) - fds;
  const int linkThreads = SettledCount(&CountThreads) - threads;
  std::printf("per link: %.1f descriptors, %.1f threads\n", linkFds / (2.0 * kClients),
              linkThreads / (2.0 * kClients));
  EXPECT_LE(linkFds, 2 * 6 * kClients);
  EXPECT_LE(linkThreads, 2 * 3 * kClients);
  // Still serving all of them.
  clients.front()->Send(TextMessage(100, 100 + kClients - 1, "all there"));
  auto text = clients.back()->Expect(kMsgText);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(TextField::Text), "all there");
}

TEST_F(FakeMsgServerTest, UsersComeFromAFileOfAttributeLines) {
  const std::string path = std::string(testing::TempDir()) + "users.txt";
  std::ofstream(path)
      << "# id email password ...\n\n"
      << "id=\"7\" email=\"dan@example.com\" password=\"d\" nick=\"Dan\" country=\"NO\" category=\"3\" "
         "gender=\"M\" contacts=\"1, 2\"\n";
  std::string error;
  ASSERT_TRUE(server.LoadUsers(path, error)) << error;
  EXPECT_EQ(server.ContactsOf(7), (std::vector<uint32_t>{kAlice, kBob}));
  SignalClient dan;
  ASSERT_TRUE(dan.Connect(server.Port()));
  EXPECT_EQ(dan.Login("dan@example.com", "d"), 7u);
  dan.Send(DetailsRequest(7));
  auto details = dan.Expect(kMsgDetails);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->Number(DetailsField::Country), CountryKey('N', 'O'));

  std::ofstream(path) << "id=\"8\" email=\"eve@example.com\"\nthis is not a user\n";
  EXPECT_FALSE(server.LoadUsers(path, error));
  EXPECT_NE(error.find(":2:"), std::string::npos);
}

// Two devices on one machine, each with its own root: a text from one lands in the other's
// archive and unread file, and in nothing of the sender's.
TEST_F(FakeMsgServerTest, TwoDevicesExchangeTextsIntoTheirOwnArchives) {
  const std::string base = std::string(testing::TempDir()) + "devices/";
  auto alice = LoggedIn("alice", kAlice);
  auto bob = LoggedIn("bob", kBob);
  alice->Send(TextMessage(kAlice, kBob, "see you at noon", 1072958400));
  auto text = bob->Expect(kMsgText);
  ASSERT_NE(text, nullptr);

  setenv(platform::kUserRootVariable, (base + "bob").c_str(), 1);
  auto files = std::make_shared<ContactFiles>();
  files->SetOwnUserId(kBob);
  {
    CContactRecord sender(files, text->Number(TextField::From), "New Entry...", true);
    const CMessageRecord record(text->Text(TextField::Text), time_t(text->Number(TextField::Time)),
                                kDirectionReceived);
    ASSERT_TRUE(sender.AppendToArchive(record, kDirectionReceived));
    sender.AddUnread(record);
  }
  setenv(platform::kUserRootVariable, (base + "alice").c_str(), 1);
  files->SetOwnUserId(kAlice);
  CContactRecord onAlicesDevice(files, kBob, "Bob", false);
  CMessageList archive;
  EXPECT_FALSE(onAlicesDevice.ReadArchive(archive));

  setenv(platform::kUserRootVariable, (base + "bob").c_str(), 1);
  files->SetOwnUserId(kBob);
  CContactRecord onBobsDevice(files, kAlice, "Alice", false);
  ASSERT_TRUE(onBobsDevice.ReadArchive(archive));
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive[0].Text(), "see you at noon");
  ASSERT_EQ(onBobsDevice.Unread().size(), 1u);
}

namespace {

// One address crowds the server: with connections that say nothing (they wait without a thread,
// at most kWaitingTotal of them), with connections that start a login and stop (at most
// kLinksPerAddress links, three threads each), or, with every place taken, with links that
// never log in. A login from another address is served all the same, once the crowd's
// connections count as places it may take.
TEST_F(FakeMsgServerTest, OneAddressCannotKeepALoginFromAnotherOut) {
  using platform::Testing::CountThreads;
  using platform::Testing::SettledCount;
  constexpr size_t kCrowd = 300;
  constexpr uint8_t kCrowdAddress = 2;  // 127.0.0.2
  const struct {
    const char* what;
    bool speaks;       // each sends all but the last byte of a login and stops
    size_t places;     // the server's links in all (0: as built)
    size_t crowd;
    size_t keptAtMost;  // of the crowd's connections still open
    int threadsAtMost;  // the crowd's threads in the server
  } cases[] = {
      {"silent connections", false, 0, kCrowd, kWaitingTotal, 0},
      {"connections that start a login", true, 0, kCrowd, kLinksPerAddress, 3 * static_cast<int>(kLinksPerAddress)},
      {"every place taken by links not logged in", true, 4, 4, 3, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMsgServer crowded{DefaultLinkKey()};
    ASSERT_TRUE(crowded.Running());
    crowded.AddUser(User(kAlice, "alice", {}));
    if (c.places != 0) {
      LinkListenerLimits limits;
      limits.links = c.places;
      crowded.SetLinkLimitsForTesting(limits);
    }
    const int threadsBefore = SettledCount(&CountThreads);
    std::vector<int> crowd;
    const std::string loginStart = AllButItsLastByte(DefaultLinkKey(), LoginRequest("alice@example.com", "alice-pass"));
    for (size_t i = 0; i < c.crowd; ++i) {
      const int fd = Testing::Connect(crowded.Port(), kCrowdAddress);
      ASSERT_GE(fd, 0);
      if (c.speaks) {
        ASSERT_TRUE(Testing::SendText(fd, loginStart));
      }
      crowd.push_back(fd);
    }
    const int crowdThreads = SettledCount(&CountThreads) - threadsBefore;
    EXPECT_LE(crowdThreads, c.threadsAtMost);
    const uint64_t start = platform::NowMs();
    EXPECT_EQ(LoginWhenServed(crowded.Port(), "alice@example.com", "alice-pass", kClientWaitMs), kAlice);
    std::printf("%s: %d threads for %zu connections; a login from another address took %llu ms\n", c.what,
                crowdThreads, c.crowd, static_cast<unsigned long long>(platform::NowMs() - start));
    const size_t ended = Testing::CloseCountingEnded(crowd);
    EXPECT_LE(c.crowd - ended, c.keptAtMost) << "connections of the crowd still held";
  }
}

// A users file the server cannot read as one (a folder, a path to nothing) is refused with the
// path and the reason, never taken for a file with no users.
TEST_F(FakeMsgServerTest, AUsersFileThatIsNoFileIsRefusedWithItsReason) {
  const struct {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"a folder", ::testing::TempDir(), "Is a directory"},
      {"nothing there", ::testing::TempDir() + "no-such-users.txt", "No such file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(server.LoadUsers(c.path, error)) << c.what;
    EXPECT_NE(error.find(c.path), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
