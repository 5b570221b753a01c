#pragma once
// What the media tests share: a graph on a manual clock with the capture graph builder, and ticks
// of that clock that a live source waits for.
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/Runtime.h"
#include "platform/media/CaptureInterfaces.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/testing/RecordingSink.h"

namespace platform::Testing {

inline constexpr uint32_t kTestWaitMs = 5000;

class CaptureGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.OutVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, builder.OutVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    graph.As(&control);
    ComPtr<IMediaFilter> filter;
    graph.As(&filter);
    clock = CManualClock::Create();
    filter->SetSyncSource(clock.Get());
  }
  void TearDown() override {
    if (control) control->Stop();
    CoUninitialize();
  }

  ComPtr<CRecordingSink> AddSink(std::function<bool(const CMediaType&)> accepts) {
    ComPtr<CRecordingSink> sink(new CRecordingSink(nullptr, std::move(accepts)));
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(sink.Get(), u"Sink")));
    return sink;
  }

  ComPtr<IBaseFilter> AddFilter(HRESULT (*create)(IUnknown*, REFIID, void**)) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(create(nullptr, IID_IBaseFilter, filter.OutVoid()), S_OK);
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(filter.Get(), u"Device")));
    return filter;
  }

  // Suggests buffers to a sound capture pin, the way the capture code does; the pin's
  // negotiation interface, or null.
  ComPtr<IAMBufferNegotiation> SuggestCaptureBuffers(IBaseFilter* device,
                                                     const ALLOCATOR_PROPERTIES& suggestion) {
    ComPtr<IPin> capture;
    ComPtr<IAMBufferNegotiation> negotiation;
    if (builder->FindPin(device, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, TRUE, 0,
                         capture.Out()) != S_OK)
      return nullptr;
    if (capture.As(&negotiation) != S_OK || negotiation->SuggestAllocatorProperties(&suggestion) != S_OK)
      return nullptr;
    return negotiation;
  }

  // One period of a live source: waits until it waits on the clock, then moves the clock on.
  void Tick(REFERENCE_TIME period) {
    ASSERT_TRUE(clock->WaitForPendingAdvises(1, kTestWaitMs));
    clock->Advance(period);
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IMediaControl> control;
  ComPtr<CManualClock> clock;
};

inline bool IsRgb24(const CMediaType& type) {
  const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
  return type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_RGB24 && header != nullptr &&
         header->biBitCount == 24 && header->biCompression == BI_RGB;
}

inline bool IsPcm8000Mono(const CMediaType& type) {
  if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX)) return false;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  return format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels == 1 && format->nSamplesPerSec == 8000 &&
         format->wBitsPerSample == 16 && format->nBlockAlign == 2 && format->cbSize == 0;
}

}  // namespace platform::Testing
