/*
 * Builds and runs a DirectShow filter graph whose video and audio end in two renderer filters,
 * from which callers pull frames one at a time. Init makes the graph, opens either capture devices
 * or a clip source, creates the renderers and connects them; Play and Stop run it, and Deinit
 * stops and frees it. A stream that cannot be connected is mostly dropped with ClearVideo or
 * ClearAudio, so that the other can go on, and the use flags then decide whether the build
 * succeeded. The renderer pointers are shared with the frame getters and are read and replaced
 * under m_rendererLock.
 */
#include "Capture/Graph/MediaRenderer.h"

#include <unistd.h>

#include <cstdio>
#include <cwctype>

#include "Capture/Graph/MediaSources.h"
#include "Capture/PgRenderer/PgRenderer.h"
#include "platform/com/Runtime.h"
#include "platform/com/TaskMemory.h"
#include "platform/core/Utf16.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaType.h"
#include "platform/media/PinWalk.h"
#include "platform/media/RunningObjectTable.h"
#include "platform/ui/MessageCalls.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"

namespace Capture {

using namespace platform;

namespace {

// Fixed tag that the log lines carry in place of a file path; the line number beside it comes from
// the caller.
constexpr const char* kSourceFile = "Capture\\DShowWrapper";

void Step(int line, const char* text) { Shared::LogLine("(%s:%i) %s\n", kSourceFile, line, text); }
void Failure(int line, const char* text) {
  Shared::LogLine("### FAILURE ### (%s:%i) %s\n", kSourceFile, line, text);
}

// Null equals nothing, not even another null. The loop ends at the first terminator, so the last
// comparison is true only if both strings end together: "VP" against "VP1" compares 0 with '1' and
// fails.
bool EqualsIgnoringCase(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  return *a == *b;
}

// Turns a missing graph or filter into E_POINTER, so callers can pass the Get() of an empty
// pointer and handle it like any other failed add.
HRESULT AddToGraph(IGraphBuilder* graph, IBaseFilter* filter, const char16_t* name) {
  if (graph == nullptr || filter == nullptr) return E_POINTER;
  return graph->AddFilter(filter, name);
}

}  // namespace

// Registered once, on first use. Windows gives the same number for the same string, so Init,
// TransmitFree and the window that receives the message agree on it without sharing a constant.
UINT MediaEventMessage() {
  static const UINT message = RegisterWindowMessage("CMediaRenderer::g_uiMediaEvent");
  return message;
}

// The settings may be null: the uses below test for it, and the build then goes on without saving
// flags or the chosen input.
CMediaRenderer::CMediaRenderer(ICaptureSettings* settings) : m_pSettings(settings) {}

// Does not stop the graph or revoke its running-object-table entry. Both happen in Deinit, which
// therefore has to run before destruction.
CMediaRenderer::~CMediaRenderer() {
  m_pCrossbar.reset();
  // The window frees the graph with Deinit first; whatever is still held goes with the members.
}

// Maps each negative result of TransmitInit to kInitFailed. A failure does not free what was built
// so far: Deinit does that, or the next Init replaces it. A graph that offers no event interface
// still counts as a success, only without notifications.
int CMediaRenderer::Init(HWND notify, uint16_t width, uint16_t height, const CCaptureLimits* limits,
                         int videoDevice, int audioDevice, int generate) {
  Shared::LogScope("CMediaRenderer::Init");
  m_bGenerate = generate;
  if (TransmitInit(width, height, limits, videoDevice, audioDevice) < 0) {
    Failure(__LINE__, "failure. done.");
    return kInitFailed;
  }
  // With a window given, the graph posts its events there as MediaEventMessage instead of having
  // to be polled.
  if (notify != nullptr && m_spGraph) {
    ComPtr<IMediaEventEx> events;
    if (SUCCEEDED(m_spGraph->QueryInterface(IID_IMediaEventEx, events.OutVoid())) && events) {
      // COM guarantees that asking one object for IUnknown gives the same pointer each time. That
      // pointer travels as the message's lParam, and IsCurrentGraph compares against it. Only its
      // value is used, so the reference can go at the end of the block.
      ComPtr<IUnknown> identity;
      m_spGraph->QueryInterface(IID_IUnknown, identity.OutVoid());
      events->SetNotifyWindow(reinterpret_cast<OAHWND>(notify), static_cast<LONG>(MediaEventMessage()),
                              reinterpret_cast<LONG_PTR>(identity.Get()));
      m_spEvent = events;
    }
  }
  Step(__LINE__, "success.");
  return kInitDone;
}

void CMediaRenderer::Play() { TransmitPlay(); }

void CMediaRenderer::Stop() { TransmitStop(); }

// Stops first, because TransmitStop reaches the graph through m_spGraph, which TransmitFree lets
// go.
void CMediaRenderer::Deinit() {
  Shared::LogScope("CMediaRenderer::Deinit");
  TransmitStop();
  TransmitFree();
}

// Tells whether an event message belongs to the graph held now. A message of a graph freed in the
// meantime may still be in the window's queue and must not be handled against the new one. Zero is
// never a match.
bool CMediaRenderer::IsCurrentGraph(LPARAM graph) {
  if (!m_spGraph || graph == 0) return false;
  ComPtr<IUnknown> identity;
  m_spGraph->QueryInterface(IID_IUnknown, identity.OutVoid());
  return reinterpret_cast<LPARAM>(identity.Get()) == graph;
}

// Asks the graph itself rather than returning m_spEvent, which is set only when Init was given a
// window. Empty without a graph.
ComPtr<IMediaEventEx> CMediaRenderer::GraphEvents() {
  ComPtr<IMediaEventEx> events;
  if (m_spGraph) m_spGraph->QueryInterface(IID_IMediaEventEx, events.OutVoid());
  return events;
}

// The caller gets a reference of its own, taken under the lock, so the filter stays alive while a
// frame is read even if TransmitFree empties the member at that moment.
ComPtr<IBaseFilter> CMediaRenderer::VideoRenderer() {
  std::lock_guard<std::mutex> hold(m_rendererLock);
  return m_spRendererVideo;
}

ComPtr<IBaseFilter> CMediaRenderer::AudioRenderer() {
  std::lock_guard<std::mutex> hold(m_rendererLock);
  return m_spRendererAudio;
}

// --- Building ---

int CMediaRenderer::TransmitInit(uint16_t width, uint16_t height, const CCaptureLimits* limits,
                                 int videoDevice, int audioDevice) {
  // The order is fixed: graph, sources, renderers, connections, registration. Renderers are made
  // only for streams whose use flag is set, and the flags are settled while the sources are
  // opened.
  Shared::LogScope("CMediaRenderer::TransmitInit");
  if (limits == nullptr) {
    Failure(__LINE__, "pointer failure. done.");
    return E_POINTER;
  }
  if (m_dwRotRegister != 0 || m_spGraph) {
    // A failed Init left a graph: the new one replaces it (the renderers stay).
    m_spEvent.Reset();
  }
  const HRESULT created =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, m_spGraph.OutVoid());
  if (FAILED(created) || !m_spGraph) {
    Failure(__LINE__, "CreateInstance failure. done.");
    return FAILED(created) ? created : E_FAIL;
  }
  // Forgets devices of an earlier attempt, so the "no devices" test below sees only what this call
  // opened.
  m_spDeviceVideo.Reset();
  m_spDeviceAudio.Reset();

