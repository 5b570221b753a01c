// Passwords never reach the log: a relay runs with a plug-in that records every line while
// clients send passwords every way the relay logs requests (media request header, channel
// creation and opening, web login).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kernel/base/Log.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace ZPRRelay {
namespace {

using testing_support::MediaClient;
using testing_support::Parameters;
using testing_support::RelayClient;
using testing_support::SetPairs;
using testing_support::TestRelay;

TEST(RelayLog, PasswordsAreMaskedInEveryLoggedRequest) {
  // Our own handle keeps the plug-in's record readable after the bridge unloads it.
  void* plugin = dlopen(RECORDING_LOG_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr);
  auto count = reinterpret_cast<int (*)()>(dlsym(plugin, "RecordingLogCount"));
  auto at = reinterpret_cast<const char* (*)(int)>(dlsym(plugin, "RecordingLogAt"));
  ZPRKernel::InitLogBridge("zprrelay", RECORDING_LOG_PATH);
  {
    TestRelay relay;
    RelayClient client(relay.BrokerAddress());
    client.CreateChannel("news", "adm-s3cret");
    ZPRKernel::AttributeList arguments, result;
    SetPairs(arguments, {{"user", "ann"}, {"password", "open-s3cret"}, {"channel_name", "news"}});
    client.Retranslator()->OpenChannel(arguments, result);
    arguments.Clear();
    SetPairs(arguments, {{"u", "ann"}, {"p", "web-s3cret"}});
    client.Retranslator()->Login(arguments, result);
    MediaClient capturer(relay.MediaPort());
    capturer.Request("/startc", Parameters("ann", "adm-s3cret", "news"));
    capturer.SendInt(2);  // a short frame ends the session
    uint32_t ack = 0;
    capturer.ReadInt(ack);
    EXPECT_TRUE(capturer.ClosedWithoutBytes());
  }
  ZPRKernel::FreeLogBridge();

  bool sawHeader = false, sawCreate = false;
  for (int i = 0; i < count(); ++i) {
    const std::string line = at(i);
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    sawHeader |= line.find("Request Header: ") != std::string::npos;
    sawCreate |= line.find("Create channel.") != std::string::npos;
  }
  EXPECT_TRUE(sawHeader);
  EXPECT_TRUE(sawCreate);
  dlclose(plugin);
}

}  // namespace
}  // namespace ZPRRelay
