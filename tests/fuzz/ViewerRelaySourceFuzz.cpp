// The viewer's relay source over its TCP layer: the layer's worker reads the input from a
// loopback peer as a relay's media stream, sorts the frames into the video and sound queues and
// makes their time stamps non-decreasing and relative to the first; the graph's side then takes
// what was queued through the relay source. The first input byte picks the buffer time and
// which kinds are wanted; the rest is the stream.
//
// Checks: the worker ends once the stream does; every frame taken fits the buffer, is not empty
// and has a key flag of 0 or 1; the stamps handed out never lie after the newest frame
// received and, within the 32 bits of a queued time, never go back per kind.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "deskviewer/Engine/ZprSource.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/RelayStream.h"
#include "tests/fuzz/ReplyingPeer.h"

namespace {

using namespace DeskViewer;

constexpr int kMaxTakes = 32;
// How long one take may wait for its frame to fall due.
constexpr uint32_t kTakeWaitMs = 5;
constexpr uint32_t kWorkerEndMs = 5000;

struct ShortTimeouts {
  ShortTimeouts() { CTCPNetworkLayer::SetTimeoutsForTesting(2000, 200, 0); }
};

// An event that sets itself after a while: a take never waits longer for a frame to fall due.
class TakeDeadline {
 public:
  TakeDeadline()
      : m_thread([this] {
          std::unique_lock<std::mutex> hold(m_lock);
          if (!m_changed.wait_for(hold, std::chrono::milliseconds(kTakeWaitMs), [this] { return m_done; }))
            m_expired.Set();
        }) {}
  ~TakeDeadline() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  platform::Event* Event() { return &m_expired; }

 private:
  platform::Event m_expired{platform::EventKind::Manual};
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_done = false;
  std::thread m_thread;
};

// Takes frames of one kind while they come: their stamps never go back and never pass the newest.
void TakeAll(CZPRSource& source, int kind) {
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  int64_t last = -1;
  for (int i = 0; i < kMaxTakes; ++i) {
    uint32_t length = kLayerFrameBytes;
    int key = -1;
    int taken;
    {
      TakeDeadline deadline;
      taken = source.Receive(kind, buffer.data(), length, key, deadline.Event());
    }
    if (taken != kRelayDone) {
      // A take that waited for its due time has taken its frame all the same.
      if (!source.GetLayer()->IsPlaying()) return;
      if (length == kLayerFrameBytes) return;
    }
    FUZZ_CHECK(length > 0 && length <= kLayerFrameBytes);
    FUZZ_CHECK(key == 0 || key == 1);
    const CNetworkLayer::PlayTimes times = source.GetLayer()->GetPlayTimes();
    const int64_t stamp = kind == kMediaVideo ? times.lastVideoStamp : times.lastSoundStamp;
    FUZZ_CHECK(stamp >= 0 && stamp <= times.newestStamp);
    // Queued times are 32-bit: past that from the first frame they wrap, and only then go back.
    if (times.newestStamp < (int64_t{1} << 32)) FUZZ_CHECK(stamp >= last);
    last = stamp;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ShortTimeouts timeouts;
  Testing::InputReader input(data, size);
  const uint8_t setup = input.Byte();
  const int bufferTime = (setup & 3) * 100;
  const int video = (setup & 4) == 0 ? 1 : 0;
  const int sound = (setup & 8) == 0 ? 1 : 0;
  Testing::ReplyingPeer relay(std::string(input.Rest()), 0);
  CViewerConnectionParams params("127.0.0.1", "ann", "pw", "news", relay.Port(), 213, 0, 0, 0, bufferTime, 0);
  auto stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
  CZPRSource source(bufferTime, video, sound, &params, nullptr, kTransportTcp, stop);
  FUZZ_CHECK(source.GetLayer() != nullptr);
  // The stream ends with the input: the worker reads to its end and closes the connection.
  FUZZ_CHECK(source.GetLayer()->Finish(kWorkerEndMs));
  if (source.GetLayer()->IsPlaying()) {
    TakeAll(source, kMediaVideo);
    TakeAll(source, kMediaSound);
  }
  stop->Set();
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  const std::string stream = Testing::RelayViewerStream();
  return {std::string(1, '\0') + stream, std::string(1, '\x05') + stream, std::string(1, '\x0A') + stream};
}