  // In file mode the clip source supplies both streams, and videoDevice, audioDevice, width and
  // height play no part.
  const bool fileMode = UseMulti() != 0;
  if (fileMode) {
    m_spDeviceMulti = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceMulti(0));
    Step(__LINE__, "attempt to InitMultidevice...");
    if (!m_spDeviceMulti || LoadClipIntoSource(m_spDeviceMulti.Get()) == 0) {
      ClearVideo();
      ClearAudio();
      Failure(__LINE__, "InitMultidevice failure. done.");
      return E_FAIL;
    }
    // Here the flags say only what the limits allow. Whether the clip really has such a stream
    // shows in InitFileGraph, which clears the flag when the splitter offers no matching pin.
    if (m_pSettings != nullptr) {
      m_pSettings->SetUseVideo(limits->GetVideo() ? 1 : 0);
      m_pSettings->SetUseAudio(limits->GetAudio() ? 1 : 0);
    }
  } else {
    if (limits->GetVideo()) {
      m_spDeviceVideo = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceVideo(videoDevice));
      // The flag follows what was really opened: if video is allowed but the device cannot be had,
      // it becomes 0 and audio alone can still carry the build.
      if (m_pSettings != nullptr) m_pSettings->SetUseVideo(m_spDeviceVideo ? 1 : 0);
    }
    if (limits->GetAudio()) {
      m_spDeviceAudio = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceAudio(audioDevice));
      if (m_pSettings != nullptr) m_pSettings->SetUseAudio(m_spDeviceAudio ? 1 : 0);
    }
    if (!m_spDeviceVideo && !m_spDeviceAudio) {
      Failure(__LINE__, "no devices failure. done.");
      return E_FAIL;
    }
  }

  // A renderer left from a failed Init is used again, so this creates one only if none is held.
  if (UseVideo() && !m_spRendererVideo) {
    HRESULT hr = E_FAIL;
    ComPtr<IUnknown> renderer = ComPtr<IUnknown>::Adopt(VideoCreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> filter;
    if (renderer) renderer->QueryInterface(IID_IBaseFilter, filter.OutVoid());
    if (!filter) {
      Failure(__LINE__, "RendererVideo failure. done.");
      // Creation can report success and still yield no IBaseFilter. E_FAIL then keeps the result
      // negative, which is the only thing Init tests.
      return FAILED(hr) ? hr : E_FAIL;
    }
    // Only the assignment is locked. The creation above runs outside, so a thread asking for a
    // frame does not wait for it.
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_spRendererVideo = filter;
  }
  if (UseAudio() && !m_spRendererAudio) {
    HRESULT hr = E_FAIL;
    ComPtr<IUnknown> renderer = ComPtr<IUnknown>::Adopt(AudioCreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> filter;
    if (renderer) renderer->QueryInterface(IID_IBaseFilter, filter.OutVoid());
    if (!filter) {
      Failure(__LINE__, "RendererAudio failure. done.");
      return FAILED(hr) ? hr : E_FAIL;
    }
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_spRendererAudio = filter;
  }

  // Registration follows only a successful build, so a half-connected graph is not published in
  // the running object table.
  const int built = fileMode ? InitFileGraph() : InitDeviceGraph(width, height, limits);
  if (built < 0) return built;
  RegisterGraph();
  Step(__LINE__, "exit 2.");
  return 0;
}

// Connects clip source to AVI splitter to renderers. A failure up to the splitter's input ends the
// build, since both streams pass through it; a failure behind it costs only the stream concerned.
int CMediaRenderer::InitFileGraph() {
  // Shared exit for failures that hit both streams: clears both use flags, logs the caller's line
  // and yields E_FAIL, so each check fits in one return.
  auto fail = [&](int line, const char* text) {
    ClearVideo();
    ClearAudio();
    Failure(line, text);
    return static_cast<int>(E_FAIL);
  };
  if (FAILED(AddToGraph(m_spGraph.Get(), m_spDeviceMulti.Get(), u"MultiSource")))
    return fail(__LINE__, "MultiSource failure. done.");
  ComPtr<IBaseFilter> splitter;
  if (FAILED(CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_ALL, IID_IBaseFilter, splitter.OutVoid())) ||
      !splitter)
    return fail(__LINE__, "spAVISplitter.CreateInstance. done.");
  if (FAILED(AddToGraph(m_spGraph.Get(), splitter.Get(), u"AVI Splitter")))
    return fail(__LINE__, "Add splitter. done.");
  // With a null major type the first output pin is taken, whatever it carries.
  ComPtr<IPin> readerOut = GetOutPin(m_spDeviceMulti.Get(), nullptr);
  if (!readerOut) return fail(__LINE__, "Reader Out Pin. done.");
  ComPtr<IPin> splitterIn = GetInPin(splitter.Get());
  if (!splitterIn) return fail(__LINE__, "Splitter In Pin. done.");
  // Must come before the pin searches below: the splitter creates its output pins from the file's
  // header once its input is connected.
  if (FAILED(m_spGraph->Connect(readerOut.Get(), splitterIn.Get()))) return fail(__LINE__, "Connect. done.");

  if (UseVideo()) {
    ComPtr<IPin> out = GetOutPin(splitter.Get(), &MEDIATYPE_Video);
    ComPtr<IBaseFilter> renderer = VideoRenderer();
    if (!out || !renderer) {
      ClearVideo();
    } else {
      if (FAILED(AddToGraph(m_spGraph.Get(), renderer.Get(), u"Video Renderer"))) {
        ClearVideo();
        Failure(__LINE__, "Add RendererVideo failure.");
      }
      ComPtr<IPin> in = GetInPin(renderer.Get());
      if (!in || FAILED(m_spGraph->Connect(out.Get(), in.Get()))) {
        ClearVideo();
        Failure(__LINE__, "Connect Video failure.");
      }
    }
  }
  if (UseAudio()) {
    ComPtr<IPin> out = GetOutPin(splitter.Get(), &MEDIATYPE_Audio);
    ComPtr<IBaseFilter> renderer = AudioRenderer();
    if (!out || !renderer) {
      ClearAudio();
    } else {
      AddToGraph(m_spGraph.Get(), renderer.Get(), u"Audio Renderer");
      ComPtr<IPin> in = GetInPin(renderer.Get());
      if (!in || FAILED(m_spGraph->Connect(out.Get(), in.Get()))) {
        ClearAudio();
        Failure(__LINE__, "connect Audio failure.");
      }
    }
  }
  // Reached with both flags off when each stream was either not wanted or dropped above; a graph
  // without a stream is of no use.
  if (!UseVideo() && !UseAudio()) {
    Failure(__LINE__, "no audio and no video. done.");
    return E_FAIL;
  }
  return 0;
}

