// The relay's remote objects as their clients see them: through the stubs, over a broker
// connection to a relay server thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/testing/Eventually.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace ZPRRelay {
namespace {

using Testing::CodeSink;
using Testing::RelayClient;
using Testing::SetPairs;
using Testing::TestRelay;
using ZPRKernel::AttributeList;

template <class Condition>
bool Eventually(Condition condition, uint32_t ms = 3000) {
  return platform::Testing::Eventually(condition, ms);
}

// Clearing first lets one list serve many calls without carrying over pairs from the previous one.
// The same list is returned by reference, so the call can stand directly as an argument; what it
// refers to is overwritten by the next call on that list.
AttributeList& Pairs(AttributeList& list, std::initializer_list<std::pair<const char*, std::string>> pairs) {
  list.Clear();
  SetPairs(list, pairs);
  return list;
}

TEST(RelayObjects, ChannelsAreCreatedFoundRegisteredAndClosed) {
  // Declared before the relay, so it is destroyed after it: the relay can still reach the web
  // pages while it shuts down.
  Fakes::FakeWebPages pages;
  TestRelay relay(pages.Port());
  ASSERT_TRUE(relay.Running());
  RelayClient client(relay.BrokerAddress());
  ASSERT_TRUE(client.Retranslator());

  const std::string first = client.CreateChannel("news", "");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(client.OpenChannel("news"), first);
  // The directory learns the channel's media address.
  EXPECT_EQ(pages.AddressOf("news"),
            std::string(Testing::kRelayHost) + ":" + std::to_string(relay.MediaPort()));

  // A name held twice opens the earlier channel.
  const std::string second = client.CreateChannel("news", "");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(client.OpenChannel("news"), first);

  AttributeList arguments, result;
  SetPairs(arguments, {{"u", "x"}, {"p", "y"}});
  // Channels that share a name are counted separately, so the two called "news" give a count of 2,
  // with names under numbered keys starting at "ch0".
  ASSERT_EQ(client.Retranslator()->Call("GetChannels", arguments, result), 0);
  EXPECT_EQ(result.GetInt("count", -1), 2);
  EXPECT_EQ(result.Get("ch0", ""), "news");

  // An unknown name: "retval" -1 and no id.
  arguments.Clear();
  SetPairs(arguments, {{"channel_name", "none"}});
  EXPECT_EQ(client.Retranslator()->OpenChannel(arguments, result), -1);
  // The default "missing" comes back only if the attribute is absent, which tells no id at all
  // from an empty one.
  EXPECT_EQ(result.Get("ID", "missing"), "missing");

  {
    // Bound by id, not by name, so it is certain which of the two "news" channels closes. The
    // block ends the stub before the checks that follow.
    auto channel = client.Bind<ChannelStub>(first);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Close(""), 0);
  }
  EXPECT_EQ(client.OpenChannel("news"), second);  // the later one is left
  EXPECT_FALSE(client.Bind<ChannelStub>(first));  // withdrawn from the broker
}

TEST(RelayObjects, AtMostThirtyOneChannelsExist) {
  TestRelay relay;
  RelayClient client(relay.BrokerAddress());
  // Names c0 to c30 fill the limit exactly, so c31 below is the 32nd channel and must be refused
  // with an empty id and -5.
  for (int i = 0; i < 31; ++i) ASSERT_FALSE(client.CreateChannel("c" + std::to_string(i), "").empty()) << i;
  int result = 0;
  EXPECT_TRUE(client.CreateChannel("c31", "", &result).empty());
  EXPECT_EQ(result, -5);
  // Closing one makes room again.
  ASSERT_EQ(client.Bind<ChannelStub>(client.OpenChannel("c0"))->Close(""), 0);
  EXPECT_FALSE(client.CreateChannel("c31", "").empty());
}

