// The capture side's cost for one picture at the channel's usual settings (160 x 120, wavelet
// pictures at 4 frames a second and 700 kbit/s, as the capture-server program sets the control),
// stage by stage:
// - graph: a source pushes 24-bit pictures through a running graph (no clock) into the capture
//   control's video renderer, which keeps the newest; the capture tick fetches it. Building and
//   ending the graph is counted too, spread over a batch of kBatch pictures.
// - preview: the preview picture scaled to the preview's 240 x 180.
// - compression: the media stream scales and codes the picture into a video frame item.
// - upload: the item packed into a frame packet, written out and sent over a local socket, as the
//   uploader's sending thread does.
// BM_CaptureFrame runs the four stages for each picture and reports each stage's microseconds
// per picture and its share of the whole (graph_pct and so on).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Capture/PgRenderer/PgRenderer.h"
#include "platform/com/Runtime.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/testing/ScriptedSource.h"
#include "shared/Memory.h"
#include "transport/MediaStreams/MediaStreamVideo.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Packet/MediaFrameItems.h"

using namespace Transport::Testing;
using namespace platform::Testing;

using namespace platform;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kPreviewWidth = 240;
constexpr int kPreviewHeight = 180;
constexpr float kFps = 4.0f;
constexpr int kBitRate = 700000;
constexpr int kWaveletCodec = 9;
constexpr int kBatch = 64;
constexpr uint32_t kWaitMs = 5000;

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Pictures as a camera stores them: bottom-up rows padded to 4 bytes.
std::vector<std::vector<BYTE>> StoredPictures(const Transport::Testing::SyntheticPictureSource& source, int count) {
  const size_t stride = (static_cast<size_t>(kWidth) * 3 + 3) & ~size_t{3};
  std::vector<std::vector<BYTE>> pictures;
  for (int n = 0; n < count; ++n) {
    const std::vector<uint8_t> packed = source.Picture(static_cast<uint32_t>(n));
    std::vector<BYTE> stored(stride * kHeight, 0);
    for (int row = 0; row < kHeight; ++row)
      std::copy_n(packed.data() + static_cast<size_t>(kHeight - 1 - row) * kWidth * 3, kWidth * 3,
                  stored.data() + row * stride);
    pictures.push_back(std::move(stored));
  }
  return pictures;
}

// Pushes the batch through a graph into the video renderer and fetches the newest picture: the
// picture, or empty when the graph failed.
std::vector<uint8_t> ThroughTheGraph(const std::vector<std::vector<BYTE>>& batch) {
  HRESULT hr = E_FAIL;
  ComPtr<IUnknown> renderer = ComPtr<IUnknown>::Adopt(Capture::VideoCreateInstance(nullptr, &hr));
  ComPtr<IBaseFilter> filter;
  ComPtr<IGraphBuilder> graph;
  if (FAILED(hr) || FAILED(renderer->QueryInterface(IID_IBaseFilter, filter.OutVoid())) ||
      FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.OutVoid())))
    return {};
  ComPtr<IMediaFilter> timing;
  graph.As(&timing);
  timing->SetSyncSource(nullptr);
  std::vector<ScriptedSample> script;
  for (const auto& picture : batch) {
    ScriptedSample sample;
    sample.data = picture;
    script.push_back(std::move(sample));
  }
  ComPtr<CScriptedSource> source =
      CScriptedSource::Make(MakeRgb24VideoType(kWidth, kHeight, 0), std::move(script));
  graph->AddFilter(source.Get(), u"Source");
  graph->AddFilter(filter.Get(), u"Renderer");
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Out());
  ComPtr<IPin> input;
  pins->Next(1, input.Out(), nullptr);
  if (FAILED(graph->Connect(source->Output(), input.Get()))) return {};
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph.As(&control);
  graph.As(&events);
  control->Run();
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (FAILED(events->GetEvent(&code, &p1, &p2, kWaitMs))) break;
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) break;
  }
  ComPtr<Capture::IVCapFCustom> custom;
  renderer->QueryInterface(Capture::IID_IVCapFCustom, custom.OutVoid());
  uint8_t* frame = nullptr;
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> newest;
  if (custom && custom->get_Frame(&frame, &width, &height, 1, nullptr, nullptr) == S_OK)
    newest.assign(frame, frame + static_cast<size_t>(width) * height * 3);
  Shared::MemFree(frame);
  control->Stop();
  return newest;
}