// Prefers the newer capture graph builder and turns to the older one only when that cannot be
// created. The two differ on errors: with the newer one a failing stream is dropped and the other
// continues, with the older one the first failure ends the build.
int CMediaRenderer::InitDeviceGraph(uint16_t width, uint16_t height, const CCaptureLimits* limits) {
  m_spBuilder2.Reset();
  if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder2, m_spBuilder2.OutVoid())) ||
      !m_spBuilder2) {
    m_spBuilder2.Reset();
    const int older = InitOlderBuilder(width, height, limits);
    if (older < 0) return older;
  } else {
    const HRESULT given = m_spBuilder2->SetFiltergraph(m_spGraph.Get());
    if (FAILED(given)) {
      Failure(__LINE__, "SetFiltergraph2 failure. done.");
      return given;
    }
    // These two return nothing. They report failure by clearing their use flag, which is what the
    // check below reads.
    if (m_spDeviceVideo) InitDeviceVideo(width, height, limits);
    if (m_spDeviceAudio) InitDeviceAudio();
  }
  if (!UseAudio() && !UseVideo()) {
    Failure(__LINE__, "no audio and no video 2. done.");
    return E_FAIL;
  }
  Step(__LINE__, "exit.");
  return 0;
}

// Adds the video device, sets its format, then connects it to the renderer either directly or
// through the builder. Errors end in ClearVideo and leave the audio side alone.
void CMediaRenderer::InitDeviceVideo(uint16_t width, uint16_t height, const CCaptureLimits* limits) {
  IBaseFilter* device = m_spDeviceVideo.Get();
  ComPtr<IPin> capture;
  Step(__LINE__, "attempt to GetOutPin MEDIATYPE_Interleaved...");
  // The searches go from the surest sign to the weakest: first by media type, then by pin id, then
  // by the pin's display name. Interleaved comes before plain video because a DV device may
  // deliver sound and picture in one stream.
  capture = GetOutPin(device, &MEDIATYPE_Interleaved);
  if (!capture) {
    Step(__LINE__, "attempt to GetOutPin MEDIATYPE_Video...");
    capture = GetOutPin(device, &MEDIATYPE_Video);
  }
  if (!capture) {
    Step(__LINE__, "attempt to GetNamedPin ~Capture...");
    capture = GetNamedPin(device, u"~Capture");
  }
  if (!capture) {
    Step(__LINE__, "attempt to GetNamedPin Capture...");
    capture = GetNamedPin(device, u"Capture");
  }
  if (!capture) {
    Step(__LINE__, "attempt to GetOutPinTyped ~Capture...");
    capture = GetOutPinTyped(device, u"~Capture");
  }
  if (!capture) {
    Step(__LINE__, "attempt to GetOutPinTyped Capture...");
    capture = GetOutPinTyped(device, u"Capture");
  }
  // Not the end of the attempt: without a capture pin the code below takes the builder path, which
  // finds the pin by category.
  if (!capture) Failure(__LINE__, "GetOutPin DeviceVideoFilter2 failure.");

  // The device has to be in the graph before the builder can search it and before its pins can be
  // connected.
  if (FAILED(AddToGraph(m_spGraph.Get(), device, u"Video Capture"))) {
    ClearVideo();
    Failure(__LINE__, "Add DeviceVideoFilter2 failure.");
    return;
  }
  ComPtr<IAMStreamConfig> config;
  // Only an exact S_OK for the interleaved category is accepted; otherwise the plain video
  // category is tried. With neither, the device keeps the format it has and the build goes on.
  if (m_spBuilder2->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, IID_IAMStreamConfig,
                                  config.OutVoid()) == S_OK) {
    Step(__LINE__, "HUH!");
  } else if (FAILED(m_spBuilder2->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device,
                                                IID_IAMStreamConfig, config.OutVoid()))) {
    config.Reset();
  }
  // Has to happen before the pins are connected, because the connection settles the format. The
  // sizes are narrowed to signed 16 bits, so they must not exceed 32767: 40000 would arrive as
  // -25536.
  if (config)
    SetSizes(m_spGraph.Get(), config.Get(), static_cast<int16_t>(width), static_cast<int16_t>(height),
             limits);
  else
    Failure(__LINE__, "FindInterface(IID_IAMStreamConfig) failure.");

  ComPtr<IBaseFilter> renderer = VideoRenderer();
  // GetInPin accepts a null filter, so a missing renderer ends here too.
  ComPtr<IPin> rendererIn = GetInPin(renderer.Get());
  if (!rendererIn) {
    ClearVideo();
    Failure(__LINE__, "GetInPin DeviceVideoFilter2 failure.");
    return;
  }
  // This call also creates m_pCrossbar when it finds an analogue input, and GetCrossbarVideoInputs
  // below depends on that. A device without such an input and with a known capture pin is
  // connected directly; the others go through the builder.
  const bool analogue = GetCrossbarInPin(device) != 0;
  if (!analogue && capture) {
    if (FAILED(AddToGraph(m_spGraph.Get(), renderer.Get(), u"Video Renderer"))) {
      ClearVideo();
      Failure(__LINE__, "AddRenderer DeviceVideoFilter2 failure.");
    } else if (FAILED(m_spGraph->Connect(capture.Get(), rendererIn.Get()))) {
      ClearVideo();
      Failure(__LINE__, "Connect DeviceVideoFilter2 failure.");
    }
    return;
  }

  // Builder path.
  StartOverlay();
  if (FAILED(AddToGraph(m_spGraph.Get(), renderer.Get(), u"Video Renderer"))) {
    ClearVideo();
    Failure(__LINE__, "AddRenderer DeviceVideoFilter2 failure.");
    return;
  }
  // Anything but S_OK counts as not connected, other success codes included. Video is given up
  // only when both the interleaved and the plain attempt fail.
  if (!m_spOverlayMixer) {
    if (m_spBuilder2->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, nullptr,
                                   renderer.Get()) != S_OK &&
        m_spBuilder2->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device, nullptr,
                                   renderer.Get()) != S_OK) {
      ClearVideo();
      Failure(__LINE__, "Connect DeviceVideoFilter2 failure: RenderStream.");
    }
  } else {
    // The video-port pin feeds the mixer while the capture stream goes through the builder to our
    // own renderer, the one GetVideoFrame reads.
    ComPtr<IPin> videoPort = GetOutPinTyped(device, u"VP");
    ComPtr<IPin> mixerIn = GetInPin(m_spOverlayMixer.Get());
    if (videoPort && mixerIn) m_spGraph->Connect(videoPort.Get(), mixerIn.Get());
    m_spBuilder2->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device, nullptr, renderer.Get());
  }

  // Names from an earlier device must not survive, as GetVideoInputs would hand them out for this
  // one.
  FreeVideoInputs();
  // Without settings the search starts from "no input" and picks one itself. The input in use is
  // written back only after success, so a device without a crossbar leaves the saved choice
  // untouched.
  int input = m_pSettings != nullptr ? m_pSettings->GetVideoInput() : ICaptureSettings::kNoVideoInput;
  int count = 0;
  if (GetCrossbarVideoInputs(&count, &input) != kInputsDone)
    FreeVideoInputs();
  else if (m_pSettings != nullptr)
    m_pSettings->SetVideoInput(input);
}

