// The serial modem as a datagram transport: its reports reach the transport listener, datagram
// sessions travel over it as modem blocks, and raw blocks of an expected size are acknowledged.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/SessionTestSupport.h"
#include "transport/Modem/SerialModem.h"
#include "transport/Modem/tests/ModemLineFixture.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/Datagram/DatagramSession.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

using Fakes::Bytes;

// Collects the modem's reports for the test thread. Both sides share one mutex: Note changes a
// list and wakes the waiters, and WaitFor checks its condition again under the same lock.
class RecordingListener : public ITransportListener {
 public:
  int OnTransportOpen(CDatagramTransport*, const platform::Event*) override { return 1; }
  void OnCallState(int state) override {
    Note([&] { states.push_back(state); });
  }
  void OnCallerId(const char* text) override {
    Note([&] { callerIds.push_back(text); });
  }
  void OnBlockReceived(int bytes) override {
    Note([&] { blockBytes.push_back(bytes); });
  }

  // Done runs with the lock held, so it may read the lists but must not lock again. A condition
  // that already holds returns true without waiting; after a timeout the result is whatever done
  // says last.
  template <typename Done>
  bool WaitFor(Done done, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), done);
  }
  // Only the newest state counts. If ringing is followed by connected before the waiter looks, a
  // wait for ringing runs into its timeout.
  bool WaitForState(int state, int timeoutMs) {
    return WaitFor([&] { return !states.empty() && states.back() == state; }, timeoutMs);
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> states;
  std::vector<std::string> callerIds;
  std::vector<int> blockBytes;

 private:
  // The inner scope releases the lock before the notification, so a woken waiter can take it
  // straight away.
  template <typename Change>
  void Note(Change change) {
    {
      std::lock_guard<std::mutex> hold(lock);
      change();
    }
    changed.notify_all();
  }
};

// modem_ptr_ is declared last and therefore destroyed first, while the listener it reports to
// still exists.
class SerialModemTest : public ModemLineTest {
 protected:
  void SetUp() override {
    // The base must run first: it maps COM3 to the fake modem, and the serial modem opens that
    // port in its constructor.
    ModemLineTest::SetUp();
    modem_ptr_ = std::make_unique<CSerialModem>(&listener_, kPortName, 57600, FastTimings());
    ASSERT_TRUE(modem_ptr_->IsOpen());
  }
  CSerialModem& Serial() { return *modem_ptr_; }
  // Waits for both ends, the listener's report and the fake modem's switch to data mode, because
  // the tests exchange blocks directly afterwards.
  void Connect() {
    ASSERT_EQ(Serial().Dial("1"), 0);
    ASSERT_TRUE(listener_.WaitForState(kModemConnected, kWaitMs));
    ASSERT_TRUE(modem_.WaitForDataMode(true, kWaitMs));
  }

  RecordingListener listener_;
  platform::Event stop_;
  std::unique_ptr<CSerialModem> modem_ptr_;
};

TEST_F(SerialModemTest, CallsCallerIdsAndBlocksReachTheListener) {
  modem_.Ring();
  ASSERT_TRUE(listener_.WaitForState(kModemRinging, kWaitMs));
  // A ringing line already counts as busy, before anyone has answered.
  EXPECT_TRUE(Serial().IsBusy());
  ASSERT_EQ(Serial().Answer(), 0);
  ASSERT_TRUE(listener_.WaitForState(kModemConnected, kWaitMs));
  modem_.SendBlock({'h', 'i'});
  ASSERT_TRUE(listener_.WaitFor([&] { return !listener_.blockBytes.empty(); }, kWaitMs));
  // WaitFor has given the lock back by now. The lists are read directly below, so it is taken
  // again to keep reports from changing them meanwhile.
  std::lock_guard<std::mutex> hold(listener_.lock);
  EXPECT_EQ(listener_.callerIds, std::vector<std::string>{"unknown"});
  // The count covers the framing too: 2 bytes of data are reported as 5.
  EXPECT_EQ(listener_.blockBytes, std::vector<int>{5});  // 0xC1, checksum, 'h', 'i', 0xC0
}

