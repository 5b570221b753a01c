// Who may administer a channel, what may enter it, and who gives a channel back when they have
// run out: each from the clients' side, over broker connections and media sessions to a relay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/broker/ObjectStub.h"
#include "relay/Objects/ChannelShare.h"
#include "relay/Objects/FrameLimits.h"
#include "relay/Objects/Retranslator.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "relay/Server/tests/TcpForwarder.h"

namespace ZPRRelay {
namespace {

using Testing::MediaClient;
using Testing::Parameters;
using Testing::RelayClient;
using Testing::SetPairs;
using Testing::TestRelay;
using ZPRKernel::AttributeList;

// An argument list from name and value pairs, for as long as the expression that makes it.
struct Pairs {
  Pairs(std::initializer_list<std::pair<const char*, std::string>> pairs) { SetPairs(list, pairs); }
  operator const AttributeList&() const { return list; }
  AttributeList list;
};

TEST(ChannelRules, AdministrationAnswersOnlyTheChannelsAdministrator) {
  // Callers: the connection that created the channel (giving the admin password), strangers on
  // connections of their own with the empty or a wrong password, and a viewer giving the viewer
  // password. With an empty admin password only the creator's connection administers.
  enum Caller { kOwner, kStrangerEmpty, kStrangerWrong, kViewer, kCallers };
  const char* const names[kCallers] = {"owner", "stranger with \"\"", "stranger with \"bad\"", "viewer"};
  struct Row {
    const char* admin;
    bool granted[kCallers];
  };
  const Row rows[] = {
      {"", {true, false, false, false}},
      {"adm", {true, false, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("admin password \"") + row.admin + "\"");
    TestRelay relay;
    RelayClient owner(relay.BrokerAddress()), emptyStranger(relay.BrokerAddress()),
        wrongStranger(relay.BrokerAddress()), viewer(relay.BrokerAddress());
    RelayClient* clients[kCallers] = {&owner, &emptyStranger, &wrongStranger, &viewer};
    const std::string passwords[kCallers] = {row.admin, "", "bad", "vw"};
    const std::string id = owner.CreateChannel("news", row.admin);
    ASSERT_FALSE(id.empty());
    const std::string optionsId =
        owner.GetPart(id, "GetChannelOptions", Pairs({{"admin", "a"}, {"password", row.admin}}));
    auto options = owner.Bind<ChannelOptionsStub>(optionsId);
    ASSERT_TRUE(options);
    const std::string settings = std::string("viewer_password=\"vw\" admin_password=\"") + row.admin + "\" ";
    ASSERT_EQ(options->PutSettings(settings.c_str()), 0);
    auto capturer = owner.Bind<ChannelCapturerStub>(
        owner.GetPart(id, "GetCapturer", Pairs({{"capturer", "c"}, {"password", row.admin}})));
    ASSERT_TRUE(capturer);
    auto watching =
        viewer.Bind<ChannelViewerStub>(viewer.GetPart(id, "GetViewer", Pairs({{"u", "v"}, {"p", "vw"}})));
    ASSERT_TRUE(watching);

    for (int caller = 0; caller < kCallers; ++caller) {
      SCOPED_TRACE(names[caller]);
      RelayClient& client = *clients[caller];
      const std::string& password = passwords[caller];
      int result = 0;
      const bool capturerGiven =
          !client.GetPart(id, "GetCapturer", Pairs({{"capturer", "c"}, {"password", password}}), &result)
               .empty();
      EXPECT_EQ(capturerGiven, row.granted[caller]) << "GetCapturer";
      if (!capturerGiven) {
        EXPECT_EQ(result, ZPRKernel::kStubErrorReply);
      }
      const bool optionsGiven =
          !client.GetPart(id, "GetChannelOptions", Pairs({{"admin", "a"}, {"password", password}}), &result)
               .empty();
      EXPECT_EQ(optionsGiven, row.granted[caller]) << "GetChannelOptions";
      // The options object itself, bound by its id: with no admin password only the creator's
      // connection writes; with one, its id was the credential (given against the password).
      auto held = client.Bind<ChannelOptionsStub>(optionsId);
      ASSERT_TRUE(held);
      const bool written = held->PutSettings(settings.c_str()) == 0 &&
                           held->PutSettings((settings + "fps=\"2\" ").c_str()) == 0;
      EXPECT_EQ(written, row.granted[caller] || row.admin[0] != '\0') << "Settings";
      // Viewers are served as before.
      EXPECT_FALSE(client.GetPart(id, "GetViewer", Pairs({{"u", "v"}, {"p", "vw"}})).empty());
      // Close last: granted ends the channel.
      if (caller == kOwner) continue;
      auto channel = client.Bind<ChannelStub>(id);
      ASSERT_TRUE(channel);
      EXPECT_EQ(channel->Close(password.c_str()) == 0, row.granted[caller]) << "Close";
      EXPECT_EQ(client.OpenChannel("news"), id);
    }
    // Taking over the name needs the same rights.
    int result = 0;
    emptyStranger.CreateChannel("news", "", &result);
    EXPECT_EQ(result, ZPRKernel::kStubErrorReply);
    auto channel = owner.Bind<ChannelStub>(id);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Close(row.admin), 0);
    EXPECT_EQ(owner.OpenChannel("news"), "");
  }
}

TEST(ChannelRules, AChannelWithoutAdminPasswordIsAdministeredByItsCreatingConnectionOnly) {
  TestRelay relay;
  std::string id;
  {
    RelayClient creator(relay.BrokerAddress());
    id = creator.CreateChannel("news", "");
    ASSERT_FALSE(id.empty());
  }
  // A new connection of the same program is a stranger: nobody administers the channel now.
  RelayClient again(relay.BrokerAddress());
  int result = 0;
  EXPECT_TRUE(
      again.GetPart(id, "GetCapturer", Pairs({{"capturer", "c"}, {"password", ""}}), &result).empty());
  EXPECT_TRUE(again.GetPart(id, "GetChannelOptions", Pairs({{"admin", "a"}, {"password", ""}})).empty());
  EXPECT_EQ(again.Bind<ChannelStub>(id)->Close(""), ZPRKernel::kStubErrorReply);
  // The media port's capture session asks on a connection of its own: refused too.
  MediaClient capture(relay.MediaPort());
  capture.Request("/startc", Parameters("owner", "", "news"));
  EXPECT_TRUE(capture.ClosedWithoutBytes());
  EXPECT_EQ(again.OpenChannel("news"), id);
}

TEST(ChannelRules, EveryWayInRefusesFramesTheViewersCannotTake) {
  TestRelay relay;
  ASSERT_TRUE(relay.Running());
  RelayClient owner(relay.BrokerAddress());
  const std::string id = owner.CreateChannel("news", "adm");
  ASSERT_FALSE(id.empty());
  auto bindCapturer = [&] { return Testing::BindCapturer(owner, id, "adm"); };
  auto capturer = bindCapturer();
  ASSERT_TRUE(capturer);
  // A viewer on the media port, as the desktop viewer and the browser player read it.
  std::unique_ptr<MediaClient> viewer = Testing::ServedViewer(relay.MediaPort(), "news");
  ASSERT_TRUE(viewer);

  const std::string marker = "mark" + std::string(8, 'k');
  struct Size {
    size_t bytes;
    bool taken;
  };
  const Size sizes[] = {{0, false},
                        {kMinFrameBytes, true},
                        {kMaxFrameBytes, true},
                        {kMaxFrameBytes + 1, false},
                        {1000 * 1000, false}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.bytes);
    const std::string body(size.bytes, 'f');
    // Through the broker: a refused frame ends the sender's proxy, as a refused message does.
    Testing::SendFrameThroughBroker(*capturer, body);
    if (size.taken) {
      EXPECT_EQ(viewer->ReadFrame(), body);
    } else {
      capturer = bindCapturer();
      ASSERT_TRUE(capturer);
    }
    ASSERT_EQ(Testing::SendFrameThroughBroker(*capturer, marker), 0);
    EXPECT_EQ(viewer->ReadFrame(), marker);

    // Through the media port's capture session: a refused frame ends the session.
    MediaClient capture(relay.MediaPort());
    capture.Request("/startc", Parameters("owner", "adm", "news"));
    if (size.taken) {
      ASSERT_TRUE(capture.SendFrame(body));
      EXPECT_EQ(viewer->ReadFrame(), body);
    } else {
      capture.SendInt(static_cast<uint32_t>(size.bytes));
      uint32_t acknowledgement = 0;
      capture.ReadInt(acknowledgement);
      if (size.bytes > 0) capture.Send(body.substr(0, std::min<size_t>(body.size(), 256 * 1024)));
      EXPECT_TRUE(capture.ClosedWithoutBytes());
    }
    ASSERT_EQ(Testing::SendFrameThroughBroker(*capturer, marker), 0);
    EXPECT_EQ(viewer->ReadFrame(), marker);
  }
}

TEST(ChannelRules, WhenChannelsRunOutAHostUnderItsShareTakesAPlace) {
  TestRelay relay;
  ASSERT_TRUE(relay.Running());
  // A crowd's channels from 127.0.0.2, through a forwarder bound there.
  Testing::TcpForwarder fromOther(relay.BrokerPort(), 0, {}, "127.0.0.2");
  ASSERT_NE(fromOther.Port(), 0);
  RelayClient crowd("127.0.0.1:" + std::to_string(fromOther.Port()));
  ASSERT_TRUE(crowd.Retranslator());
  for (uint32_t i = 0; i < kMaxChannels; ++i)
    ASSERT_FALSE(crowd.CreateChannel("c" + std::to_string(i), "").empty()) << i;
  // The crowd's first channel sends; of those nobody sends to, the latest made goes first.
  auto sending = crowd.Bind<ChannelCapturerStub>(
      crowd.GetPart(crowd.OpenChannel("c0"), "GetCapturer", Pairs({{"capturer", "c"}, {"password", ""}})));
  ASSERT_TRUE(sending);

  RelayClient real(relay.BrokerAddress());
  ASSERT_FALSE(real.CreateChannel("real", "").empty());
  EXPECT_FALSE(real.OpenChannel("c0").empty());
  EXPECT_EQ(real.OpenChannel("c" + std::to_string(kMaxChannels - 1)), "");
  EXPECT_FALSE(real.OpenChannel("real").empty());

  // The crowd is above its share: it takes nothing back, and its refusal keeps "retval" 0.
  AttributeList reply;
  EXPECT_EQ(
      crowd.Retranslator()->CreateChannel(
          Pairs({{"user", "u"}, {"password", ""}, {"channel_name", "more"}, {"admin_password", ""}}), reply),
      ZPRKernel::kStubErrorReply);
  EXPECT_EQ(reply.GetInt("retval", -9), 0);
  // The other host takes places while it holds less than its share (31 over 2 hosts: 15.5) and
  // the crowd keeps at least as many as it: so up to 15 against 16, never swapping back.
  int made = 1;
  while (made < 20 && !real.CreateChannel("r" + std::to_string(made), "").empty()) ++made;
  EXPECT_EQ(made, 15);
  EXPECT_FALSE(real.OpenChannel("c0").empty());
}

TEST(ChannelRules, TheChannelThatGivesWayIsTheMostHoldingHostsLeastUsed) {
  using H = ChannelHolding;
  struct Case {
    const char* what;
    std::vector<ChannelHolding> holdings;
    std::string newcomer;
    std::ptrdiff_t chosen;
  };
  const Case cases[] = {
      {"two hosts at their share, a newcomer from one of them",
       {H{"a", true, true}, H{"a", true, true}, H{"b", true, true}, H{"b", true, true}},
       "b",
       kNoChannelGivesWay},
      {"a third host takes from the host holding most",
       {H{"a", true, true}, H{"b", true, true}, H{"b", true, true}, H{"a", true, true}, H{"b", true, false}},
       "c",
       4},
      {"first a channel nobody sends to",
       {H{"a", true, true}, H{"a", false, true}, H{"a", true, false}},
       "c",
       1},
      {"then one nobody watches", {H{"a", true, true}, H{"a", true, false}}, "c", 1},
      {"then the latest made", {H{"a", true, true}, H{"a", true, true}}, "c", 1},
      {"one host holding all refuses itself",
       {H{"a", false, false}, H{"a", false, false}},
       "a",
       kNoChannelGivesWay},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseChannelToGiveWay(c.holdings, c.newcomer), c.chosen) << c.what;
}

}  // namespace
}  // namespace ZPRRelay