// All or nothing: the two members are set together at the very end, and each failure after the
// mixer was added removes it from the graph again. InitDeviceVideo takes an empty m_spOverlayMixer
// to mean that no overlay is in use.
void CMediaRenderer::StartOverlay() {
  m_spOverlayMixer.Reset();
  m_pDummyRenderer.reset();
  // Without a video-port pin no mixer is needed, and both members stay empty.
  if (!GetOutPinTyped(m_spDeviceVideo.Get(), u"VP")) return;
  ComPtr<IBaseFilter> mixer;
  if (FAILED(CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_ALL, IID_IBaseFilter, mixer.OutVoid())) ||
      !mixer)
    return;
  if (FAILED(AddToGraph(m_spGraph.Get(), mixer.Get(), u"Overlay Mixer"))) return;
  ComPtr<IDDrawExclModeVideo> exclusive;
  if (FAILED(mixer->QueryInterface(IID_IDDrawExclModeVideo, exclusive.OutVoid())) || !exclusive) {
    m_spGraph->RemoveFilter(mixer.Get());
    return;
  }
  // Owns the DirectDraw library, object and surface. As a local it closes them by itself on the
  // early returns below.
  auto dummy = std::make_unique<CDirectDrawDummyRenderer>();
  if (dummy->Open() != CDirectDrawDummyRenderer::kOpened) {
    // Without the DirectDraw object the overlay stays out of use.
    m_spGraph->RemoveFilter(mixer.Get());
    return;
  }
  // Declared after dummy, so on leaving the function these references are released before a dummy
  // still held here frees the library their code lives in.
  ComPtr<IDirectDraw> directDraw;
  ComPtr<IDirectDrawSurface> surface;
  // The dummy holds version 7 interfaces, while the mixer's calls take the first version, so both
  // are asked for the older interface.
  dummy->DirectDraw()->QueryInterface(IID_IDirectDraw, directDraw.OutVoid());
  dummy->Surface()->QueryInterface(IID_IDirectDrawSurface, surface.OutVoid());
  // One rectangle serves as both source and target, so no scaling is asked for.
  const RECT area{0, 0, 160, 120};
  if (!directDraw || !surface || FAILED(exclusive->SetDDrawObject(directDraw.Get())) ||
      FAILED(exclusive->SetDDrawSurface(surface.Get())) ||
      FAILED(exclusive->SetDrawParameters(&area, &area))) {
    m_spGraph->RemoveFilter(mixer.Get());
    return;
  }
  // From here the dummy lives as long as the overlay, since the mixer has been given its object
  // and surface.
  m_pDummyRenderer = std::move(dummy);
  m_spOverlayMixer = mixer;
}

