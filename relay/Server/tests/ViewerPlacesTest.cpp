// Who gets a viewer's place when the relay's places are full. Places (thread slots) are shared by
// every address, and a channel without a viewer password admits anybody, so viewer sessions
// that read nothing must not keep out the viewers that come after them: by fair share across
// addresses, a newcomer takes the place of the session that read least of the address holding
// most. Viewers that read are never put out for a newcomer of their own address, and never
// refused for sharing one address (as viewers behind one address translation do).
// A whole relay on loopback; the many addresses are 127.0.0.x, all of them this machine.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "kernel/base/Thread.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace ZPRRelay {
namespace {

using Testing::MediaClient;
using Testing::Parameters;

// Thread slots counted from here on (threads made before hold none); the cap is lifted again at
// the end.
struct CountedSlots {
  explicit CountedSlots(uint32_t slots) { ZPRKernel::InitThreads(slots); }
  ~CountedSlots() { ZPRKernel::Thread::FreeThreads(); }
};

// Reads whatever arrives on the connections handed to it, as a viewer program does, on a thread
// of its own, and counts the bytes and notes the end of each.
class Readers {
 public:
  Readers() : m_Thread([this] { Run(); }) {}
  ~Readers() { Stop(); }
  // Ends the reading: called before the connections read are closed, whose descriptors the
  // reading thread would otherwise still poll and read (or, taken again, read another's).
  void Stop() {
    m_bStop = true;
    if (m_Thread.joinable()) m_Thread.join();
  }
  void Add(int fd) {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Read[fd] = 0;
  }
  uint64_t Bytes(int fd) {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Read[fd];
  }
  bool Ended(int fd) {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Ended.count(fd) != 0;
  }

 private:
  void Run() {
    static char scratch[64 * 1024];
    while (!m_bStop) {
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> hold(m_Lock);
        for (const auto& [fd, bytes] : m_Read)
          if (m_Ended.count(fd) == 0) fds.push_back({fd, POLLIN, 0});
      }
      if (fds.empty() || ::poll(fds.data(), fds.size(), 10) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        const ssize_t got = ::recv(p.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        std::lock_guard<std::mutex> hold(m_Lock);
        if (got > 0)
          m_Read[p.fd] += static_cast<uint64_t>(got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
          m_Ended.insert(p.fd);
      }
    }
  }

  std::mutex m_Lock;
  std::map<int, uint64_t> m_Read;
  std::set<int> m_Ended;
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;
};

// What viewers read is looked at over this window here (half the relay's own); frames flow for
// three of them before newcomers come, so that whatever a viewer's system took in at first is
// behind it. A reader held back by a loaded machine for less than a window still reads in it.
constexpr uint32_t kUseWindowMs = 1000;
constexpr uint32_t kFlowMs = 3 * kUseWindowMs;
// Places for the holders' sessions beside the capturer's and one reading viewer's.
constexpr int kHolders = 6;
// The longest a test waits for a viewer to be served (its first keep-alive or frame; the relay's
// keep-alives come every 100 ms here) or refused. Nothing the relay judges by time ends within it:
// a holder that reads nothing is put out by its send limit (a minute) only, and a connection
// waiting for its request is closed after kRequestWaitMs; so a newcomer served within it took a
// place given way, and one closed within it was refused.
constexpr uint32_t kServeWaitMs = 20000;
constexpr uint32_t kRequestWaitMs = 30 * kServeWaitMs;
// The longest frame: the holders' connections fill after a few.
constexpr size_t kFrameBytes = 64000;

std::string LoopbackAddress(int last) { return "127.0.0." + std::to_string(last); }

class ViewerPlacesTest : public ::testing::Test {
 protected:
  static MediaTimings Timings() {
    MediaTimings timings = Testing::FastTimings();
    timings.headerDeadlineMs = kRequestWaitMs;
    timings.useWindowMs = kUseWindowMs;
    return timings;
  }
  void SetUp() override {
    ASSERT_TRUE(relay_.Running());
    ASSERT_TRUE(owner_.Retranslator());
    ASSERT_FALSE(owner_.CreateChannel("news", "adm").empty());
  }
  // A capturer's session on the channel, and a first viewer that `readers` read, served once the
  // channel serves viewers (once the capturer is bound); the viewer is null when it was not.
  std::pair<std::unique_ptr<MediaClient>, std::unique_ptr<MediaClient>> Broadcast(Readers& readers) {
    auto capturer = std::make_unique<MediaClient>(relay_.MediaPort());
    capturer->Request("/startc", Parameters("owner", "adm", "news"));
    auto first = Testing::ServedViewer(relay_.MediaPort(), "news", 3000, LoopbackAddress(9).c_str());
    if (first) readers.Add(first->Fd());
    return {std::move(capturer), std::move(first)};
  }
  std::unique_ptr<MediaClient> Viewer(const std::string& from, const std::string& name) {
    auto client = std::make_unique<MediaClient>(relay_.MediaPort(), from.c_str());
    client->Request("/startv", Parameters(name, "", "news"));
    return client;
  }
  // Sends frames while `ms` pass, at least `count` of them.
  void SendFrames(MediaClient& capturer, int count, uint32_t ms) {
    const std::string body(kFrameBytes, 'f');
    const uint64_t until = platform::NowMs() + ms;
    for (int sent = 0; sent < count || platform::NowMs() < until; ++sent) {
      ASSERT_TRUE(capturer.SendFrame(body)) << "frame " << sent;
    }
  }

