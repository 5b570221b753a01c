// What the media port's waiting room spends on heads that never end: each of 256 connections (as
// many as the room holds) has sent 64 KB without the empty line that ends a request head, and
// the room reads each until it is too long and closes it, on the one thread that also hands on
// every other newcomer's head. `WaitingRoomEndlessHeads` times the room over all 256 (their
// descriptors made before the clock runs); `RequestHeadEnd` times the head-end test alone over
// 64 KB in the room's 4 KB reads, and over an ordinary viewer's request.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/net/WaitingRoom.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/ProcessLimits.h"
#include "relay/Server/MediaRequest.h"
#include "relay/Server/MediaTimings.h"

namespace {

constexpr int kEndlessHeads = static_cast<int>(ZPRKernel::kWaitingTotal);
// What the waiting room reads at a time.
constexpr size_t kReadBytes = 4096;

void RequestHeadEndOver(benchmark::State& state, const std::string& head) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
  for (auto _ : state) {
    uint32_t end = 0;
    size_t found = 0;
    for (size_t at = 0; at < head.size() && found == 0; at += kReadBytes)
      found = ZPRRelay::RequestHeadEnd(end, bytes + at, std::min(kReadBytes, head.size() - at));
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(head.size()));
}

void RequestHeadEndEndless(benchmark::State& state) {
  RequestHeadEndOver(state, std::string(ZPRRelay::kMaxRequestHeaderBytes, 'x'));
}

void RequestHeadEndViewer(benchmark::State& state) {
  RequestHeadEndOver(
      state,
      "GET /startv HTTP/1.0\r\nUser-Agent: viewer\r\nZPRParameters: u=\"v1\" p=\"\" ch=\"news\" \r\n\r\n");
}

void WaitingRoomEndlessHeads(benchmark::State& state) {
  platform::RaiseDescriptorLimit();
  const std::string head(ZPRRelay::kMaxRequestHeaderBytes, 'x');
  ZPRKernel::FirstMessageRules rules;
  rules.end = &ZPRRelay::RequestHeadEnd;
  rules.maxBytes = ZPRRelay::kMaxRequestHeaderBytes;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<ZPRKernel::TcpSocket>> sockets;
    std::vector<int> others;
    for (int i = 0; i < kEndlessHeads; ++i) {
      int other = -1;
      auto socket = ZPRKernel::Testing::SocketOverPair(other);
      if (!socket) {
        state.SkipWithError("no socket pair");
        break;
      }
      ZPRKernel::Testing::WriteAll(other, head);
      sockets.push_back(std::move(socket));
      others.push_back(other);
    }
    ZPRKernel::WaitingRoom room(rules);
    std::vector<std::unique_ptr<ZPRKernel::TcpSocket>> ready;
    state.ResumeTiming();
    size_t admitted = 0;
    for (auto& socket : sockets) admitted += room.Admit(std::move(socket), ready) ? 1 : 0;
    state.PauseTiming();
    // Every head was too long: none is handed on, none waits.
    if (admitted != 0 || !ready.empty() || room.GetCount() != 0) state.SkipWithError("a head was not closed");
    for (int other : others) ::close(other);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEndlessHeads *
                          static_cast<int64_t>(head.size()));
}

BENCHMARK(RequestHeadEndEndless)->Unit(benchmark::kMicrosecond);
BENCHMARK(RequestHeadEndViewer)->Unit(benchmark::kNanosecond);
BENCHMARK(WaitingRoomEndlessHeads)->Unit(benchmark::kMillisecond);

}  // namespace