// Adds the audio device, suggests buffer sizes and connects it to the audio renderer. The buffer
// part is optional: if any of its steps fails, the device works with its own sizes.
void CMediaRenderer::InitDeviceAudio() {
  IBaseFilter* device = m_spDeviceAudio.Get();
  AddToGraph(m_spGraph.Get(), device, u"Audio Capture");
  ComPtr<IPin> capturePin;
  if (SUCCEEDED(m_spBuilder2->FindPin(device, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, TRUE, 0,
                                      capturePin.Out())) &&
      capturePin) {
    // The suggestion only takes effect if made before the pin is connected, which is why it
    // precedes the Connect below.
    ComPtr<IAMBufferNegotiation> negotiation;
    if (SUCCEEDED(capturePin->QueryInterface(IID_IAMBufferNegotiation, negotiation.OutVoid())) &&
        negotiation) {
      ALLOCATOR_PROPERTIES properties{};
      negotiation->GetAllocatorProperties(&properties);
      properties.cBuffers = kSoundBuffers;
      properties.cbBuffer = kSoundBufferBytes;
      properties.cbAlign = 2;
      properties.cbPrefix = 0;
      negotiation->SuggestAllocatorProperties(&properties);
    }
  }
  // This search is separate from the one above, so a device whose pin has no capture category can
  // still be connected by its media type.
  ComPtr<IPin> out = GetOutPin(device, &MEDIATYPE_Audio);
  if (!out) {
    Failure(__LINE__, "GetOutPin DeviceAudioFilter2 failure.");
    ClearAudio();
    return;
  }
  ComPtr<IBaseFilter> renderer = AudioRenderer();
  if (!renderer || FAILED(AddToGraph(m_spGraph.Get(), renderer.Get(), u"Audio Renderer"))) {
    ClearAudio();
    Failure(__LINE__, "Add DeviceAudioFilter2 failure.");
    return;
  }
  ComPtr<IPin> in = GetInPin(renderer.Get());
  if (!in || FAILED(m_spGraph->Connect(out.Get(), in.Get()))) {
    ClearAudio();
    Failure(__LINE__, "connect DeviceAudioFilter2 failure.");
  }
}

// Fallback without interleaved streams, direct connections, overlay, crossbar or sound buffer
// settings: the older builder renders each stream in one call. Returns the first failure, which
// InitDeviceGraph passes on as the result of the whole build.
int CMediaRenderer::InitOlderBuilder(uint16_t width, uint16_t height, const CCaptureLimits* limits) {
  if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder, m_spBuilder.OutVoid())) ||
      !m_spBuilder) {
    Failure(__LINE__, "dshow failure. done.");
    return E_FAIL;
  }
  HRESULT hr = m_spBuilder->SetFiltergraph(m_spGraph.Get());
  if (FAILED(hr)) {
    Failure(__LINE__, "SetFiltergraph failure. done.");
    return hr;
  }
  if (m_spDeviceVideo) {
    AddToGraph(m_spGraph.Get(), m_spDeviceVideo.Get(), u"Video Capture");
    ComPtr<IAMStreamConfig> config;
    hr = m_spBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, m_spDeviceVideo.Get(), IID_IAMStreamConfig,
                                    config.OutVoid());
    if (FAILED(hr)) {
      Failure(__LINE__, "AddFilter DeviceVideo failure. done.");
      return hr;
    }
    SetSizes(m_spGraph.Get(), config.Get(), static_cast<int16_t>(width), static_cast<int16_t>(height),
             limits);
    ComPtr<IBaseFilter> renderer = VideoRenderer();
    AddToGraph(m_spGraph.Get(), renderer.Get(), u"Video Renderer");
    hr = m_spBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, m_spDeviceVideo.Get(), nullptr, renderer.Get());
    if (FAILED(hr)) {
      Failure(__LINE__, "RenderStream DeviceVideo failure. done.");
      return hr;
    }
  }
  if (m_spDeviceAudio) {
    AddToGraph(m_spGraph.Get(), m_spDeviceAudio.Get(), u"Audio Capture");
    ComPtr<IBaseFilter> renderer = AudioRenderer();
    AddToGraph(m_spGraph.Get(), renderer.Get(), u"Audio Renderer");
    hr = m_spBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, m_spDeviceAudio.Get(), nullptr, renderer.Get());
    if (FAILED(hr)) {
      Failure(__LINE__, "RenderStream DeviceAudio failure. done.");
      return hr;
    }
  }
  return 0;
}

// Publishes the graph in the running object table, where graph viewing tools look for this name
// pattern. Failures are silent, as the capture works without it; m_dwRotRegister then stays 0,
// meaning there is nothing to revoke.
void CMediaRenderer::RegisterGraph() {
  m_dwRotRegister = 0;
  ComPtr<IRunningObjectTable> table;
  if (FAILED(GetRunningObjectTable(0, table.Out())) || !table) return;
  char name[64];
  // Pointer and process id are cut to 32 bits to fit eight hex digits: process 4660 is shown as
  // 00001234. The text takes 33 characters, well within the buffer.
  std::snprintf(name, sizeof(name), "FilterGraph %08x pid %08x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_spGraph.Get())),
                static_cast<unsigned>(getpid()));
  const std::u16string item = Utf8ToUtf16(name);
  ComPtr<IMoniker> moniker;
  if (FAILED(CreateItemMoniker(u"!", item.c_str(), moniker.Out())) || !moniker) return;
  DWORD cookie = 0;
  // With this flag the table holds a strong reference, so the graph lives on until TransmitFree
  // revokes the entry.
  if (SUCCEEDED(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, m_spGraph.Get(), moniker.Get(), &cookie)))
    m_dwRotRegister = cookie;
}

// A rate below kMinFrameRate is raised to it, which caps the interval. The division is cut to
// whole milliseconds: 25 gives 40, 30 gives 33, and a rate above 1000 would give 0.
int CMediaRenderer::FrameIntervalMs(float rate) {
  if (rate < kMinFrameRate) rate = kMinFrameRate;
  return static_cast<int>(1000.0 / rate);
}