TEST_F(SerialModemTest, DatagramSessionsTravelAsOneBlockPerRecord) {
  EXPECT_EQ(Serial().WriteBlock(reinterpret_cast<const uint8_t*>("x"), 1), -1);  // no call yet
  DatagramRecord none;
  EXPECT_EQ(Serial().SendRecord(none, &stop_), -1);
  Connect();

  CDatagramSession sender(nullptr, &Serial(), 1, &stop_, nullptr);
  ASSERT_TRUE(sender.IsConnected());
  // The picture holds the bytes most likely to upset the line: 0xC0 and 0xC1, which frame a block,
  // and three plus signs, which end a call when sent raw. It must arrive unchanged all the same.
  const Bytes picture = {0xC0, '+', '+', '+', 0xC1, 0x01};
  CFramePacket packet(kNetworkVersion);
  ASSERT_EQ(packet.AddItem(new CVideoFrameItem(picture.data(), static_cast<int>(picture.size()), 1, 0)), 1);
  ASSERT_EQ(sender.SendFrame(&packet, &stop_), 1);
  ASSERT_TRUE(modem_.WaitForBlocks(1, kWaitMs));
  const Bytes block = modem_.Blocks()[0];
  // The fake modem hands out blocks without their framing, so the size is exactly the record
  // header plus the 6 picture bytes.
  ASSERT_EQ(block.size(), DatagramRecord::kHeaderSize + picture.size());
  DatagramRecord sent;
  sent.ReadHeader(block.data());
  // ReadHeader gets only the start of the block, so data and length are set by hand before
  // DatagramChecksum looks at the record. The data pointer leads into block, which has to outlive
  // it.
  sent.data = block.data() + DatagramRecord::kHeaderSize;
  sent.length = static_cast<uint32_t>(picture.size());
  EXPECT_EQ(sent.type, kItemVideoFrame);
  EXPECT_EQ(sent.flags & DatagramRecord::kKeyFlag, DatagramRecord::kKeyFlag);
  // The mask leaves the bare sequence number; a session's first record carries 1, not 0.
  EXPECT_EQ(sent.sequence & DatagramRecord::kSequenceMask, 1);
  EXPECT_EQ(sent.checksum, DatagramChecksum(sent));
  EXPECT_EQ(Bytes(sent.data, sent.data + sent.length), picture);

  // The same record coming back from the peer plays in a viewing session.
  DatagramStreamInfo info;
  // The record does not bring the picture size with it. The viewer takes it from info, which is
  // why the format item below shows a width of 160.
  info.videoType = 9;
  info.width = 160;
  info.height = 120;
  CDatagramSession viewer(nullptr, &Serial(), 0, &stop_, &info);
  modem_.SendBlock(block);
  std::unique_ptr<CFramePacket> received;
  ASSERT_EQ(viewer.GetFrame(received, &stop_), 0);
  ASSERT_EQ(received->GetCount(), 2);
  EXPECT_EQ(static_cast<const CVideoFormatItem*>(received->GetItem(0))->m_width, 160);
  EXPECT_EQ(Fakes::FrameBytes(received->GetItem(1)), std::string(picture.begin(), picture.end()));
}

TEST_F(SerialModemTest, ReceiveRecordRefusesBlocksShorterThanAHeader) {
  Connect();
  DatagramRecord record;
  Shared::MemPtr<uint8_t> block;
  // With no block waiting, the call returns 0 immediately, so the test must wait for ReadyEvent
  // before the next attempt or it would see 0 again.
  EXPECT_EQ(Serial().ReceiveRecord(record, block, &stop_), 0);
  modem_.SendBlock(Bytes(9, 'r'));
  ASSERT_TRUE(Serial().ReadyEvent()->Wait(kWaitMs));
  EXPECT_EQ(Serial().ReceiveRecord(record, block, &stop_), -3);
  EXPECT_EQ(Serial().ReceiveRecord(record, block, &stop_), 0);  // it is gone
}

TEST_F(SerialModemTest, ABlockOfTheExpectedSizeIsAcknowledged) {
  Shared::MemPtr<uint8_t> block;
  // The size works both ways: the expected size goes in and the received size comes out. Set it
  // again before each call that expects a certain size.
  int size = 4;
  EXPECT_EQ(Serial().ReadSizedBlock(block, size, &stop_), CSerialModem::kSizedNotConnected);
  Connect();

  modem_.SendBlock({'a', 'b', 'c', 'd'});
  ASSERT_EQ(Serial().ReadSizedBlock(block, size, &stop_), 0);
  EXPECT_EQ(Bytes(block.get(), block.get() + 4), (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_TRUE(modem_.WaitForBeginRuns(1, kWaitMs));

  modem_.SendBlock({'x', 'y'});
  size = 4;
  // A block of another size also returns 0, so a caller has to compare size to tell the two apart.
  // Here 4 goes in and 2 comes out.
  ASSERT_EQ(Serial().ReadSizedBlock(block, size, &stop_), 0);
  EXPECT_EQ(size, 2);  // reported, not acknowledged
  EXPECT_EQ(Serial().ReadSizedBlock(block, size, &stop_), CSerialModem::kSizedTimeout);
  stop_.Set();
  EXPECT_EQ(Serial().ReadSizedBlock(block, size, &stop_), CSerialModem::kSizedStopped);
  // Still the one run from the four-byte block: neither the short block, the timeout nor the stop
  // has added an acknowledgement.
  EXPECT_EQ(modem_.BeginRuns(), 1);
}

}  // namespace
}  // namespace Transport