TEST(RelayObjects, PasswordsGuardTheSubObjects) {
  TestRelay relay;
  RelayClient client(relay.BrokerAddress());
  const std::string open = client.CreateChannel("open", "");
  const std::string guarded = client.CreateChannel("guarded", "adm");
  AttributeList args;

  // The initializer_list does not own its pairs. They live as long as the cases array because they
  // are written in place in its braces; a list assigned from a temporary would dangle.
  struct Case {
    const std::string* channel;
    const char* method;
    std::initializer_list<std::pair<const char*, std::string>> arguments;
    bool granted;
  };
  const Case cases[] = {
      // With an empty admin password the creating connection administers, whatever it gives
      // (other callers: ChannelRulesTest); else only the admin password.
      {&open, "GetChannelOptions", {{"admin", "a"}, {"password", "whatever"}}, true},
      {&guarded, "GetChannelOptions", {{"admin", "a"}, {"password", "adm"}}, true},
      {&guarded, "GetChannelOptions", {{"admin", "a"}, {"password", "bad"}}, false},
      {&open, "GetCapturer", {{"capturer", "c"}, {"password", ""}}, true},
      {&open, "GetCapturer", {{"capturer", "c"}, {"password", "x"}}, true},
      {&guarded, "GetCapturer", {{"capturer", "c"}, {"password", "adm"}}, true},
      {&guarded, "GetCapturer", {{"capturer", "c"}, {"password", ""}}, false},
  };
  for (const Case& c : cases) {
    int result = 0;
    // Success is judged by the id alone: a granted part has one and a refused part has none. The
    // result code is checked for refusals only.
    const std::string id = client.GetPart(*c.channel, c.method, Pairs(args, c.arguments), &result);
    EXPECT_EQ(!id.empty(), c.granted) << c.method << " on " << (*c.channel == open ? "open" : "guarded");
    if (!c.granted) {
      EXPECT_EQ(result, -5);
    }
  }

  // Viewers: the channel's capturer must be bound; then, with a viewer password, the viewer or
  // the admin password.
  int result = 0;
  // No viewer password is set yet, so this refusal comes from the lack of a bound capturer and not
  // from the empty password.
  EXPECT_TRUE(client.GetPart(guarded, "GetViewer", Pairs(args, {{"u", "v"}, {"p", ""}}), &result).empty());
  EXPECT_EQ(result, -5);
  EXPECT_EQ(client.OpenChannel("guarded"), guarded);  // refused, yet the channel stays

  // This stub must stay bound until the viewer checks are over. Without it every GetViewer would
  // be refused, whatever the password.
  auto capturer = client.Bind<ChannelCapturerStub>(
      client.GetPart(guarded, "GetCapturer", Pairs(args, {{"capturer", "c"}, {"password", "adm"}})));
  ASSERT_TRUE(capturer);
  auto options = client.Bind<ChannelOptionsStub>(
      client.GetPart(guarded, "GetChannelOptions", Pairs(args, {{"admin", "a"}, {"password", "adm"}})));
  ASSERT_TRUE(options);
  // With a capturer bound and still no viewer password, whatever password is given is accepted.
  EXPECT_FALSE(client.GetPart(guarded, "GetViewer", Pairs(args, {{"u", "v"}, {"p", "any"}})).empty());
  // Both passwords are given because a viewer password alone changes neither. The admin password
  // is repeated unchanged, so "adm" still works in the checks below.
  ASSERT_EQ(options->PutSettings("fps=\"3\" viewer_password=\"vw\" admin_password=\"adm\" "), 0);
  const std::pair<const char*, bool> viewers[] = {{"vw", true}, {"adm", true}, {"", false}, {"bad", false}};
  for (const auto& [password, granted] : viewers)
    EXPECT_EQ(!client.GetPart(guarded, "GetViewer", Pairs(args, {{"u", "v"}, {"p", password}})).empty(),
              granted)
        << password;

  // Destroying or taking over the channel needs its admin password.
  auto channel = client.Bind<ChannelStub>(guarded);
  EXPECT_EQ(channel->Close("bad"), -5);
  EXPECT_EQ(channel->Close(""), -5);
  // The name is already held, so the password given for the new channel must match the holder's:
  // "other" gets -5, while "adm" on the next attempt succeeds.
  client.CreateChannel("guarded", "other", &result);
  EXPECT_EQ(result, -5);
  EXPECT_FALSE(client.CreateChannel("guarded", "adm").empty());
  // The stub still refers to the first channel's id, and that channel answers even after a second
  // "guarded" was created.
  EXPECT_EQ(channel->Close("adm"), 0);
}

TEST(RelayObjects, SettingsAreKeptAndChangesAnnounced) {
  TestRelay relay;
  RelayClient client(relay.BrokerAddress());
  const std::string id = client.CreateChannel("news", "adm");
  AttributeList args;
  // The sink is declared before the stub that reports to it, so it is destroyed after the stub.
  CodeSink changes;
  auto options = client.Bind<ChannelOptionsStub>(
      client.GetPart(id, "GetChannelOptions", Pairs(args, {{"admin", "a"}, {"password", "adm"}})), &changes);
  ASSERT_TRUE(options);

  // A non-empty start value proves that GetSettings overwrites the string even when there are no
  // settings yet.
  ZPRKernel::String text = "stale";
  EXPECT_EQ(options->GetSettings(text), 0);
  EXPECT_EQ(text, "");

  // The same text twice: one event. A viewer password alone changes no password.
  const char* settings = "bandwidth=\"9600\" viewer_password=\"vw\" ";
  ASSERT_EQ(options->PutSettings(settings), 0);
  ASSERT_EQ(options->PutSettings(settings), 0);
  ASSERT_EQ(options->GetSettings(text), 0);
  EXPECT_EQ(text, settings);
  ASSERT_TRUE(changes.WaitFor(1));
  // The wait above returns at the first event. This pause gives a wrongly sent second one time to
  // arrive before the exact list is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(changes.Codes(), std::vector<int>{0});
  EXPECT_EQ(client.GetPart(id, "GetCapturer", Pairs(args, {{"capturer", "c"}, {"password", "adm"}})).empty(),
            false);

  // Both passwords: both replaced.
  ASSERT_EQ(options->PutSettings("viewer_password=\"v2\" admin_password=\"a2\" "), 0);
  // The count is of all events since the sink was bound, so 2 means one more than before.
  EXPECT_TRUE(changes.WaitFor(2));
  EXPECT_TRUE(
      client.GetPart(id, "GetCapturer", Pairs(args, {{"capturer", "c"}, {"password", "adm"}})).empty());
  EXPECT_FALSE(
      client.GetPart(id, "GetCapturer", Pairs(args, {{"capturer", "c"}, {"password", "a2"}})).empty());
}