// Reads the device's current format, changes only size and frame time, and sets it again, so that
// pixel format and the rest stay what the device offers. A missing config or limits, a clip source
// and a DV source leave the format alone.
void CMediaRenderer::SetSizes(IGraphBuilder* graph, IAMStreamConfig* config, int16_t width, int16_t height,
                              const CCaptureLimits* limits) {
  Shared::LogScope("DShowWrapper::SetSizes");
  if (limits == nullptr || config == nullptr) {
    Step(__LINE__, "pointer failure...");
    return;
  }
  if (UseMulti()) {
    Step(__LINE__, "multidevice - exit...");
    return;
  }
  // DV frames have a fixed size, so width and height are not used. The decoder is only added here:
  // when pins are connected later, the graph manager tries filters already in the graph first and
  // so picks this one with its reduced output.
  if (IsDVSource(config)) {
    ComPtr<IBaseFilter> decoder;
    if (SUCCEEDED(
            CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_ALL, IID_IBaseFilter, decoder.OutVoid())) &&
        decoder) {
      AddToGraph(graph, decoder.Get(), u"DV Decoder");
      ComPtr<IIPDVDec> display;
      if (SUCCEEDED(decoder->QueryInterface(IID_IIPDVDec, display.OutVoid())) && display)
        display->put_IPDisplay(DVDECODERRESOLUTION_180x120);
    }
    return;
  }
  AM_MEDIA_TYPE* current = nullptr;
  if (FAILED(config->GetFormat(&current)) || current == nullptr) return;
  // The code edits type after freeing current, so it relies on CMediaType holding its own copy of
  // the format block.
  CMediaType type(*current);
  DeleteMediaType(current);
  // The format block may be of another kind or too short, so kind and length are checked before it
  // is read as a VIDEOINFOHEADER.
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat != nullptr &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    const int interval = FrameIntervalMs(limits->GetMaxFrameRate());
    // Frame time counts in units of 100 ns, 10000 to the millisecond. A limit of 30 frames gives
    // 33 ms and thus 330000, slightly faster than 30 because of the rounding in FrameIntervalMs.
    info->AvgTimePerFrame = static_cast<REFERENCE_TIME>(interval) * 10000;
    Shared::LogLine("(%s:%i) interval: %i, w: %i, h: %i.\n", kSourceFile, __LINE__, interval, width, height);
    config->SetFormat(&type);
  }
  Step(__LINE__, "exit.");
}

// --- Running ---

void CMediaRenderer::TransmitPlay() {
  Shared::LogScope("CMediaRenderer::TransmitPlay");
  // Cleared before Run, so that the event does not read as stopped once the graph runs; the
  // failure branch sets it again.
  m_hStoppedEvent.Reset();
  ComPtr<IMediaControl> control;
  if (!m_spGraph || FAILED(m_spGraph->QueryInterface(IID_IMediaControl, control.OutVoid())) || !control ||
      FAILED(control->Run())) {
    Failure(__LINE__, "run failure.");
    m_hStoppedEvent.Set();
    // Run can fail after some of the filters have already started, and Stop brings those back to
    // rest.
    if (control) control->Stop();
  }
}

// The event is set before anything else, so whoever waits on it is released even if there is no
// graph or it offers no control interface.
void CMediaRenderer::TransmitStop() {
  Shared::LogScope("CMediaRenderer::TransmitStop");
  m_hStoppedEvent.Set();
  if (!m_spGraph) return;
  ComPtr<IMediaControl> control;
  if (FAILED(m_spGraph->QueryInterface(IID_IMediaControl, control.OutVoid())) || !control) return;
  control->Stop();
}

// Takes out all that hangs behind the device, then the device itself, and empties the caller's
// pointer. Without a graph only the reference is dropped.
void CMediaRenderer::RemoveDevice(ComPtr<IBaseFilter>& device) {
  if (device && m_spGraph) {
    NukeDownstream(device.Get(), m_spGraph.Get());
    m_spGraph->RemoveFilter(device.Get());
  }
  device.Reset();
}

// Takes the graph apart and can be called again, as each step skips what is no longer held. The
// renderer pointers go first, so the frame getters find none while the filters are being removed.
void CMediaRenderer::TransmitFree() {
  Shared::LogScope("CMediaRenderer::TransmitFree");
  {
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_spRendererVideo.Reset();
  }
  m_pDummyRenderer.reset();
  m_spOverlayMixer.Reset();
  {
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_spRendererAudio.Reset();
  }
  // These need m_spGraph to disconnect and remove filters, so the graph is released only after
  // them.
  RemoveDevice(m_spDeviceVideo);
  RemoveDevice(m_spDeviceAudio);
  RemoveDevice(m_spDeviceMulti);
  FreeVideoInputs();
  m_pCrossbar.reset();
  m_spBuilder2.Reset();
  m_spBuilder.Reset();
  // The table entry holds its own reference: without Revoke the graph would outlive the Reset
  // below.
  if (m_dwRotRegister != 0) {
    ComPtr<IRunningObjectTable> table;
    if (SUCCEEDED(GetRunningObjectTable(0, table.Out())) && table) table->Revoke(m_dwRotRegister);
    m_dwRotRegister = 0;
  }
  if (m_spGraph) {
    // Detaches the window, so no further event is posted to it. Messages already in its queue are
    // turned away by IsCurrentGraph.
    ComPtr<IMediaEventEx> events = GraphEvents();
    if (events) events->SetNotifyWindow(0, static_cast<LONG>(MediaEventMessage()), 0);
    m_spEvent.Reset();
    // Filters still in the graph (a renderer or splitter of a half-built graph) leave with it.
    m_spGraph.Reset();
  }
}

// --- Frames ---

int CMediaRenderer::GetVideoFrame(uint8_t** frame, uint16_t* width, uint16_t* height, int force,
                                  uint32_t* lastFrameId, int64_t* timeMs, int ignoreGeneration) {
  // Returns 1 with a frame and 0 in every other case. A nonzero ignoreGeneration gets a frame even
  // while generation is off. The frame then belongs to the caller, to be freed with
  // Shared::MemFree as the failure branch does.
  if (ignoreGeneration == 0 && m_bGenerate == 0) return 0;
  if (frame == nullptr || width == nullptr || height == nullptr) return 0;
  ComPtr<IBaseFilter> renderer = VideoRenderer();
  if (!renderer) return 0;
  ComPtr<IVCapFCustom> custom;
  if (FAILED(renderer->QueryInterface(IID_IVCapFCustom, custom.OutVoid())) || !custom) return 0;
  *frame = nullptr;
  // A block may have been handed over even if the result is not S_OK, so it is freed here. That
  // works because *frame was set to null before the call.
  if (custom->get_Frame(frame, width, height, force, lastFrameId, timeMs) != S_OK) {
    Shared::MemFree(*frame);
    *frame = nullptr;
    return 0;
  }
  return 1;
}

