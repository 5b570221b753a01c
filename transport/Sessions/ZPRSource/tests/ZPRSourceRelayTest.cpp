// The browser player's session and a raw viewer read as the desktop viewer does, on one channel
// of a real relay, while frames of every size enter by both ways in: the broker's capturer
// object and a media port capture session. Frames the viewers cannot take are refused where they
// enter, and a frame with nothing to show is skipped: neither viewer ever ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kernel/broker/ObjectStub.h"
#include "platform/core/Clock.h"
#include "relay/Objects/FrameLimits.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"

namespace {

using ZPRRelay::Testing::MediaClient;
using ZPRRelay::Testing::Parameters;
using ZPRRelay::Testing::RelayClient;
using ZPRRelay::Testing::TestRelay;

// A frame body: the 4-byte time stamp, then a key picture's bytes (none for a body of 4 or less).
std::string Body(size_t size, char fill) {
  std::string body(size, fill);
  if (size > 4) body[4] = '\x80';
  return body;
}

std::string Described(const std::string& bytes) {
  if (bytes.empty()) return "0 bytes";
  return std::to_string(bytes.size()) + " bytes " + bytes.front() + ".." + bytes.back();
}

// The last item's bytes, as a short text: their count, first and last byte.
std::string PayloadOf(const Transport::CFramePacket& packet) {
  const auto* item = static_cast<const Transport::CMediaFrameItem*>(packet.GetItem(packet.GetCount() - 1));
  if (item == nullptr) return "none";
  return Described(std::string(reinterpret_cast<const char*>(item->GetData()), item->GetLength()));
}

TEST(ZPRSourceOnARelay, NeitherViewerEndsWhateverSizeOfFrameIsSentByEitherWayIn) {
  TestRelay relay;
  ASSERT_TRUE(relay.Running());
  RelayClient owner(relay.BrokerAddress());
  const std::string id = owner.CreateChannel("news", "adm");
  ASSERT_FALSE(id.empty());
  auto bindCapturer = [&] { return ZPRRelay::Testing::BindCapturer(owner, id, "adm"); };
  auto capturer = bindCapturer();
  ASSERT_TRUE(capturer);
  auto sendThroughBroker = [&](const std::string& body) {
    return ZPRRelay::Testing::SendFrameThroughBroker(*capturer, body);
  };

  std::unique_ptr<MediaClient> desktop = ZPRRelay::Testing::ServedViewer(relay.MediaPort(), "news");
  ASSERT_TRUE(desktop);
  platform::Event stop;
  const std::string address = "127.0.0.1:" + std::to_string(relay.MediaPort());
  Transport::CZPRSourceSession browser(nullptr, nullptr, address.c_str(), "v", "", "news", &stop, nullptr, 1);
  ASSERT_TRUE(browser.IsConnected());
  // The session is served once its viewer object is bound, which only a frame reaching it shows:
  // frames go in until one did, then a last one that both viewers read up to.
  std::unique_ptr<Transport::CFramePacket> packet;
  std::atomic<bool> served{false};
  std::thread greeter([&] {
    for (int i = 0; i < 400 && !served; ++i) {
      sendThroughBroker(Body(8, 'h'));
      platform::SleepMs(25);
    }
  });
  const int first = browser.GetFrame(packet, &stop);
  served = true;
  greeter.join();
  ASSERT_EQ(first, 0) << browser.GetError().GetText();
  const std::string ready = Body(8, 'r');
  ASSERT_EQ(sendThroughBroker(ready), 0);
  for (int i = 0; i < 500 && desktop->ReadFrame() != ready; ++i) {
  }
  for (int i = 0; i < 500 && PayloadOf(*packet) != Described(ready.substr(4)); ++i)
    ASSERT_EQ(browser.GetFrame(packet, &stop), 0) << browser.GetError().GetText();

  // Each viewer's next frames after `body` went in (or was refused): the body when taken, then a
  // marker sent through the broker once the body has come out (a capture session's body may
  // still be on its way when its length was acknowledged).
  auto expectBoth = [&](const std::string& body, bool taken, const std::string& marker) {
    if (taken) {
      EXPECT_EQ(Described(desktop->ReadFrame()), Described(body));
    }
    ASSERT_EQ(sendThroughBroker(marker), 0);
    EXPECT_EQ(Described(desktop->ReadFrame()), Described(marker));
    if (taken && body.size() > 4) {
      ASSERT_EQ(browser.GetFrame(packet, &stop), 0) << browser.GetError().GetText();
      EXPECT_EQ(PayloadOf(*packet), Described(body.substr(4)));
    }
    ASSERT_EQ(browser.GetFrame(packet, &stop), 0) << browser.GetError().GetText();
    EXPECT_EQ(PayloadOf(*packet), Described(marker.substr(4)));
  };
  const struct {
    size_t bytes;
    bool taken;
  } sizes[] = {{0, false},
               {4, true},
               {ZPRRelay::kMaxFrameBytes, true},
               {ZPRRelay::kMaxFrameBytes + 1, false},
               {1000 * 1000, false}};
  char fill = 'a';
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.bytes);
    const std::string body = Body(size.bytes, fill++);
    const std::string marker = Body(12, fill++);
    sendThroughBroker(body);
    // A refused frame ends its sender's proxy, as any refused one-way message does.
    if (!size.taken) capturer = bindCapturer();
    ASSERT_TRUE(capturer);
    expectBoth(body, size.taken, marker);

    const std::string second = Body(size.bytes, fill++);
    const std::string afterIt = Body(12, fill++);
    MediaClient capture(relay.MediaPort());
    capture.Request("/startc", Parameters("owner", "adm", "news"));
    if (size.taken) {
      ASSERT_TRUE(capture.SendFrame(second));
    } else {
      // The capture session acknowledges the length, refuses it and ends.
      capture.SendInt(static_cast<uint32_t>(second.size()));
      uint32_t acknowledgement = 0;
      ASSERT_TRUE(capture.ReadInt(acknowledgement));
      EXPECT_TRUE(capture.ClosedWithoutBytes());
    }
    expectBoth(second, size.taken, afterIt);
  }
  EXPECT_TRUE(browser.IsConnected());
}

}  // namespace
