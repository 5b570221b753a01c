#include "tools/rvvplay/ClipPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TarvoXIE/FileSource/RVSourceFilter.h"
#include "codecs/Image/DibHeader.h"
#include "platform/com/Runtime.h"
#include "platform/core/Utf16.h"
#include "platform/media/MediaClasses.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaFormats.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/PinWalk.h"
#include "platform/media/SourceInterfaces.h"
#include "platform/media/VideoRenderer.h"

namespace RvvPlay {

using namespace platform;

namespace {

HRESULT CreateClipSource(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  CUnknown* made = TarvoXIE::CRVSourceFilter::CreateInstance(outer, &hr);
  if (made == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  made->NonDelegatingAddRef();
  hr = made->NonDelegatingQueryInterface(iid, out);
  made->NonDelegatingRelease();
  return hr;
}

}  // namespace

struct ClipPlayer::Picture {
  std::mutex lock;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;  // rows top to bottom, padded to 4 bytes
  std::function<void()> onPicture;
};

ClipPlayer::ClipPlayer() : m_picture(std::make_shared<Picture>()) {
  m_comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

ClipPlayer::~ClipPlayer() {
  Close();
  if (m_comStarted) CoUninitialize();
}

void ClipPlayer::Close() {
  if (m_control) m_control->Stop();
  SetVideoPresenter(nullptr);
  m_videoPosition.Reset();
  m_sourcePosition.Reset();
  m_events.Reset();
  m_seeking.Reset();
  m_control.Reset();
  m_source.Reset();
  m_graph.Reset();
}

HRESULT ClipPlayer::Open(const std::string& clip, std::function<void()> onPicture) {
  Close();
  m_picture->onPicture = std::move(onPicture);
  // The filter's class is served from this program, so the graph creates it by its class id
  // whether or not the library is registered as its server.
  static ScopedClassRegistration clipSource(TarvoXIE::CLSID_RVSourceFilter, &CreateClipSource);
  std::shared_ptr<Picture> picture = m_picture;
  SetVideoPresenter([picture](const BITMAPINFOHEADER& header, const BYTE* bits) {
    const int width = header.biWidth;
    const int rows = std::abs(header.biHeight);
    const size_t stride = static_cast<size_t>(Codecs::DibStride24(width));
    {
      std::lock_guard hold(picture->lock);
      picture->width = width;
      picture->height = rows;
      picture->bits.resize(stride * rows);
      for (int y = 0; y < rows; ++y) {
        // Bottom-up pictures keep their top row last.
        const int from = header.biHeight < 0 ? y : rows - 1 - y;
        std::memcpy(picture->bits.data() + stride * y, bits + stride * from, stride);
      }
    }
    if (picture->onPicture) picture->onPicture();
  });
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                m_graph.OutVoid());
  if (FAILED(hr)) return hr;
  const std::u16string name = Utf8ToUtf16(clip);
  hr = m_graph->RenderFile(name.c_str(), nullptr);
  ComPtr<IBaseFilter> source;
  if (hr == VFW_E_UNKNOWN_FILE_TYPE) {
    // The clip type is not registered: the filter is added by hand.
    hr = CreateClipSource(nullptr, IID_IBaseFilter, source.OutVoid());
    if (FAILED(hr)) return hr;
    hr = m_graph->AddFilter(source.Get(), name.c_str());
    ComPtr<IFileSourceFilter> loader;
    if (SUCCEEDED(hr)) hr = source->QueryInterface(IID_IFileSourceFilter, loader.OutVoid());
    if (SUCCEEDED(hr)) hr = loader->Load(name.c_str(), nullptr);
    if (FAILED(hr)) return hr;
    int rendered = 0;
    for (const ComPtr<IPin>& pin : FilterPins(source.Get()))
      if (SUCCEEDED(m_graph->Render(pin.Get()))) ++rendered;
    hr = rendered > 0 ? S_OK : VFW_E_CANNOT_RENDER;
  } else if (SUCCEEDED(hr)) {
    hr = m_graph->FindFilterByName(name.c_str(), source.Out());
  }
  if (FAILED(hr)) return hr;
  m_source = ComPtr<IUnknown>(source.Get());
  m_graph.As(&m_control);
  m_graph.As(&m_seeking);
  m_graph.As(&m_events);
  if (ComPtr<IPin> pin = FirstPin(source.Get(), PINDIR_OUTPUT))
    pin->QueryInterface(IID_IMediaSeeking, m_sourcePosition.OutVoid());
  ComPtr<IBaseFilter> renderer;
  if (SUCCEEDED(m_graph->FindFilterByName(u"Video Renderer", renderer.Out())))
    renderer->QueryInterface(IID_IMediaSeeking, m_videoPosition.OutVoid());
  m_paused = true;
  m_ended = false;
  m_landingMs = 0;
  m_landingPending = false;
  return m_control ? S_OK : E_NOINTERFACE;
}

HRESULT ClipPlayer::Run() {
  if (!m_control) return E_UNEXPECTED;
  const HRESULT hr = m_control->Run();
  if (SUCCEEDED(hr)) m_paused = false;
  return hr;
}

HRESULT ClipPlayer::Pause() {
  if (!m_control) return E_UNEXPECTED;
  const HRESULT hr = m_control->Pause();
  if (SUCCEEDED(hr)) m_paused = true;
  return hr;
}

HRESULT ClipPlayer::TogglePause() { return m_paused ? Run() : Pause(); }

HRESULT ClipPlayer::SeekTo(int64_t ms) {
  if (!m_seeking) return E_UNEXPECTED;
  // A clip whose length is not known yet (0) is sought from its start by its session.
  ms = std::max<int64_t>(ms, 0);
  const int64_t duration = DurationMs();
  if (duration > 0) ms = std::min(ms, duration);
  LONGLONG target = ms * kUnitsPerMs;
  const HRESULT hr = m_seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0);
  if (FAILED(hr)) return hr;
  m_ended = false;
  m_landingMs = ms;
  m_landingPending = true;
  // The picture from before the seek is not the one at the landing place.
  std::lock_guard hold(m_picture->lock);
  m_picture->bits.clear();
  return hr;
}

HRESULT ClipPlayer::SeekBy(int64_t deltaMs) { return SeekTo(PositionMs() + deltaMs); }

int64_t ClipPlayer::PositionMs() {
  // The renderers stop at the start of the last picture or sound block; a clip played to its end
  // stands at its length.
  const int64_t duration = DurationMs();
  if (m_ended && duration > 0) return duration;
  LONGLONG position = 0;
  IMediaSeeking* seeking = m_videoPosition ? m_videoPosition.Get() : m_seeking.Get();
  if (seeking == nullptr || FAILED(seeking->GetCurrentPosition(&position))) return m_landingMs;
  // The source's position is the time of the newest block it handed out, which the renderer
  // shows at once after a seek (the clip is read in step with its times).
  LONGLONG source = 0;
  if (m_landingPending && CurrentPicture(nullptr, nullptr, nullptr) && m_sourcePosition &&
      SUCCEEDED(m_sourcePosition->GetCurrentPosition(&source))) {
    m_landingPending = false;
    m_landingMs = std::max<int64_t>((source - position) / kUnitsPerMs, 0);
  }
  // Until a picture from the landing place is shown, the renderer's position is the old one's.
  if (m_landingPending) return m_landingMs;
  // The renderers run on for the last picture's and sound block's own length: the clip's
  // position is never past its end.
  const int64_t shown = m_landingMs + position / kUnitsPerMs;
  return duration > 0 ? std::min(shown, duration) : shown;
}

int64_t ClipPlayer::DurationMs() {
  LONGLONG duration = 0;
  if (!m_seeking || FAILED(m_seeking->GetDuration(&duration))) return 0;
  return duration / kUnitsPerMs;
}

int ClipPlayer::DownloadPercent() {
  ComPtr<IAMOpenProgress> progress;
  if (!m_source || FAILED(m_source->QueryInterface(IID_IAMOpenProgress, progress.OutVoid())))
    return kPercentUnknown;
  LONGLONG total = 0;
  LONGLONG current = 0;
  if (FAILED(progress->QueryProgress(&total, &current)) || total <= 0) return kPercentUnknown;
  return static_cast<int>(std::clamp<LONGLONG>(current * 100 / total, 0, 100));
}

std::string ClipPlayer::Title(const std::string& name) {
  std::string title = name + " - " + FormatClock(PositionMs()) + " / " + FormatClock(DurationMs());
  const int loaded = DownloadPercent();
  if (loaded >= 0) title += " - " + std::to_string(loaded) + "% loaded";
  if (m_ended)
    title += " (ended)";
  else if (m_paused)
    title += " (paused)";
  return title;
}

bool ClipPlayer::CurrentPicture(int* width, int* height, std::vector<uint8_t>* bits) {
  std::lock_guard hold(m_picture->lock);
  if (m_picture->bits.empty()) return false;
  if (width != nullptr) *width = m_picture->width;
  if (height != nullptr) *height = m_picture->height;
  if (bits != nullptr) *bits = m_picture->bits;
  return true;
}

bool ClipPlayer::Ended() {
  if (!m_events) return m_ended;
  LONG code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  while (m_events->GetEvent(&code, &first, &second, 0) == S_OK) {
    if (code == EC_COMPLETE) m_ended = true;
    m_events->FreeEventParams(code, first, second);
  }
  return m_ended;
}

std::string FormatClock(int64_t ms) {
  const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace RvvPlay
