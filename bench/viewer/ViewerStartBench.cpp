// How soon the viewer shows a channel and how far behind live it plays: the relay (zprrelay) and
// a capturer (viewercapture, 10 pictures a second) run in processes of their own, and the
// headless viewer (viewerplay, the viewer's engine) connects, buffers and plays for a few seconds.
// Each run reports the time from its connect to its first picture and the delay of the pictures
// it drew behind the newest frame received, with the default buffer time (5000 ms) and with
// 100 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "deskviewer/tests/ProgramOnFreePorts.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace {

using DeskViewer::Testing::ChildProcess;

constexpr int kPlaySeconds = 4;

std::string Scratch(const std::string& name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/viewer_start_bench-" + name;
}

// The number behind `label` in viewerplay's summary, or -1.
double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

void BM_ConnectToFirstPictureAndDelayBehindLive(benchmark::State& state) {
  const int bufferMs = static_cast<int>(state.range(0));
  std::unique_ptr<ChildProcess> relay;
  const uint16_t port =
      DeskViewer::Testing::StartRelayProgram(relay, ZPRRELAY_PROGRAM, "127.0.0.1:1", Scratch("relay.out"));
  if (port == 0) {
    state.SkipWithError("the relay did not start");
    return;
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ChildProcess capture({VIEWERCAPTURE_PROGRAM, address, "livecam", "adm", "--fps", "10", "--seconds", "600"},
                       Scratch("capture.out"));
  if (!ZPRRelay::Testing::ServedViewer(port, "livecam", 30000)) {
    state.SkipWithError("the capturer did not broadcast");
    return;
  }
  double firstSum = 0, behindSum = 0, behindMax = 0;
  int runs = 0;
  for (auto _ : state) {
    ChildProcess player(
        {VIEWERPLAY_PROGRAM, address, "ann", "pw", "livecam", "--buffer", std::to_string(bufferMs),
         "--seconds", std::to_string(kPlaySeconds + bufferMs / 1000), "--sound", "null"},
        Scratch("player.out"));
    if (player.Wait(static_cast<uint32_t>(kPlaySeconds * 1000 + bufferMs + 30000)) != 0) {
      state.SkipWithError("viewerplay failed");
      return;
    }
    const std::string summary = player.Output();
    const double first = NumberAfter(summary, "first after ");
    const double behind = NumberAfter(summary, "behind the newest frame ");
    const double most = NumberAfter(summary, "on average, ");
    state.SetIterationTime(first / 1000.0);
    firstSum += first;
    behindSum += behind;
    behindMax = std::max(behindMax, most);
    ++runs;
  }
  state.counters["first_picture_ms"] = firstSum / runs;
  state.counters["behind_live_ms"] = behindSum / runs;
  state.counters["behind_live_max_ms"] = behindMax;
}
BENCHMARK(BM_ConnectToFirstPictureAndDelayBehindLive)
    ->Arg(5000)
    ->Arg(100)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