  // Frames go on flowing from another thread while a newcomer is judged: what a viewer read is
  // weighed against what its channel sent over the last use window, and with nothing sent in it
  // every viewer would look unused however it reads. The capturer is this thread's alone until the
  // flow ends.
  class FrameFlow {
   public:
    explicit FrameFlow(MediaClient& capturer)
        : m_Thread([this, &capturer] {
            const std::string body(kFrameBytes, 'f');
            while (!m_bStop) {
              if (!capturer.SendFrame(body)) {
                m_bFailed = true;
                return;
              }
              // The capture program's own pace, a frame every few milliseconds.
              std::this_thread::sleep_for(std::chrono::milliseconds(kFlowPauseMs));
            }
          }) {}
    ~FrameFlow() { End(); }
    FrameFlow(const FrameFlow&) = delete;
    FrameFlow& operator=(const FrameFlow&) = delete;
    // Stops the flow; false when a frame could not be sent.
    bool End() {
      m_bStop = true;
      if (m_Thread.joinable()) m_Thread.join();
      return !m_bFailed;
    }

   private:
    static constexpr int kFlowPauseMs = 20;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFailed{false};
    std::thread m_Thread;
  };

  Testing::TestRelay relay_{0, Testing::kRelayHost, Timings()};
  Testing::RelayClient owner_{relay_.BrokerAddress()};
};

struct PlacesCase {
  const char* name;
  // Where the holders come from: one address, or one each.
  bool manyAddresses;
  // How many of the holders read their frames; the rest never read.
  int readingHolders;
};

// Holders fill every place beside the capturer's (127.0.0.1) and the first viewer's (127.0.0.9);
// then newcomers come, each from an address of its own, one for each holder that reads nothing.
// Each takes the place of a holder that reads nothing (the holders' address holds most, or every
// address holds one and only a place that is not used moves) and is served within the bound; a
// newcomer from the holders' own address is then refused at once, since every session left
// reads. No reading holder, and not the first viewer, is ever put out.
TEST_F(ViewerPlacesTest, NewcomersTakeThePlacesOfViewersThatReadNothingAndOnlyThose) {
  const PlacesCase cases[] = {
      {"holders from one address that never read", false, 0},
      {"holders from many addresses that never read", true, 0},
      {"holders from one address, half of them reading", false, kHolders / 2},
      {"holders from one address that all read", false, kHolders},
  };
  for (const PlacesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The capturer's session, the first viewer's, the holders', and the broker's reserve.
    CountedSlots slots((2 + kHolders) * kSessionSlots + kBrokerSlotReserve);
    Readers readers;
    auto [capturer, first] = Broadcast(readers);
    ASSERT_TRUE(first);

    // Readers from one address are never refused while there is room.
    std::vector<std::unique_ptr<MediaClient>> holders;
    for (int i = 0; i < kHolders; ++i) {
      holders.push_back(Viewer(LoopbackAddress(c.manyAddresses ? 3 + i : 3), "holder" + std::to_string(i)));
      if (i < c.readingHolders) readers.Add(holders.back()->Fd());
    }
    for (int i = 0; i < kHolders; ++i) {
      uint32_t keepAlive = 1;
      if (i >= c.readingHolders) {
        EXPECT_TRUE(holders[i]->ReadInt(keepAlive, kServeWaitMs)) << "holder " << i;
      }
    }
    ASSERT_TRUE(platform::Testing::Eventually(
        [&] {
          for (int i = 0; i < c.readingHolders; ++i)
            if (readers.Bytes(holders[i]->Fd()) == 0) return false;
          return true;
        },
        kServeWaitMs));

    // Frames flow: the connections of those that read nothing fill and stay full for longer than
    // the idle time.
    SendFrames(*capturer, 20, kFlowMs);
    FrameFlow flow(*capturer);

    const int idle = kHolders - c.readingHolders;
    const uint64_t givenBefore = relay_.GivenWay().sessions;
    std::vector<std::unique_ptr<MediaClient>> newcomers;
    for (int i = 0; i < idle; ++i) {
      // The relay lends the places of a few ended sessions at a time: the next newcomer comes once
      // the earlier ones' have come back below that, which a loaded machine may take long to do.
      ASSERT_TRUE(platform::Testing::Eventually(
          [&] { return relay_.GivenWay().sessionsComingBack < kEvictionsInFlight; }, kServeWaitMs));
      newcomers.push_back(Viewer(LoopbackAddress(20 + i), "newcomer" + std::to_string(i)));
      readers.Add(newcomers.back()->Fd());
      EXPECT_TRUE(platform::Testing::Eventually([&] { return readers.Bytes(newcomers.back()->Fd()) > 0; },
                                                kServeWaitMs))
          << "newcomer " << i;
    }
    EXPECT_EQ(relay_.GivenWay().sessions - givenBefore, static_cast<uint64_t>(idle));
    // Refused for its readers, not for places still coming back.
    ASSERT_TRUE(platform::Testing::Eventually([&] { return relay_.GivenWay().sessionsComingBack == 0; }, kServeWaitMs));
    auto refused = Viewer(LoopbackAddress(3), "late");
    EXPECT_TRUE(refused->ClosedWithoutBytes(kServeWaitMs)) << "a viewer that reads was put out";
    EXPECT_EQ(relay_.GivenWay().sessions - givenBefore, static_cast<uint64_t>(idle));
    ASSERT_TRUE(flow.End()) << "the capturer's frames stopped";

    // Everybody who reads is still served: the first viewer, the reading holders, the newcomers.
    std::vector<int> reading = {first->Fd()};
    for (int i = 0; i < c.readingHolders; ++i) reading.push_back(holders[i]->Fd());
    for (auto& newcomer : newcomers) reading.push_back(newcomer->Fd());
    std::map<int, uint64_t> before;
    for (int fd : reading) before[fd] = readers.Bytes(fd);
    SendFrames(*capturer, 3, 0);
    for (int fd : reading) {
      EXPECT_FALSE(readers.Ended(fd));
      EXPECT_TRUE(platform::Testing::Eventually(
          [&] { return readers.Bytes(fd) >= before[fd] + 3 * kFrameBytes; }, kServeWaitMs));
    }
    // Every session ends before the next case counts slots afresh.
    readers.Stop();
    capturer.reset();
    first.reset();
    holders.clear();
    newcomers.clear();
    refused.reset();
    ASSERT_TRUE(platform::Testing::Eventually(
        [&] {
          return ZPRKernel::SlotGrant::Take((2 + kHolders) * kSessionSlots, kBrokerSlotReserve) != nullptr;
        },
        5000));
  }
}

// A viewer whose link is slower than its channel still reads: its connection takes bytes all the
// time, though a whole frame goes into it only now and then once its buffers are full (the
// system lets a blocked write go on only when a third of its buffer is free; here, reading
// 200 KB a second of a channel sending 3 MB). It uses its place: a newcomer from its own address
// that finds every place taken is refused. A viewer that reads nothing for a whole use window
// has not used it: the reads come fifty times a window, so that a reading thread held back on a
// loaded machine still reads within each.
TEST_F(ViewerPlacesTest, AViewerThatReadsSlowerThanItsChannelKeepsItsPlace) {
  constexpr int kSlowReceiveBuffer = 16 * 1024;
  constexpr size_t kSlowReadBytes = 4096;  // every kSlowReadPauseMs
  constexpr int kSlowReadPauseMs = 20;
  // The capturer's session, a viewer that reads at once and the slow one take every place.
  CountedSlots slots(3 * kSessionSlots + kBrokerSlotReserve);
  Readers readers;
  auto [capturer, first] = Broadcast(readers);
  ASSERT_TRUE(first);
  MediaClient slow(relay_.MediaPort(), LoopbackAddress(3).c_str(), kSlowReceiveBuffer);
  slow.Request("/startv", Parameters("slow", "", "news"));
  uint32_t keepAlive = 1;
  ASSERT_TRUE(slow.ReadInt(keepAlive, kServeWaitMs));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> read{0};
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    char block[kSlowReadBytes];
    while (!stop) {
      const ssize_t got = ::recv(slow.Fd(), block, sizeof block, MSG_DONTWAIT);
      if (got > 0) read += static_cast<uint64_t>(got);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kSlowReadPauseMs));
    }
  });
  SendFrames(*capturer, 20, kFlowMs);
  FrameFlow flow(*capturer);
  const uint64_t before = read.load();

  auto newcomer = Viewer(LoopbackAddress(3), "newcomer");
  EXPECT_TRUE(newcomer->ClosedWithoutBytes(kServeWaitMs)) << "a viewer that reads was put out";
  EXPECT_TRUE(platform::Testing::Eventually([&] { return read.load() > before; }, kServeWaitMs))
      << "the slow viewer's frames stopped";
  EXPECT_FALSE(ended.load()) << "the slow viewer's session ended";
  EXPECT_FALSE(readers.Ended(first->Fd()));
  EXPECT_TRUE(flow.End()) << "the capturer's frames stopped";
  stop = true;
  reader.join();
  readers.Stop();
}

}  // namespace
}  // namespace ZPRRelay
