// The camera path's cost for one picture: a YUYV node of the fake driver at 640 x 480 and at
// 160 x 120, dequeued, converted to 24-bit RGB DIB rows and delivered to the video renderer,
// which keeps a copy. The graph runs on a manual clock that the benchmark moves one frame per
// iteration; cpu_ms_per_picture is the process's CPU time per picture (every thread).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "platform/com/Runtime.h"
#include "platform/media/CaptureInterfaces.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/V4l2Camera.h"
#include "platform/media/VideoRenderer.h"
#include "platform/media/testing/FakeVideoDriver.h"

using namespace platform::Testing;

using namespace platform;

namespace {

constexpr REFERENCE_TIME kInterval = kUnitsPerSecond / 25;
constexpr uint32_t kWaitMs = 5000;

struct Delivered {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t pictures = 0;
};

void BM_CameraPath(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto driver = std::make_shared<FakeVideoDriver>();
  FakeVideoNodeSetup setup;
  setup.formats = {{V4L2_PIX_FMT_YUYV, width, height}};
  driver->AddNode(0, setup);

  Delivered delivered;
  SetVideoPresenter([&](const BITMAPINFOHEADER&, const BYTE*) {
    std::lock_guard<std::mutex> hold(delivered.lock);
    ++delivered.pictures;
    delivered.changed.notify_all();
  });
  {
    ComPtr<IBaseFilter> camera, renderer;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    CV4l2Camera::Create(driver, FakeVideoDriver::Path(0), IID_IBaseFilter, camera.OutVoid());
    CVideoRenderer::Create(nullptr, IID_IBaseFilter, renderer.OutVoid());
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.OutVoid());
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                     builder.OutVoid());
    if (!camera || !renderer || !graph || !builder) {
      state.SkipWithError("cannot build the graph");
      return;
    }
    builder->SetFiltergraph(graph.Get());
    graph->AddFilter(camera.Get(), u"Camera");
    graph->AddFilter(renderer.Get(), u"Renderer");
    ComPtr<IAMStreamConfig> config;
    builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                           config.OutVoid());
    const CMediaType wanted =
        MakeRgb24VideoType(static_cast<LONG>(width), static_cast<LONG>(height), kInterval);
    config->SetFormat(&wanted);
    builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, renderer.Get());
    ComPtr<CManualClock> clock = CManualClock::Create();
    ComPtr<IMediaFilter> filter;
    graph.As(&filter);
    filter->SetSyncSource(clock.Get());
    ComPtr<IMediaControl> control;
    graph.As(&control);
    control->Run();

    const std::clock_t cpuStart = std::clock();
    uint64_t pictures = 0;
    for (auto _ : state) {
      if (!clock->WaitForPendingAdvises(1, kWaitMs)) {
        state.SkipWithError("the camera stopped waiting for its period");
        break;
      }
      clock->Advance(kInterval);
      std::unique_lock<std::mutex> hold(delivered.lock);
      // The renderer waits on the clock too: the picture of this period is shown at once.
      if (!delivered.changed.wait_for(hold, std::chrono::milliseconds(kWaitMs),
                                      [&] { return delivered.pictures > pictures; })) {
        state.SkipWithError("no picture");
        break;
      }
      pictures = delivered.pictures;
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["cpu_ms_per_picture"] = pictures > 0 ? cpuMs / static_cast<double>(pictures) : 0.0;
    control->Stop();
  }
  SetVideoPresenter(nullptr);
  CoUninitialize();
}

BENCHMARK(BM_CameraPath)->Args({640, 480})->Args({160, 120})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