TEST(RelayObjects, CapturerHearsTheFirstViewerComeAndTheLastGo) {
  TestRelay relay;
  RelayClient client(relay.BrokerAddress());
  const std::string id = client.CreateChannel("news", "");
  AttributeList args;
  CodeSink translation;
  auto capturer = client.Bind<ChannelCapturerStub>(
      client.GetPart(id, "GetCapturer", Pairs(args, {{"capturer", "c"}, {"password", ""}})), &translation);
  ASSERT_TRUE(capturer);
  ZPRKernel::String value;
  ASSERT_EQ(capturer->GetTranslation(value), 0);
  EXPECT_EQ(value, "0");

  // One viewer id is enough for all the stubs below: each Bind on it counts as a separate viewer.
  const std::string viewerId = client.GetPart(id, "GetViewer", Pairs(args, {{"u", "v"}, {"p", ""}}));
  CodeSink frames1, frames2;
  auto first = client.Bind<ChannelViewerStub>(viewerId, &frames1);
  // The event is awaited before the state is read, since binding a viewer and the capturer hearing
  // of it are not one step.
  ASSERT_TRUE(translation.WaitFor(1));
  ASSERT_EQ(capturer->GetTranslation(value), 0);
  EXPECT_EQ(value, "1");
  auto second = client.Bind<ChannelViewerStub>(viewerId, &frames2);
  ASSERT_TRUE(second);
  // The first viewer leaves while the second is still bound, so nothing is sent. Only the second
  // reset empties the channel and sends code 1.
  first.Reset();
  second.Reset();
  ASSERT_TRUE(translation.WaitFor(2));
  ASSERT_EQ(capturer->GetTranslation(value), 0);
  EXPECT_EQ(value, "0");
  // A viewer coming again is announced after everything before it: neither the second viewer
  // nor the first leaving was.
  CodeSink frames3;
  auto third = client.Bind<ChannelViewerStub>(viewerId, &frames3);
  ASSERT_TRUE(third);
  ASSERT_TRUE(translation.WaitFor(3));
  // Code 0 is the first viewer coming, 1 the last one leaving, 0 the third stub coming. An
  // announcement for the second viewer would have put an extra code before the final 0.
  EXPECT_EQ(translation.Codes(), (std::vector<int>{0, 1, 0}));
}

TEST(RelayObjects, LoginAndLogoffGoToTheWebPages) {
  Fakes::FakeWebPages pages;
  pages.AddUser("ann", "secret", "S-42");
  TestRelay relay(pages.Port());
  RelayClient client(relay.BrokerAddress());
  AttributeList args, result;
  ASSERT_EQ(client.Retranslator()->Login(Pairs(args, {{"u", "ann"}, {"p", "secret"}}), result), 0);
  EXPECT_EQ(result.Get("LoginID", ""), "S-42");
  // A refusal shows twice: the call returns -5, while the "retval" attribute in the result holds
  // -1.
  EXPECT_EQ(client.Retranslator()->Login(Pairs(args, {{"u", "ann"}, {"p", "wrong"}}), result), -5);
  EXPECT_EQ(result.GetInt("retval", 0), -1);
  // A refusal tells the client why, and nothing of where the relay's web pages are.
  EXPECT_EQ(result.Get(kLoginErrorAttribute, ""), "the web pages refused the user name or password");
  ASSERT_EQ(client.Retranslator()->Logoff(Pairs(args, {{"u", "ann"}, {"p", "secret"}, {"LoginID", "S-42"}}),
                                          result),
            0);
  EXPECT_EQ(pages.Logouts(), std::vector<std::string>{"S-42"});

  TestRelay offline;  // no web pages at all: failures, promptly
  RelayClient lonely(offline.BrokerAddress());
  EXPECT_EQ(lonely.Retranslator()->Login(Pairs(args, {{"u", "ann"}, {"p", "secret"}}), result), -5);
  // The return code is -5 here as for a wrong password, so only this text tells the two failures
  // apart.
  EXPECT_EQ(result.Get(kLoginErrorAttribute, ""), "the web pages cannot be reached");
  EXPECT_EQ(lonely.Retranslator()->Logoff(Pairs(args, {{"LoginID", "S-42"}}), result), -5);
}

}  // namespace
}  // namespace ZPRRelay