// The far end of the upload: reads and drops everything sent.
class LocalLink {
 public:
  LocalLink() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds) != 0) m_fds[0] = m_fds[1] = -1;
    m_reader = std::thread([this] {
      char buffer[65536];
      while (read(m_fds[1], buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~LocalLink() {
    shutdown(m_fds[0], SHUT_WR);
    m_reader.join();
    close(m_fds[0]);
    close(m_fds[1]);
  }
  bool Send(const uint8_t* data, size_t length) {
    while (length > 0) {
      const ssize_t sent = write(m_fds[0], data, length);
      if (sent <= 0) return false;
      data += sent;
      length -= static_cast<size_t>(sent);
    }
    return true;
  }

 private:
  int m_fds[2];
  std::thread m_reader;
};

void BM_CaptureFrame(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const Transport::Testing::SyntheticPictureSource source(kWidth, kHeight);
  const std::vector<std::vector<BYTE>> batch = StoredPictures(source, kBatch);
  Transport::CMediaStreamVideo stream(nullptr, kFps, kBitRate, kWidth, kHeight, kWaveletCodec, 0, 1, 1);
  LocalLink link;
  uint8_t* previewBits = nullptr;
  uint8_t* previewHeader = nullptr;
  int previewSize = 0;
  std::vector<uint8_t> wire(256 * 1024);
  double graphUs = 0, previewUs = 0, compressUs = 0, uploadUs = 0;
  int64_t pictures = 0, sentBytes = 0;
  uint32_t number = 0;

  for (auto _ : state) {
    auto t0 = Clock::now();
    const std::vector<uint8_t> newest = ThroughTheGraph(batch);
    graphUs += Micros(Clock::now() - t0);
    if (newest.empty()) {
      state.SkipWithError("the graph did not deliver");
      break;
    }
    for (int i = 0; i < kBatch; ++i, ++number) {
      // Each picture differs from the last, as a camera's do.
      const std::vector<uint8_t> picture = source.Picture(number);
      t0 = Clock::now();
      stream.MakePreviewDib(picture.data(), kWidth, kHeight, kPreviewWidth, kPreviewHeight, &previewBits,
                            &previewHeader, &previewSize);
      const auto t1 = Clock::now();
      std::unique_ptr<Transport::CVideoFrameItem> item;
      const int coded = stream.CompressFrame(picture.data(), kWidth, kHeight, &item);
      const auto t2 = Clock::now();
      if (coded == Transport::CMediaStreamVideo::kCompressed && item) {
        Transport::CFramePacket packet(Transport::kNetworkVersion);
        item->SetTime(static_cast<int64_t>(number) * 250);
        packet.AddItem(item);
        int written = 0;
        if (packet.Write(wire.data(), static_cast<int>(wire.size()), &written) > 0 && written > 0) {
          link.Send(wire.data(), static_cast<size_t>(written));
          sentBytes += written;
        }
      }
      const auto t3 = Clock::now();
      previewUs += Micros(t1 - t0);
      compressUs += Micros(t2 - t1);
      uploadUs += Micros(t3 - t2);
      ++pictures;
    }
  }
  Shared::MemFree(previewBits);
  Shared::MemFree(previewHeader);
  if (pictures > 0) {
    const double total = graphUs + previewUs + compressUs + uploadUs;
    const double n = static_cast<double>(pictures);
    state.counters["graph_us"] = graphUs / n;
    state.counters["preview_us"] = previewUs / n;
    state.counters["compress_us"] = compressUs / n;
    state.counters["upload_us"] = uploadUs / n;
    state.counters["total_us"] = total / n;
    state.counters["graph_pct"] = 100.0 * graphUs / total;
    state.counters["preview_pct"] = 100.0 * previewUs / total;
    state.counters["compress_pct"] = 100.0 * compressUs / total;
    state.counters["upload_pct"] = 100.0 * uploadUs / total;
    state.counters["bytes_per_picture"] = static_cast<double>(sentBytes) / n;
    state.SetItemsProcessed(pictures);
  }
  CoUninitialize();
}
BENCHMARK(BM_CaptureFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