// Gives one block of sound, which the caller frees with Shared::MemFree, or a code telling why
// there is none. The pointers are checked only when generation is on, so a call that merely drains
// may pass null.
int CMediaRenderer::GetAudioFrame(uint8_t** block, uint32_t* size, int64_t* timeMs) {
  ComPtr<IBaseFilter> renderer = AudioRenderer();
  if (m_bGenerate == 0) {
    // Drains what came while frames are not generated, so that it is not sent later as one burst.
    ComPtr<IACapFCustom> custom;
    if (renderer && SUCCEEDED(renderer->QueryInterface(IID_IACapFCustom, custom.OutVoid())) && custom) {
      uint8_t* stale = nullptr;
      uint32_t staleSize = 0;
      if (custom->get_Frame(&stale, &staleSize, nullptr) == S_OK) Shared::MemFree(stale);
    }
    return kAudioNoGeneration;
  }
  if (block == nullptr || size == nullptr) return kAudioBadPointer;
  if (!renderer) return kAudioNoRenderer;
  ComPtr<IACapFCustom> custom;
  if (FAILED(renderer->QueryInterface(IID_IACapFCustom, custom.OutVoid())) || !custom)
    return kAudioNoRenderer;
  *block = nullptr;
  // As with video, a result other than S_OK may still have left a block, and the caller must never
  // see it.
  if (custom->get_Frame(block, size, timeMs) != S_OK) {
    Shared::MemFree(*block);
    *block = nullptr;
    return kAudioNoFrame;
  }
  return kAudioFrame;
}

// --- Clip position ---

int CMediaRenderer::GetMediaPosition(int64_t* current, int64_t* stop) {
  // Returns 1 only if the current position was read. A caller passing null for current gets 0
  // although *stop has been filled; a stop position that cannot be read becomes 0.
  if (!UseMulti() || !m_spGraph) return 0;
  ComPtr<IMediaSeeking> seeking;
  if (FAILED(m_spGraph->QueryInterface(IID_IMediaSeeking, seeking.OutVoid())) || !seeking) return 0;
  // Sets the unit to 100 ns, so one second is 10000000; SetMediaPosition uses the same unit.
  seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  if (stop != nullptr && FAILED(seeking->GetStopPosition(stop))) *stop = 0;
  if (current == nullptr) return 0;
  return SUCCEEDED(seeking->GetCurrentPosition(current)) ? 1 : 0;
}

void CMediaRenderer::SetMediaPosition(int64_t* position) {
  if (!UseMulti() || !m_spGraph || position == nullptr) return;
  ComPtr<IMediaSeeking> seeking;
  if (FAILED(m_spGraph->QueryInterface(IID_IMediaSeeking, seeking.OutVoid())) || !seeking) return;
  seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  // SetPositions takes a writable pointer, so it gets a copy and the caller's value stays as it
  // was. Only the start moves; the stop position is left alone.
  LONGLONG at = *position;
  seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// The second parameter is ignored: unlike the audio variant, this one does not stop the graph
// around the dialog.
int CMediaRenderer::ShowVideoProperties(HWND owner, int, int videoDevice) {
  return ShowVideoDeviceProperties(videoDevice, owner);
}

// With restart set, the graph is stopped before the dialog and started afterwards whatever the
// result, even if it was not running before.
int CMediaRenderer::ShowAudioProperties(HWND owner, int restart, int audioDevice) {
  if (restart) TransmitStop();
  const int shown = ShowAudioDeviceProperties(audioDevice, owner);
  if (restart) TransmitPlay();
  return shown;
}

// --- Crossbar ---

int CMediaRenderer::GetCrossbarInPin(IBaseFilter* device) {
  Shared::LogScope("CMediaRenderer::GetCrossbarInPin");
  if (device == nullptr) return 0;
  // Asks each input pin for its category and skips those that cannot tell. The first analogue
  // video input becomes the start of a new CCrossbar, which replaces the one held before.
  for (const ComPtr<IPin>& pin : FilterPins(device)) {
    if (PinDirection(pin.Get()) != PINDIR_INPUT) continue;
    ComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.OutVoid())) || !properties) continue;
    GUID category{};
    DWORD returned = 0;
    if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                               sizeof(category), &returned)))
      continue;
    if (category == PIN_CATEGORY_ANALOGVIDEOIN) {
      m_pCrossbar = std::make_unique<CCrossbar>(pin.Get());
      return 1;
    }
  }
  return 0;
}

int CMediaRenderer::GetCrossbarVideoInputs(int* count, int* input) {
  Shared::LogScope("CMediaRenderer::GetCrossbarVideoInputs");
  if (count == nullptr || input == nullptr) {
    Failure(__LINE__, "NULL == pList || NULL == lpiCount. done.");
    return kInputsBadArgument;
  }
  // Needs the crossbar made by GetCrossbarInPin. On this exit neither *count nor *input has been
  // changed.
  if (!m_pCrossbar || m_pCrossbar->GetVideoInputsCount() <= 0) return kNoInputs;
  // Filled aside and stored only when complete, so m_pVideoInputs never holds a partial list.
  auto names = std::make_unique<std::vector<std::string>>();
  *count = m_pCrossbar->GetVideoInputsCount();
  // A saved input beyond the paths there are now counts as none.
  if (*input >= *count) *input = ICaptureSettings::kNoVideoInput;
  // The choice goes: saved input, else first composite input, else input 0. With three inputs and
  // composite at 1, a saved 2 stays 2, while a saved 5 was turned into none above and becomes 1.
  const int saved = *input;
  int composite = ICaptureSettings::kNoVideoInput;
  for (int i = 0; i < *count; ++i) {
    // Starts at 0, which is no connector type, so an input whose type cannot be read is not taken
    // for composite.
    long type = 0;
    m_pCrossbar->GetInputType(i, &type);
    char name[260];
    // An input without a readable name still gets an empty entry, because a position in the list
    // must equal the crossbar's input index.
    if (FAILED(m_pCrossbar->GetInputName(i, name, sizeof(name)))) name[0] = '\0';
    names->push_back(name);
    if (composite == ICaptureSettings::kNoVideoInput && type == PhysConn_Video_Composite) composite = i;
  }
  if (saved == ICaptureSettings::kNoVideoInput) *input = composite;
  if (*input == ICaptureSettings::kNoVideoInput) *input = 0;
  m_pVideoInputs = std::move(names);
  m_pCrossbar->SetInputIndex(*input);
  return kInputsDone;
}

