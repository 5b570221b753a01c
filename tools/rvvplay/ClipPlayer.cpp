#include "tools/rvvplay/ClipPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TarvoXIE/FileSource/RVSourceFilter.h"
#include "codecs/Image/DibHeader.h"
#include "platform/com/Bstr.h"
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

// What the clip's loader said in the source's words; empty when it said nothing.
std::string LoaderReason(IUnknown* source) {
  ComPtr<TarvoXIE::IClipStopReason> reason;
  if (source == nullptr || FAILED(source->QueryInterface(TarvoXIE::IID_IClipStopReason, reason.OutVoid()))) return {};
  BSTR text = nullptr;
  const OwnedBstr said(reason->GetStopReason(&text) == S_OK ? text : nullptr);
  return Utf8FromBstr(said.Get());
}

}  // namespace

struct ClipPlayer::Picture {
  std::mutex lock;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;  // rows top to bottom, padded to 4 bytes
  uint64_t shown = 0;         // pictures presented since the clip was opened
  // The clip time of the picture held, and of the first one shown since the last seek (-1: none
  // yet), read from the video renderer's position as each picture is presented.
  int64_t timeMs = -1;
  int64_t landingMs = -1;
  // Set while a seek is under way: a picture shown then is from before it.
  bool seeking = false;
  platform::ComPtr<platform::IMediaSeeking> position;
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
  {
    std::lock_guard hold(m_picture->lock);
    m_picture->position.Reset();
  }
  m_videoPosition.Reset();
  m_events.Reset();
  m_seeking.Reset();
  m_control.Reset();
  m_source.Reset();
  m_graph.Reset();
}

HRESULT ClipPlayer::Open(const std::string& clip, std::function<void()> onPicture) {
  Close();
  m_openReason.clear();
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
      if (picture->seeking) return;
      picture->width = width;
      picture->height = rows;
      picture->bits.resize(stride * rows);
      ++picture->shown;
      // The renderer takes a picture's position before it presents it: the segment's start (the
      // seek's time) plus the picture's stamp from there, the clip's own time of this picture.
      LONGLONG position = 0;
      picture->timeMs = picture->position && SUCCEEDED(picture->position->GetCurrentPosition(&position))
                            ? position / kUnitsPerMs
                            : -1;
      if (picture->landingMs < 0) picture->landingMs = picture->timeMs;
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
    if (FAILED(hr)) {
      m_openReason = LoaderReason(source.Get());
      return hr;
    }
    int rendered = 0;
    for (const ComPtr<IPin>& pin : FilterPins(source.Get()))
      if (SUCCEEDED(m_graph->Render(pin.Get()))) ++rendered;
    hr = rendered > 0 ? S_OK : VFW_E_CANNOT_RENDER;
  } else if (SUCCEEDED(hr)) {
    hr = m_graph->FindFilterByName(name.c_str(), source.Out());
  } else {
    // The graph let go of the source it could not use: a source of the player's own loads the
    // clip again for the loader's words.
    ComPtr<IBaseFilter> own;
    ComPtr<IFileSourceFilter> ownLoader;
    if (SUCCEEDED(CreateClipSource(nullptr, IID_IBaseFilter, own.OutVoid())) &&
        SUCCEEDED(own->QueryInterface(IID_IFileSourceFilter, ownLoader.OutVoid())) &&
        FAILED(ownLoader->Load(name.c_str(), nullptr)))
      m_openReason = LoaderReason(own.Get());
  }
  if (FAILED(hr)) return hr;
  m_source = ComPtr<IUnknown>(source.Get());
  m_graph.As(&m_control);
  m_graph.As(&m_seeking);
  m_graph.As(&m_events);
  ComPtr<IBaseFilter> renderer;
  if (SUCCEEDED(m_graph->FindFilterByName(u"Video Renderer", renderer.Out())))
    renderer->QueryInterface(IID_IMediaSeeking, m_videoPosition.OutVoid());
  {
    std::lock_guard hold(m_picture->lock);
    m_picture->position = m_videoPosition;
    m_picture->landingMs = -1;
  }
  m_paused = true;
  m_ended = false;
  m_endMs = 0;
  m_endedShort = false;
  m_targetMs = 0;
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
  // The time is not judged against the clip's length here: the header's length may be missing or
  // promise more than the clip holds. The clip source lands on the last picture when none comes
  // at or after the time.
  ms = std::max<int64_t>(ms, 0);
  LONGLONG target = ms * kUnitsPerMs;
  // The graph is paused through the seek: a paused renderer shows nothing and reports no end, so
  // until it runs again what it shows and reports is from before the seek, and what it shows
  // after is from the landing place. A picture whose time came just as the pause did may still be
  // shown; it is not kept. The landing picture of a cut clip comes at once, and the clip may have
  // ended right after its first picture: without the pause that picture could be shown and then
  // cleared here, and the end from before the seek would end play from the landing place.
  {
    std::lock_guard hold(m_picture->lock);
    m_picture->seeking = true;
  }
  const bool running = !m_paused && m_control;
  if (running) m_control->Pause();
  // The seek flushes the renderers before it returns: no picture from before it comes after.
  const HRESULT hr = m_seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0);
  DropEvents();
  if (SUCCEEDED(hr)) {
    m_ended = false;
    m_targetMs = ms;
  }
  {
    std::lock_guard hold(m_picture->lock);
    m_picture->seeking = false;
    // The picture from before the seek is not the one at the landing place.
    if (SUCCEEDED(hr)) {
      m_picture->bits.clear();
      m_picture->timeMs = -1;
      m_picture->landingMs = -1;
    }
  }
  if (running) m_control->Run();
  return hr;
}

HRESULT ClipPlayer::SeekBy(int64_t deltaMs) { return SeekTo(PositionMs() + deltaMs); }

bool ClipPlayer::RendererPositionMs(int64_t* ms) {
  LONGLONG position = 0;
  IMediaSeeking* seeking = m_videoPosition ? m_videoPosition.Get() : m_seeking.Get();
  if (seeking == nullptr || FAILED(seeking->GetCurrentPosition(&position))) return false;
  *ms = position / kUnitsPerMs;
  return true;
}

uint64_t ClipPlayer::PicturesShown() {
  std::lock_guard hold(m_picture->lock);
  return m_picture->shown;
}

int64_t ClipPlayer::PositionMs() {
  if (Ended()) return m_endMs;
  // With pictures, the position is the time of the one shown, and until the first from the
  // landing place is shown, the time the seek asked for (within the length). Without them, the
  // sound renderer's.
  int64_t position = m_targetMs;
  if (m_videoPosition ? !PictureMs(&position) : !RendererPositionMs(&position)) position = m_targetMs;
  const int64_t duration = DurationMs();
  return duration > 0 ? std::min(position, duration) : position;
}

bool ClipPlayer::Landing(int64_t* ms) {
  int64_t at = -1;
  {
    std::lock_guard hold(m_picture->lock);
    at = m_picture->landingMs;
  }
  if (at < 0) return false;
  if (ms != nullptr) *ms = at;
  return true;
}

bool ClipPlayer::LandedOnLastPicture() {
  int64_t at = 0;
  return Landing(&at) && at < m_targetMs;
}

bool ClipPlayer::EndedEarly() {
  return Ended() && m_endedShort;
}

bool ClipPlayer::PictureMs(int64_t* ms) {
  std::lock_guard hold(m_picture->lock);
  if (m_picture->bits.empty() || m_picture->timeMs < 0) return false;
  *ms = m_picture->timeMs;
  return true;
}

bool ClipPlayer::ShowedAPicture() { return PicturesShown() > 0; }

int64_t ClipPlayer::DurationMs() {
  LONGLONG duration = 0;
  if (!m_seeking || FAILED(m_seeking->GetDuration(&duration))) return 0;
  return duration / kUnitsPerMs;
}

std::string ClipPlayer::StopReason() { return LoaderReason(m_source.Get()); }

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
    title += EndedEarly() ? " (ended early)" : " (ended)";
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

void ClipPlayer::DropEvents() {
  if (!m_events) return;
  LONG code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  while (m_events->GetEvent(&code, &first, &second, 0) == S_OK) m_events->FreeEventParams(code, first, second);
}

bool ClipPlayer::Ended() {
  if (!m_events) return m_ended;
  LONG code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  bool completed = false;
  while (m_events->GetEvent(&code, &first, &second, 0) == S_OK) {
    if (code == EC_COMPLETE) completed = true;
    m_events->FreeEventParams(code, first, second);
  }
  if (completed && !m_ended) {
    m_ended = true;
    // Where play stopped: the last picture's time (the sound's position without pictures), or
    // where the seek sent it when nothing came from there. Within kEndSlackMs of the clip's length
    // (the last picture's own length) the clip played to its end; further from it the clip held
    // less than its header says. A clip with pictures that ends with none shown since the seek
    // (or its start) held nothing to show there: it did not play to its end, wherever that was.
    int64_t stopped = m_targetMs;
    const bool shown = m_videoPosition ? PictureMs(&stopped) : RendererPositionMs(&stopped);
    if (!shown) stopped = m_targetMs;
    const bool landed = shown || !m_videoPosition;
    const int64_t duration = DurationMs();
    m_endMs = landed && duration > 0 && stopped >= duration - kEndSlackMs ? duration : stopped;
    if (duration > 0) m_endMs = std::min(m_endMs, duration);
    m_endedShort = duration > 0 && (m_endMs < duration || !landed);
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