// Accepts 0 to count - 1 and switches the crossbar at once. The settings are not updated here.
int CMediaRenderer::SetVideoInput(int input) {
  if (!m_pCrossbar || m_pCrossbar->GetVideoInputsCount() <= 0) return kNoInputs;
  if (input < 0) return kInputsBadArgument;
  // The last path is count - 1: an input at the count routes nothing either.
  if (input >= m_pCrossbar->GetVideoInputsCount()) return kInputsOutOfRange;
  m_pCrossbar->SetInputIndex(input);
  return kInputsDone;
}

// The list stays owned by this object: the pointer is good only until FreeVideoInputs runs or the
// inputs are read anew. On kNoStoredInputs the outputs are untouched.
int CMediaRenderer::GetVideoInputs(const std::vector<std::string>** list, int* count) {
  if (!m_pVideoInputs || !m_pCrossbar || m_pVideoInputs->empty() || list == nullptr || count == nullptr)
    return kNoStoredInputs;
  *list = m_pVideoInputs.get();
  *count = static_cast<int>(m_pVideoInputs->size());
  return kInputsDone;
}

void CMediaRenderer::FreeVideoInputs() { m_pVideoInputs.reset(); }

// --- Pin and graph utilities ---

ComPtr<IPin> CMediaRenderer::GetPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction,
                                               const GUID* majorType) {
  // Gives the first pin in the filter's own order that fits; a null major type accepts any. Pins
  // already connected are not passed over.
  if (filter == nullptr) return nullptr;
  for (const ComPtr<IPin>& pin : FilterPins(filter)) {
    if (PinDirection(pin.Get()) != direction) continue;
    if (majorType == nullptr || PinOffersMajorType(pin.Get(), *majorType)) return pin;
  }
  return nullptr;
}

ComPtr<IPin> CMediaRenderer::GetInPin(IBaseFilter* filter) {
  return GetPinByDirection(filter, PINDIR_INPUT, nullptr);
}

ComPtr<IPin> CMediaRenderer::GetOutPin(IBaseFilter* filter, const GUID* majorType) {
  return GetPinByDirection(filter, PINDIR_OUTPUT, majorType);
}

// Compares the pin's id, which QueryId gives and which may differ from the display name
// GetOutPinTyped looks at.
ComPtr<IPin> CMediaRenderer::GetNamedPin(IBaseFilter* filter, const char16_t* id) {
  if (filter == nullptr) return nullptr;
  for (const ComPtr<IPin>& pin : FilterPins(filter)) {
    OLECHAR* pinId = nullptr;
    if (FAILED(pin->QueryId(&pinId))) continue;
    const bool match = EqualsIgnoringCase(pinId, id);
    // QueryId allocates the string, so it is freed before the match is acted on, whichever way the
    // loop goes on.
    CoTaskMemFree(pinId);
    if (match) return pin;
  }
  return nullptr;
}

// Matches the display name alone: the pin's direction is not looked at, so an input pin of that
// name would be returned as well.
ComPtr<IPin> CMediaRenderer::GetOutPinTyped(IBaseFilter* filter, const char16_t* name) {
  if (filter == nullptr) return nullptr;
  for (const ComPtr<IPin>& pin : FilterPins(filter)) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) continue;
    // QueryPinInfo adds a reference to the owning filter; without this release the filter would
    // never go away.
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (EqualsIgnoringCase(info.achName, name)) return pin;
  }
  return nullptr;
}

// True only for a VIDEOINFO format with one of the DV subtypes. These identifiers contain a
// four-character code that differs by case, hence both dvsd and DVSD.
bool CMediaRenderer::IsDVSource(IAMStreamConfig* config) {
  if (config == nullptr) return false;
  AM_MEDIA_TYPE* type = nullptr;
  if (FAILED(config->GetFormat(&type)) || type == nullptr) return false;
  // Refers into type, so the comparison has to be finished before DeleteMediaType frees it.
  const GUID& subtype = type->subtype;
  const bool dv =
      type->formattype == FORMAT_VideoInfo &&
      (subtype == MEDIASUBTYPE_dvsd || subtype == MEDIASUBTYPE_DVSD || subtype == MEDIASUBTYPE_DVCS ||
       subtype == MEDIASUBTYPE_MDVF || subtype == MEDIASUBTYPE_dvhd || subtype == MEDIASUBTYPE_dvsl);
  DeleteMediaType(type);
  Shared::LogLine("(%s:%i) %s %s.\n", kSourceFile, __LINE__, "exit:", dv ? "true" : "false");
  return dv;
}

// Removes everything behind filter but not filter itself. The recursion goes to the far end first:
// for device, decoder, renderer it removes the renderer, then the decoder, and RemoveDevice then
// takes out the device.
void CMediaRenderer::NukeDownstream(IBaseFilter* filter, IGraphBuilder* graph) {
  if (filter == nullptr || graph == nullptr) return;
  for (const ComPtr<IPin>& pin : FilterPins(filter)) {
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) {
      Failure(__LINE__, "QueryPinInfo failure.");
      return;
    }
    // Adopts the reference that QueryPinInfo added, so it is released on every way out of this
    // round.
    ComPtr<IBaseFilter> downstream = ComPtr<IBaseFilter>::Adopt(info.pFilter);
    // A peer that is an output pin lies upstream, such as a crossbar feeding the device; following
    // it would remove filters in the wrong direction.
    if (info.dir != PINDIR_INPUT || !downstream) continue;
    NukeDownstream(downstream.Get(), graph);
    // Disconnect acts on one pin only, so both ends of the connection are released.
    graph->Disconnect(peer.Get());
    graph->Disconnect(pin.Get());
    FILTER_INFO filterInfo{};
    if (SUCCEEDED(downstream->QueryFilterInfo(&filterInfo))) {
      // QueryFilterInfo adds a reference to the graph, which would otherwise keep it alive after
      // TransmitFree.
      if (filterInfo.pGraph != nullptr) filterInfo.pGraph->Release();
      const std::string name = Utf16ToUtf8(filterInfo.achName);
      Shared::LogLine("(%s:%i) %s %s.\n", kSourceFile, __LINE__, "remove filter:", name.c_str());
    }
    graph->RemoveFilter(downstream.Get());
  }
  Step(__LINE__, "exit.");
}

}  // namespace Capture
